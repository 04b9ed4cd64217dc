// privateDecryptPwd against the Wycheproof RSAES-PKCS1-v1_5 decryption
// vectors for 2048-bit keys: each group's key is sealed with CEA_encrypt and
// every ciphertext is run through the chunked block format.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "morvane_api.h"
#include "testing/pki.h"

namespace {

using mrv::test::Bytes;
using mrv::test::FromHex;
using mrv::test::kPassword;
using mrv::test::OutArea;
using mrv::test::QueuedError;

// Just enough JSON for the vector file: objects, arrays, strings, numbers,
// true, false and null.
struct Json {
  enum Kind { kNull, kBool, kNumber, kString, kArray, kObject } kind = kNull;
  std::string text;  // string value, or a number's literal text
  std::vector<Json> items;
  std::vector<std::pair<std::string, Json>> members;

  const Json &operator[](const std::string &key) const {
    for (const auto &m : members)
      if (m.first == key) return m.second;
    throw std::runtime_error("JSON: no member " + key);
  }
};

class JsonParser {
 public:
  explicit JsonParser(const std::string &s) : s_(s) {}

  Json Parse() {
    Json v = Value();
    Space();
    if (i_ != s_.size()) Fail("trailing bytes");
    return v;
  }

 private:
  [[noreturn]] void Fail(const char *what) {
    throw std::runtime_error("JSON: " + std::string(what) + " at " +
                             std::to_string(i_));
  }
  void Space() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\n' ||
                              s_[i_] == '\r' || s_[i_] == '\t'))
      ++i_;
  }
  bool Eat(char c) {
    Space();
    if (i_ < s_.size() && s_[i_] == c) {
      ++i_;
      return true;
    }
    return false;
  }
  void Expect(char c) {
    if (!Eat(c)) Fail("unexpected character");
  }
  bool Word(const char *w) {
    size_t n = std::char_traits<char>::length(w);
    if (s_.compare(i_, n, w) != 0) return false;
    i_ += n;
    return true;
  }

  Json Value() {
    Space();
    if (i_ >= s_.size()) Fail("unexpected end");
    Json v;
    char c = s_[i_];
    if (c == '{') {
      v.kind = Json::kObject;
      ++i_;
      if (Eat('}')) return v;
      do {
        Space();
        std::string key = String();
        Expect(':');
        v.members.emplace_back(std::move(key), Value());
      } while (Eat(','));
      Expect('}');
    } else if (c == '[') {
      v.kind = Json::kArray;
      ++i_;
      if (Eat(']')) return v;
      do v.items.push_back(Value());
      while (Eat(','));
      Expect(']');
    } else if (c == '"') {
      v.kind = Json::kString;
      v.text = String();
    } else if (Word("true") || Word("false")) {
      v.kind = Json::kBool;
    } else if (Word("null")) {
      v.kind = Json::kNull;
    } else {
      v.kind = Json::kNumber;
      size_t start = i_;
      while (i_ < s_.size() &&
             std::string("+-.eE0123456789").find(s_[i_]) != std::string::npos)
        ++i_;
      if (i_ == start) Fail("bad value");
      v.text = s_.substr(start, i_ - start);
    }
    return v;
  }

  // A string; \u escapes outside ASCII become '?', enough for comments.
  std::string String() {
    if (i_ >= s_.size() || s_[i_] != '"') Fail("expected string");
    ++i_;
    std::string out;
    while (i_ < s_.size() && s_[i_] != '"') {
      char c = s_[i_++];
      if (c != '\\') {
        out += c;
        continue;
      }
      if (i_ >= s_.size()) Fail("bad escape");
      char e = s_[i_++];
      switch (e) {
        case 'n':
          out += '\n';
          break;
        case 't':
          out += '\t';
          break;
        case 'r':
          out += '\r';
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'u': {
          if (i_ + 4 > s_.size()) Fail("bad \\u escape");
          long code = std::strtol(s_.substr(i_, 4).c_str(), nullptr, 16);
          out += code < 0x80 ? static_cast<char>(code) : '?';
          i_ += 4;
          break;
        }
        default:
          out += e;
          break;
      }
    }
    if (i_ >= s_.size()) Fail("unterminated string");
    ++i_;
    return out;
  }

  const std::string &s_;
  size_t i_ = 0;
};

// The group's PKCS#8 private key as PKCS#1 DER, the plain content of a
// sealed key.
Bytes Pkcs1FromPkcs8(const Bytes &pkcs8) {
  const unsigned char *p = pkcs8.data();
  mrv::UniquePtr<EVP_PKEY> pkey(
      d2i_AutoPrivateKey(nullptr, &p, static_cast<long>(pkcs8.size())));
  if (!pkey) throw std::runtime_error("privateKeyPkcs8 does not decode");
  mrv::UniquePtr<RSA> rsa(EVP_PKEY_get1_RSA(pkey.get()));
  if (!rsa) throw std::runtime_error("privateKeyPkcs8 is not RSA");
  return mrv::test::BioBytes(
      [&](BIO *b) { return i2d_RSAPrivateKey_bio(b, rsa.get()); });
}

TEST(Wycheproof, PrivateDecryptPwdRsaPkcs1_2048) {
  std::ifstream f(MRV_TEST_DATA_DIR
                  "/rsa/testdata/wycheproof/rsa_pkcs1_2048_test.json",
                  std::ios::binary);
  ASSERT_TRUE(f) << "vector file missing";
  const std::string text((std::istreambuf_iterator<char>(f)),
                         std::istreambuf_iterator<char>());
  const Json doc = JsonParser(text).Parse();
  const int k = 256;
  int vectors = 0;
  for (const Json &group : doc["testGroups"].items) {
    Bytes der = Pkcs1FromPkcs8(FromHex(group["privateKeyPkcs8"].text));
    Bytes sealed = mrv::test::Seal(der, kPassword);
    ASSERT_GT(sealed.size(), 1024u);
    const std::vector<Json> &tests = group["tests"].items;
    for (const Json &t : tests) {
      SCOPED_TRACE("tcId " + t["tcId"].text + ": " + t["comment"].text);
      ++vectors;
      const Bytes ct = FromHex(t["ct"].text);
      const Bytes msg = FromHex(t["msg"].text);

      // Only whole k-byte blocks are read: a longer ciphertext counts as its
      // leading blocks, which may be another vector's ciphertext.
      const Bytes read(ct.begin(), ct.begin() + ct.size() / k * k);
      bool valid = t["result"].text == "valid";
      if (read.size() != ct.size()) {
        valid = false;
        for (const Json &other : tests)
          if (FromHex(other["ct"].text) == read)
            valid = other["result"].text == "valid";
      }
      int expected = ct.empty()              ? -1
                     : read.empty()          ? 0
                     : valid && !msg.empty() ? 0
                                             : -10;

      OutArea out;
      ERR_clear_error();
      int result = privateDecryptPwd(ct.empty() ? nullptr : ct.data(),
                                     static_cast<int>(ct.size()), sealed.data(),
                                     static_cast<int>(sealed.size()), kPassword,
                                     out.data(), &out.len);
      EXPECT_EQ(result, expected);
      if (expected == 0 && !read.empty()) {
        EXPECT_EQ(out.Data(), msg);
      } else if (expected == 0) {
        EXPECT_EQ(out.len, 0);
      } else if (expected == -10) {
        EXPECT_EQ(rv, QueuedError()) << "rv is not the captured error value";
        // An empty message decrypts without any OpenSSL error to capture.
        if (!valid) {
          EXPECT_NE(rv, 0);
        }
      }
    }
  }
  EXPECT_EQ(std::to_string(vectors), doc["numberOfTests"].text);
}

}  // namespace
