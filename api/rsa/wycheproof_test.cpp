// privateDecryptPwd against the Wycheproof RSAES-PKCS1-v1_5 decryption
// vectors for 2048-bit keys: each group's key is sealed with CEA_encrypt and
// every ciphertext is run through the chunked block format.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

#include "morvane_api.h"
#include "testing/pki.h"

namespace {

using mrv::test::Bytes;
using mrv::test::FromHex;
using mrv::test::kPassword;
using mrv::test::OutArea;
using mrv::test::QueuedError;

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
  const nlohmann::json doc = nlohmann::json::parse(f);
  const int k = 256;
  int vectors = 0;
  for (const nlohmann::json &group : doc.at("testGroups")) {
    Bytes der = Pkcs1FromPkcs8(FromHex(group.at("privateKeyPkcs8")));
    Bytes sealed = mrv::test::Seal(der, kPassword);
    ASSERT_GT(sealed.size(), 1024u);
    const nlohmann::json &tests = group.at("tests");
    for (const nlohmann::json &t : tests) {
      SCOPED_TRACE("tcId " + std::to_string(t.at("tcId").get<int>()) + ": " +
                   t.at("comment").get<std::string>());
      ++vectors;
      const Bytes ct = FromHex(t.at("ct"));
      const Bytes msg = FromHex(t.at("msg"));

      // Only whole k-byte blocks are read: a longer ciphertext counts as its
      // leading blocks, which may be another vector's ciphertext.
      const Bytes read(ct.begin(), ct.begin() + ct.size() / k * k);
      bool valid = t.at("result") == "valid";
      if (read.size() != ct.size()) {
        valid = false;
        for (const nlohmann::json &other : tests)
          if (FromHex(other.at("ct")) == read)
            valid = other.at("result") == "valid";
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
  EXPECT_EQ(vectors, doc.at("numberOfTests").get<int>());
}

}  // namespace
