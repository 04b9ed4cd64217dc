// desEncrypt / desDecrypt against the openssl command as a peer, and
// genDESKey against libc's own srand/rand sequence.
#include <gtest/gtest.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "morvane_api.h"
#include "testing/bytes.h"
#include "testing/command.h"
#include "testing/temp_dir.h"

namespace {

using mrv::test::Bytes;
using mrv::test::Hex;
using mrv::test::Pattern;

// Put into a length or into rv before a call, so that a value still equal to it afterwards shows
// that the call wrote nothing there.
constexpr int kSentinel = 0x5EED;
// Fills output areas before a call; a byte that no longer holds it was written. The checks on the
// byte just behind the expected output rely on this.
constexpr unsigned char kGuard = 0xA5;

// `openssl enc -des-ede3-cbc` with the given 24-byte key and a zero vector;
// extra options such as "-d -nopad" go in `flags`.
Bytes OpensslDes(const Bytes &input, const Bytes &key24,
                 const std::string &flags = "") {
  // Holds both the input and output file of the command. The result is read back into memory
  // before the function returns.
  mrv::test::TempDir dir("mrv_des");
  const std::string cmd = "openssl enc -des-ede3-cbc " + flags + " -K " +
                          Hex(key24) + " -iv 0000000000000000 -in " +
                          dir.Write("in", input) + " -out " + dir.Path("out");
  // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in a
  // function that returns one.
  EXPECT_EQ(0, mrv::test::RunCommand(cmd)) << cmd;
  return dir.Read("out");
}

Bytes Encrypt(const Bytes &data, const Bytes &key) {
  // Padding adds 1 to 8 bytes, so 16 extra leave at least 8 guard bytes behind the ciphertext for
  // the loop below to check.
  Bytes out(data.size() + 16, kGuard);
  int len = kSentinel;
  EXPECT_EQ(0,
            desEncrypt(data.data(), static_cast<int>(data.size()), key.data(),
                       static_cast<int>(key.size()), out.data(), &len));
  // An untouched length means the call delivered nothing. Going on would treat the sentinel as a
  // size and hand the caller bytes that were never encrypted.
  if (len == kSentinel) return {};
  for (size_t i = static_cast<size_t>(len); i < out.size(); ++i) {
    EXPECT_EQ(kGuard, out[i]) << "byte " << i << " written";
  }
  out.resize(static_cast<size_t>(len));
  return out;
}

struct Decrypted {
  int result;
  int len;
  Bytes out;  // the whole output area
};

// Returns the result without checking it, since callers also pass input that is refused. The area
// keeps its full size, 16 bytes more than the ciphertext, so callers can look at bytes past the
// reported length, both those after a zero byte and the guard behind the output.
Decrypted Decrypt(const Bytes &cipher, const Bytes &key) {
  Decrypted d{0, kSentinel, Bytes(cipher.size() + 16, kGuard)};
  d.result =
      desDecrypt(cipher.data(), static_cast<int>(cipher.size()), key.data(),
                 static_cast<int>(key.size()), d.out.data(), &d.len);
  return d;
}

// The 24 bytes the cipher uses: the key's first 24, completed with zeros.
Bytes Key24(const Bytes &key) {
  // A 5-byte key gives those 5 bytes and 19 zeros; a 64-byte key gives its first 24 bytes. This
  // mirrors the copy into key24 in RunDes, so that the command, given a full key, works with the
  // same one.
  Bytes k(key.begin(), key.begin() + std::min<size_t>(24, key.size()));
  k.resize(24, 0);
  return k;
}

// Compares the reason's text, not the packed error value, which also carries the number of the
// OpenSSL library part that raised it. The cast to unsigned keeps an rv with its top bit set from
// being sign-extended into a different error code. An unknown code gives null and counts as no
// match.
bool IsBadDecrypt(int value) {
  const char *reason = ERR_reason_error_string(static_cast<unsigned>(value));
  return reason != nullptr && std::string(reason) == "bad decrypt";
}

struct DesCase {
  size_t data_len;
  size_t key_len;
};

class DesPeer : public ::testing::TestWithParam<DesCase> {};

TEST_P(DesPeer, CiphertextEqualsOpensslAndDecryptsBack) {
  const DesCase &c = GetParam();
  SCOPED_TRACE("data " + std::to_string(c.data_len) + ", key " +
               std::to_string(c.key_len));
  const Bytes data = Pattern(c.data_len, 1);
  const Bytes key = Pattern(c.key_len, 2);
  const Bytes cipher = Encrypt(data, key);
  // PKCS#5 padding is added even to whole blocks: 7 bytes become 8, 8 become 16 and 1056 become
  // 1064.
  ASSERT_EQ(8 * (c.data_len / 8 + 1), cipher.size());
  EXPECT_EQ(1, rv);
  EXPECT_EQ(OpensslDes(data, Key24(key)), cipher);

  // The encryption left rv at 1, so without this reset the check after decryption could pass on
  // the old value.
  rv = kSentinel;
  const Decrypted d = Decrypt(cipher, key);
  ASSERT_EQ(0, d.result);
  EXPECT_EQ(1, rv);
  // desDecrypt reports the count before the first zero byte, so this equality also needs data
  // without one. It is an ASSERT because the length is used as an iterator offset next.
  ASSERT_EQ(static_cast<int>(c.data_len), d.len);
  EXPECT_EQ(data, Bytes(d.out.begin(), d.out.begin() + d.len));
  // The padding bytes are removed by the final step and must not reach the caller's area.
  EXPECT_EQ(kGuard, d.out[c.data_len]);
}

// Data lengths lie around one block and around kDesArea in des.cpp, 1056: 1055 bytes pad to
// exactly that size, 1056 go past it.
INSTANTIATE_TEST_SUITE_P(
    Lengths, DesPeer,
    ::testing::ValuesIn(std::vector<DesCase>{
        {1, 24},
        {7, 24},
        {8, 24},
        {9, 24},
        {1055, 24},
        {1056, 24},
        {5000, 24},
        // Shorter keys are completed with zeros, longer ones cut at 24.
        {16, 1},
        {16, 8},
        {16, 23},
        {16, 25},
        {16, 100}}));

// The length parameter and the bytes after the 24th make no difference.
TEST(DesKey, SameFirst24BytesGiveSameCiphertext) {
  const Bytes data = Pattern(40, 3);
  Bytes key = Pattern(64, 4);
  Bytes other = key;
  // Differs from the first key only from the 25th byte on, which must have no effect.
  std::fill(other.begin() + 24, other.end(), 0xEE);
  struct Variant {
    const Bytes *key;
    int len;
  };
  const Variant variants[] = {{&key, 24}, {&key, 25}, {&key, 64}, {&other, 64}};
  const Bytes expected = OpensslDes(data, Key24(key));
  for (const Variant &v : variants) {
    SCOPED_TRACE(v.len);
    Bytes out(64, kGuard);
    int len = 0;
    ASSERT_EQ(0, desEncrypt(data.data(), static_cast<int>(data.size()),
                            v.key->data(), v.len, out.data(), &len));
    EXPECT_EQ(expected, Bytes(out.begin(), out.begin() + len));
  }
}

// A key shorter than 24 bytes is completed with zeros: the bytes behind its
// length play no part.
TEST(Regression, DesShortKeyNotReadPastItsLength) {
  const Bytes data = Pattern(20, 13);
  // The five key bytes are followed by 0xFF instead of zeros, so reading past the given length
  // would change the ciphertext.
  Bytes key(24, 0xFF);
  std::fill(key.begin(), key.begin() + 5, 0x11);
  // 20 bytes pad to 24, so the ciphertext fills this area exactly.
  Bytes out(24, kGuard);
  int len = 0;
  ASSERT_EQ(0, desEncrypt(data.data(), static_cast<int>(data.size()),
                          key.data(), 5, out.data(), &len));
  EXPECT_EQ(OpensslDes(data, Key24(Bytes(key.begin(), key.begin() + 5))),
            Bytes(out.begin(), out.begin() + len));
  // The key is now a vector of just five bytes, with no 0xFF behind it; decryption must complete
  // it with zeros in the same way to get the data back.
  const Decrypted d = Decrypt(Bytes(out.begin(), out.begin() + len),
                              Bytes(key.begin(), key.begin() + 5));
  ASSERT_EQ(0, d.result);
  EXPECT_EQ(data, Bytes(d.out.begin(), d.out.begin() + d.len));
}

TEST(DesDecrypt, WrongKeyDeliversUpdateBytesAndCapturesTheError) {
  const Bytes data = Pattern(30, 5);
  const Bytes key = Pattern(24, 6);
  const Bytes wrong = Pattern(24, 7);
  const Bytes cipher = Encrypt(data, key);
  ASSERT_EQ(32u, cipher.size());
  // With -nopad the command returns all four decrypted blocks, unchecked, which shows what the
  // wrong key produces before padding is looked at.
  const Bytes raw = OpensslDes(cipher, wrong, "-d -nopad");
  ASSERT_EQ(32u, raw.size());
  // Wrong-key blocks that happen to end in valid padding are no failure.
  ASSERT_FALSE(raw.back() >= 1 && raw.back() <= 8);

  rv = kSentinel;
  const Decrypted d = Decrypt(cipher, wrong);
  EXPECT_EQ(0, d.result);
  EXPECT_NE(1, rv);
  EXPECT_TRUE(IsBadDecrypt(rv)) << rv;
  // EVP holds back the last complete block until the final step. That step fails here, so 24 of
  // the 32 bytes are delivered.
  const Bytes delivered(raw.begin(), raw.begin() + 24);
  EXPECT_EQ(delivered, Bytes(d.out.begin(), d.out.begin() + 24));
  // The withheld last block must not appear in the output.
  EXPECT_EQ(kGuard, d.out[24]);
  const auto zero = std::find(delivered.begin(), delivered.end(), 0);
  // The reported length is still cut at a zero byte the wrong key may produce; without one, find
  // returns the end and 24 is expected.
  EXPECT_EQ(zero - delivered.begin(), d.len);
}

// The delivered count is the ciphertext length rounded down to whole blocks, for example 20 to 16.
// This holds only for lengths that are no multiple of 8: at a block boundary EVP would hold the
// last block back.
struct TruncatedCase {
  size_t cipher_len;
  size_t delivered;
};

class DesTruncated : public ::testing::TestWithParam<TruncatedCase> {};

TEST_P(DesTruncated, CompleteBlocksDeliveredTrailingBytesIgnored) {
  const TruncatedCase &c = GetParam();
  SCOPED_TRACE(c.cipher_len);
  const Bytes data = Pattern(40, 8);
  const Bytes key = Pattern(24, 9);
  Bytes cipher = Encrypt(data, key);
  cipher.resize(c.cipher_len);
  rv = kSentinel;
  const Decrypted d = Decrypt(cipher, key);
  EXPECT_EQ(0, d.result);
  // The final step fails on the partial block, so rv must hold an error value: not success, not
  // empty and not left unwritten.
  EXPECT_NE(1, rv);
  EXPECT_NE(0, rv);
  EXPECT_NE(kSentinel, rv);
  ASSERT_EQ(static_cast<int>(c.delivered), d.len);
  EXPECT_EQ(Bytes(data.begin(), data.begin() + c.delivered),
            Bytes(d.out.begin(), d.out.begin() + d.len));
  EXPECT_EQ(kGuard, d.out[c.delivered]);
}

// The full ciphertext of 40 bytes is 48 long. Cut to 47 it loses only its padding block, so all 40
// data bytes still come out.
INSTANTIATE_TEST_SUITE_P(NotMultipleOf8, DesTruncated,
                         ::testing::ValuesIn(std::vector<TruncatedCase>{
                             {5, 0}, {12, 8}, {20, 16}, {47, 40}}));

TEST(DesDecrypt, ReportsCountBeforeFirstZeroByte) {
  const Bytes key = Pattern(24, 10);
  struct Case {
    Bytes data;
    int expected;
  };
  // The zero byte lies inside the first block, at the very start, and as the first byte of the
  // second block, where the count must run across the block boundary.
  const Case cases[] = {
      {{'a', 'b', 'c', 0, 'd', 'e', 'f', 'g', 'h', 'i'}, 3},
      {{0, 'x', 'y'}, 0},
      {{'x', 'y', 'z', 'w', 'v', 'u', 't', 's', 0}, 8},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.expected);
    const Decrypted d = Decrypt(Encrypt(c.data, key), key);
    ASSERT_EQ(0, d.result);
    EXPECT_EQ(1, rv);
    EXPECT_EQ(c.expected, d.len);
    // Every decrypted byte is in the output, also after the zero.
    EXPECT_EQ(c.data, Bytes(d.out.begin(), d.out.begin() + c.data.size()));
  }
}

// The way the cipher used to be fed, bare: EVP in steps of 8 bytes, the
// final step's failure captured as the library captures it (the newest
// entry queued). Result: the produced bytes, the value rv would hold and
// whether the final step succeeded.
struct EightByteSteps {
  Bytes out;
  int rv_value;
  bool final_ok;
};

EightByteSteps RunEightByteSteps(bool encrypt, const Bytes &in,
                                 const Bytes &key24) {
  // Decryption writes no more than its input and encryption at most 8 bytes more, so 16 extra
  // suffice; the area is cut to the produced bytes at the end.
  EightByteSteps r{Bytes(in.size() + 16), 0, false};
  EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
  const unsigned char iv[8] = {};
  EXPECT_EQ(1, EVP_CipherInit_ex(ctx, EVP_des_ede3_cbc(), nullptr, key24.data(),
                                 iv, encrypt ? 1 : 0));
  int produced = 0;
  for (size_t at = 0; at < in.size(); at += 8) {
    int written = 0;
    const int piece = static_cast<int>(std::min<size_t>(8, in.size() - at));
    EXPECT_EQ(1, EVP_CipherUpdate(ctx, r.out.data() + produced, &written,
                                  in.data() + at, piece));
    r.rv_value = 1;
    produced += written;
  }
  int written = 0;
  // The queue is emptied first so that the newest entry read after a failure belongs to the final
  // step.
  ERR_clear_error();
  r.final_ok = EVP_CipherFinal_ex(ctx, r.out.data() + produced, &written) == 1;
  r.rv_value = r.final_ok ? 1 : static_cast<int>(ERR_peek_last_error());
  // Leaves no entry behind for the library call that the test makes next.
  ERR_clear_error();
  // A failed final step contributes no bytes, just as RunDes adds none to its count.
  if (r.final_ok) produced += written;
  r.out.resize(static_cast<size_t>(produced));
  EVP_CIPHER_CTX_free(ctx);
  return r;
}

// The whole input goes to EVP in one update: bytes, lengths, results and rv
// are those of the 8-byte steps, for inputs around a block and beyond the
// old stack area, and for ciphertexts that fail the final step (wrong key,
// a partial last block).
TEST(DesFeed, OneUpdateGivesTheResultsOfEightByteSteps) {
  const Bytes key = Pattern(24, 20);
  const Bytes wrong = Pattern(24, 21);
  for (const size_t n :
       {size_t{0}, size_t{7}, size_t{8}, size_t{9}, size_t{1055}, size_t{1056},
        size_t{1057}, size_t{1} << 20}) {
    SCOPED_TRACE(n);
    Bytes data = Pattern(n, 22);
    // No zero byte, so that desDecrypt reports every byte.
    std::replace(data.begin(), data.end(), static_cast<unsigned char>(0),
                 static_cast<unsigned char>(1));
    Bytes out(n + 16, kGuard);
    int len = kSentinel;
    rv = kSentinel;
    const int enc = desEncrypt(data.data(), static_cast<int>(n), key.data(), 24,
                               out.data(), &len);
    // Empty input is refused before any step runs, so rv keeps the sentinel and there is nothing
    // to compare with the 8-byte steps.
    if (n == 0) {
      EXPECT_EQ(MRV_ERR_ARGS, enc);
      EXPECT_EQ(kSentinel, rv);
      Decrypted d = Decrypt(data, key);
      EXPECT_EQ(MRV_ERR_ARGS, d.result);
      continue;
    }
    const EightByteSteps want = RunEightByteSteps(true, data, key);
    ASSERT_EQ(0, enc);
    EXPECT_EQ(want.rv_value, rv);
    ASSERT_EQ(static_cast<int>(want.out.size()), len);
    EXPECT_EQ(want.out, Bytes(out.begin(), out.begin() + len));
    const Bytes cipher(out.begin(), out.begin() + len);

    for (const Bytes *k : {&key, &wrong}) {
      // Cutting 3 bytes leaves a partial last block. The shortest ciphertext, 8 bytes for n = 7,
      // becomes 5, which yields no output at all.
      for (const size_t cut : {size_t{0}, size_t{3}}) {
        const Bytes in(cipher.begin(), cipher.end() - static_cast<long>(cut));
        const EightByteSteps plain = RunEightByteSteps(false, in, *k);
        rv = kSentinel;
        const Decrypted d = Decrypt(in, *k);
        ASSERT_EQ(0, d.result);
        EXPECT_EQ(plain.rv_value, rv);
        // Compares every produced byte, including those after a zero, which the reported length
        // leaves out.
        EXPECT_EQ(plain.out,
                  Bytes(d.out.begin(), d.out.begin() + plain.out.size()));
        const auto zero = std::find(plain.out.begin(), plain.out.end(), 0);
        EXPECT_EQ(zero - plain.out.begin(), d.len);
        EXPECT_EQ(kGuard, d.out[plain.out.size()]);
        // Success is certain only for the right key and the whole ciphertext. A wrong key can by
        // chance end in valid padding, so there the two ways are only compared with each other.
        if (k == &key && cut == 0) {
          EXPECT_TRUE(plain.final_ok);
        }
      }
    }
  }
}

// Each case makes one argument invalid and keeps the others usable, so a refusal can only come
// from that argument.
struct DesArgCase {
  const char *name;
  bool null_data;
  int len;
  bool null_key;
  int keylen;
  bool null_out;
  bool null_outlen;
};

class DesArgs : public ::testing::TestWithParam<DesArgCase> {};

TEST_P(DesArgs, RefusedWithNothingWrittenAndRvUnchanged) {
  const DesArgCase &c = GetParam();
  SCOPED_TRACE(c.name);
  const Bytes data = Pattern(16, 11);
  const Bytes key = Pattern(24, 12);
  // Both functions share one signature and one check in RunDes, which comes before anything is
  // written.
  for (auto op : {desEncrypt, desDecrypt}) {
    Bytes out(32, kGuard);
    int len = kSentinel;
    rv = kSentinel;
    EXPECT_EQ(MRV_ERR_ARGS, op(c.null_data ? nullptr : data.data(), c.len,
                               c.null_key ? nullptr : key.data(), c.keylen,
                               c.null_out ? nullptr : out.data(),
                               c.null_outlen ? nullptr : &len));
    EXPECT_EQ(kSentinel, rv);
    EXPECT_EQ(kSentinel, len);
    EXPECT_EQ(Bytes(32, kGuard), out);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Checks, DesArgs,
    ::testing::ValuesIn(std::vector<DesArgCase>{
        {"null data", true, 16, false, 24, false, false},
        {"length 0", false, 0, false, 24, false, false},
        {"negative length", false, -8, false, 24, false, false},
        {"null key", false, 16, true, 24, false, false},
        {"key length 0", false, 16, false, 0, false, false},
        {"negative key length", false, 16, false, -1, false, false},
        {"null output", false, 16, false, 24, true, false},
        {"null length pointer", false, 16, false, 24, false, true},
    }));

// ---- genDESKey -------------------------------------------------------------

// libc's sequence after srand(atoi(seed)), cut at the first zero byte.
Bytes ReferenceKey(const char *seed, int count) {
  // Seeds libc's one generator for the process, the same that genDESKey uses, and stops drawing at
  // the zero byte. Whoever needs the generator's state after genDESKey must read it before calling
  // this.
  std::srand(static_cast<unsigned>(std::atoi(seed)));
  Bytes key;
  for (int i = 0; i < count; ++i) {
    const unsigned char b = static_cast<unsigned char>(std::rand() & 0xFF);
    if (b == 0) break;
    key.push_back(b);
  }
  return key;
}

Bytes GenKey(const char *seed, int count) {
  // The 8 extra bytes keep the guard check below in range even when no zero byte occurs and the
  // key is count bytes long.
  Bytes out(static_cast<size_t>(count) + 8, kGuard);
  int len = kSentinel;
  rv = kSentinel;
  EXPECT_EQ(0, genDESKey(count, seed, out.data(), &len));
  EXPECT_EQ(kSentinel, rv);
  EXPECT_GE(len, 0);
  EXPECT_LE(len, count);
  // Guards the index that follows, as the EXPECTs above report a bad length but do not stop the
  // function.
  if (len < 0 || len > count) return {};
  EXPECT_EQ(kGuard, out[len]) << "byte after the key written";
  out.resize(static_cast<size_t>(len));
  return out;
}

struct GenCase {
  const char *seed;
  int count;
};

class GenDesKey : public ::testing::TestWithParam<GenCase> {};

TEST_P(GenDesKey, EqualsLibcSequenceCutAtFirstZero) {
  const GenCase &c = GetParam();
  SCOPED_TRACE(std::string("seed \"") + c.seed + "\", count " +
               std::to_string(c.count));
  const Bytes key = GenKey(c.seed, c.count);
  EXPECT_EQ(ReferenceKey(c.seed, c.count), key);
  // A second call must give the same key, since each call seeds the generator anew and does not
  // continue the earlier sequence.
  EXPECT_EQ(key, GenKey(c.seed, c.count));
}

// The seeds include a negative number, which wraps when converted to unsigned, and a leading
// space, which atoi skips.
INSTANTIATE_TEST_SUITE_P(Seeds, GenDesKey,
                         ::testing::ValuesIn(std::vector<GenCase>{
                             {"12345", 24},
                             {"0", 24},
                             {"-7", 8},
                             {" 42", 1},
                             {"2147483647", 24},
                             {"99", 1024},
                             {"99", 5000}}));

TEST(GenDesKeyText, SeedReadAsLeadingDecimalNumber) {
  // atoi stops at the first character that is no digit, and text without a leading number reads as
  // 0.
  const std::pair<const char *, const char *> same[] = {
      {"12345abc", "12345"}, {"abc", "0"}, {"", "0"}, {"  +42x", "42"}};
  for (const auto &p : same) {
    SCOPED_TRACE(std::string(p.first) + " ~ " + p.second);
    EXPECT_EQ(GenKey(p.second, 24), GenKey(p.first, 24));
  }
}

TEST(Regression, GenDesKeyCountAbove1024StaysInsideItsArea) {
  const Bytes key = GenKey("7", 5000);
  // 5000 bytes of rand() hold a zero byte; the key ends right before it.
  EXPECT_LT(key.size(), 5000u);
  EXPECT_EQ(ReferenceKey("7", 5000), key);
}

// A huge count used to take a work area of its own size (gigabytes for a key
// that ends at its first zero byte, within a few hundred bytes). The bytes
// after the key are still drawn, so libc's generator ends where the count
// leaves it, but only the key is kept.
TEST(Regression, GenDesKeyHugeCountKeepsOnlyTheKey) {
  const int count = 20000000;
  // Far smaller than count: only the key's bytes before the first zero are written here, however
  // many are drawn.
  Bytes out(1024, kGuard);
  int len = kSentinel;
  ASSERT_EQ(0, genDESKey(count, "7", out.data(), &len));
  // Taken right after the call, because ReferenceKey below reseeds the generator and would lose
  // the position being tested.
  const int next = std::rand();
  // 5000 draws are enough for the reference, as the key for this seed ends at a zero byte well
  // before that.
  const Bytes want = ReferenceKey("7", 5000);
  ASSERT_EQ(static_cast<size_t>(len), want.size());
  EXPECT_EQ(want, Bytes(out.begin(), out.begin() + len));
  EXPECT_EQ(Bytes(out.size() - want.size(), kGuard),
            Bytes(out.begin() + len, out.end()));
  // Replays the seed and all 20000000 draws; the next value matches only if genDESKey kept drawing
  // after its key had ended.
  std::srand(7);
  for (int i = 0; i < count; ++i) std::rand();
  EXPECT_EQ(std::rand(), next);
}

TEST(GenDesKeyArgs, RefusedWithRvUnchanged) {
  struct Case {
    int count;
    const char *seed;
  };
  // One invalid argument per case; the length and the area must stay untouched as well as rv.
  const Case cases[] = {{0, "1"}, {-5, "1"}, {8, nullptr}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.count);
    Bytes out(16, kGuard);
    int len = kSentinel;
    rv = kSentinel;
    EXPECT_EQ(MRV_ERR_ARGS, genDESKey(c.count, c.seed, out.data(), &len));
    EXPECT_EQ(kSentinel, rv);
    EXPECT_EQ(kSentinel, len);
    EXPECT_EQ(Bytes(16, kGuard), out);
  }
}

}  // namespace
