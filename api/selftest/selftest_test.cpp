// The known-answer self-test through the library's interface, with the real
// libcrypto: every family passes, every embedded answer is what the openssl
// command makes of the same inputs, the block with bad padding fails on the
// running libcrypto, and a run on demand leaves rv and the error queue
// alone. (The first call in a fresh process, threads, fork and a libcrypto
// that computes otherwise: selftest_units_test.cpp.)
#include <gtest/gtest.h>
#include <openssl/err.h>

#include <cstring>
#include <string>

#include "morvane_api.h"
#include "selftest/known_answers.h"
#include "testing/bytes.h"
#include "testing/command.h"
#include "testing/temp_dir.h"

namespace {

namespace kat = mrv::selftest::answers;
using mrv::test::Bytes;

// Some of this binary's tests replace OpenSSL's RSA method for a while, to
// count or fail its operations; the self-test runs first, against OpenSSL's
// own, whichever test comes first.
class SelfTestFirst : public testing::Environment {
 public:
  void SetUp() override { morvane_selftest(); }
};
const auto *const registered =
    testing::AddGlobalTestEnvironment(new SelfTestFirst);

template <size_t N>
Bytes B(const unsigned char (&a)[N]) {
  return Bytes(a, a + N);
}
template <size_t N>
Bytes T(const char (&a)[N]) {
  return Bytes(a, a + N - 1);
}

std::string Report() {
  char text[512];
  morvane_selftest_report(text, sizeof text);
  return text;
}

TEST(SelfTest, EveryFamilyPassesWithTheRealLibcrypto) {
  EXPECT_EQ(MRV_OK, morvane_selftest());
  const std::string report = Report();
  EXPECT_EQ(0u, report.rfind("passed (5 families, ", 0)) << report;
  EXPECT_EQ(std::string::npos, report.find("not run")) << report;
}

TEST(SelfTest, ReportIsCutToTheAreaAndGivesItsWholeLength) {
  char whole[512];
  const size_t n = morvane_selftest_report(whole, sizeof whole);
  ASSERT_EQ(n, std::strlen(whole));
  char small[8];
  std::memset(small, 'x', sizeof small);
  EXPECT_EQ(n, morvane_selftest_report(small, sizeof small));
  EXPECT_EQ(std::string(whole, 7), std::string(small));
  EXPECT_EQ(n, morvane_selftest_report(nullptr, 0));
}

TEST(SelfTest, OnDemandRunLeavesRvAndTheErrorQueueAlone) {
  ERR_clear_error();
  ERR_raise(ERR_LIB_USER, 77);
  const unsigned long host = ERR_peek_last_error();
  rv = 0x5EED;
  EXPECT_EQ(MRV_OK, morvane_selftest());
  EXPECT_EQ(0x5EED, rv);
  EXPECT_EQ(host, ERR_peek_error());
  EXPECT_EQ(host, ERR_peek_last_error());
  ERR_clear_error();
}

TEST(SelfTest, RefusalCodeHasItsOwnText) {
  const std::string text = morvane_error_string(MRV_ERR_SELF_TEST);
  EXPECT_EQ(0u, text.rfind("self-test failed", 0)) << text;
}

// The block with bad padding fails on the running libcrypto (3.2 and later
// would hand out substitute bytes but for the library's compatibility unit),
// and the known block before it decrypts to its plaintext.
TEST(SelfTest, BadPaddingBlockFailsToDecrypt) {
  unsigned char out[256];
  int outlen = -1;
  rv = 0;
  EXPECT_EQ(MRV_ERR_PRIVATE_DECRYPT,
            privateDecryptPwd(kat::kBadPadding, sizeof kat::kBadPadding,
                              kat::kSealedKey, sizeof kat::kSealedKey,
                              kat::kPassword, out, &outlen));
  EXPECT_EQ(0, outlen);
  const Bytes two =
      mrv::test::Concat({B(kat::kPublicEncryption), B(kat::kBadPadding)});
  EXPECT_EQ(MRV_ERR_PRIVATE_DECRYPT,
            privateDecryptPwd(two.data(), static_cast<int>(two.size()),
                              kat::kSealedKey, sizeof kat::kSealedKey,
                              kat::kPassword, out, &outlen));
  EXPECT_EQ(T(kat::kPublicEncryptPlaintext), Bytes(out, out + outlen));
  ERR_clear_error();
}

// ---- the answers made again with the openssl command

class FromOpenssl : public testing::Test {
 protected:
  void SetUp() override {
    // The test key: the library unseals it (CEA is its own), openssl reads
    // it from there on.
    Bytes der(sizeof kat::kSealedKey);
    ASSERT_EQ(
        0, CEA_decrypt(kat::kSealedKey, der.data(), der.size(),
                       reinterpret_cast<const unsigned char *>(kat::kPassword),
                       static_cast<int>(std::strlen(kat::kPassword))));
    dir_.Write("key.der", der);
    ASSERT_EQ(0, Run("openssl rsa -inform DER -in key.der -out key.pem"));
    dir_.Write("cert.der", B(kat::kCertificate));
  }

  int Run(const std::string &cmd) {
    return mrv::test::RunCommandIn(dir_.path(), cmd);
  }

  // Runs cmd over the file `in` holding `input`; what it wrote to `out`.
  Bytes Made(const Bytes &input, const std::string &cmd) {
    dir_.Write("in", input);
    EXPECT_EQ(0, Run(cmd)) << cmd << ": "
                           << mrv::test::ToString(dir_.Read("err"));
    return dir_.Read("made");
  }

  mrv::test::TempDir dir_;
};

TEST_F(FromOpenssl, Sha1) {
  EXPECT_EQ(B(kat::kSha1ShortDigest),
            Made(T(kat::kSha1ShortMessage),
                 "openssl dgst -sha1 -binary -out made in"));
  EXPECT_EQ(B(kat::kSha1LongDigest),
            Made(T(kat::kSha1LongMessage),
                 "openssl dgst -sha1 -binary -out made in"));
}

TEST_F(FromOpenssl, TripleDes) {
  const std::string key = mrv::test::Hex(B(kat::kDesKey));
  EXPECT_EQ(B(kat::kDesCiphertext),
            Made(T(kat::kDesPlaintext), "openssl enc -des-ede3-cbc -K " + key +
                                            " -iv 0000000000000000 -in in "
                                            "-out made"));
  EXPECT_EQ(
      T(kat::kDesPlaintext),
      Made(B(kat::kDesCiphertext), "openssl enc -d -des-ede3-cbc -K " + key +
                                       " -iv 0000000000000000 -in in "
                                       "-out made"));
}

TEST_F(FromOpenssl, Base64) {
  EXPECT_EQ(T(kat::kBase64Text),
            Made(B(kat::kBase64Bytes), "openssl base64 -A -in in -out made"));
  EXPECT_EQ(B(kat::kBase64Bytes),
            Made(T(kat::kBase64Text), "openssl base64 -d -A -in in -out made"));
}

// PKCS#1 v1.5 type 1 is deterministic: openssl's block is the library's.
TEST_F(FromOpenssl, SignatureAndPrivateEncryption) {
  EXPECT_EQ(B(kat::kSignature),
            Made(T(kat::kSignedMessage),
                 "openssl dgst -sha1 -binary -out digest in && openssl "
                 "pkeyutl -sign -inkey key.pem -in digest -out made"));
  EXPECT_EQ(B(kat::kPrivateEncryption),
            Made(T(kat::kPrivateEncryptPlaintext),
                 "openssl pkeyutl -sign -inkey key.pem -in in -out made"));
  EXPECT_EQ(T(kat::kPrivateEncryptPlaintext),
            Made(B(kat::kPrivateEncryption),
                 "openssl pkeyutl -verifyrecover -inkey key.pem -in in -out "
                 "made"));
}

TEST_F(FromOpenssl, PrivateDecryptionAndBadPadding) {
  EXPECT_EQ(T(kat::kPublicEncryptPlaintext),
            Made(B(kat::kPublicEncryption),
                 "openssl pkeyutl -decrypt -inkey key.pem -pkeyopt "
                 "rsa_pkcs1_implicit_rejection:0 -in in -out made 2>/dev/null"
                 " || openssl pkeyutl -decrypt -inkey key.pem -in in -out "
                 "made"));
  // Without padding, the bad block is 00 02 and no zero byte after it.
  const Bytes raw = Made(B(kat::kBadPadding),
                         "openssl pkeyutl -decrypt -inkey key.pem -pkeyopt "
                         "rsa_padding_mode:none -in in -out made");
  ASSERT_EQ(64u, raw.size());
  EXPECT_EQ(0x00, raw[0]);
  EXPECT_EQ(0x02, raw[1]);
  for (size_t i = 2; i < raw.size(); ++i) EXPECT_NE(0, raw[i]) << i;
}

TEST_F(FromOpenssl, Certificate) {
  // Its key is the test key's public key.
  EXPECT_EQ(B(kat::kPublicKey),
            Made(Bytes(),
                 "openssl x509 -inform DER -in cert.der -noout "
                 "-pubkey | openssl rsa -pubin -RSAPublicKey_out "
                 "-outform DER -out made"));
  EXPECT_EQ(B(kat::kPublicKey),
            Made(Bytes(),
                 "openssl rsa -in key.pem -RSAPublicKey_out "
                 "-outform DER -out made"));
  // Its subject's values, one a line.
  const Bytes lines =
      Made(Bytes(),
           "openssl x509 -inform DER -in cert.der -noout -subject "
           "-nameopt sep_multiline,utf8,-space_eq | sed -n "
           "'s/^  *[A-Za-z]*=//p' > made");
  std::string expected = mrv::test::ToString(T(kat::kCertId));
  for (size_t at = expected.find("\r\n"); at != std::string::npos;
       at = expected.find("\r\n", at)) {
    expected.replace(at, 2, "\n");
  }
  EXPECT_EQ(expected + "\n", mrv::test::ToString(lines));
}

}  // namespace
