// Security mends of the PHP 5.3 module, through the stand-in engine: the
// output areas are wiped before the handler returns, verifySign's argument
// error is -1 rather than a NULL that a loose check takes for 0, and
// getCertID's text under a registered object name full of "/" stays inside
// the area the module sizes for it.
#include <gtest/gtest.h>
#include <openssl/objects.h>
#include <openssl/rsa.h>

#include <string>
#include <vector>

#include "engine53_test.h"
#include "morvane_api.h"
#include "testing/pki.h"
#include "testing/stack_probe.h"

namespace php53test {
namespace {

using mrv::test::KeyA;
using mrv::test::kPassword;
using mrv::test::ToString;

bool StackBelowHolds(const std::string &needle) {
  return mrv::test::StackBelowHolds(needle.data(), needle.size());
}

// 64 bytes of a pattern that nothing else in the process holds.
std::string Secret(int seed) {
  std::string s(64, '\0');
  for (size_t i = 0; i < s.size(); ++i) {
    s[i] = static_cast<char>(0x80 + (i * 13 + static_cast<size_t>(seed)) % 97);
  }
  return s;
}

std::string Encrypted(const std::string &plain) {
  return ToString(mrv::test::RsaPeerPieces(
      RSA_public_encrypt, mrv::test::ToBytes(plain), 117, KeyA().rsa.get()));
}

// The fixed areas live in the handler's frame: after the call, the stack
// below the caller holds none of the key genDESKey wrote there. A request
// area is wiped before it is freed.
TEST_F(Morvane53, RegressionOutputAreasWipedBeforeReturning) {
  Value r = Call("genDESKey", {L(200), S("4242")});
  const std::string key = Data(r, "key");
  ASSERT_GE(key.size(), 24u);
  if (mrv::test::StackProbeUsable()) {
    EXPECT_FALSE(StackBelowHolds(key.substr(0, 24)));
  }

  // 40 blocks, 4680 bytes of plaintext: more than the fixed area holds.
  std::string large;
  while (large.size() < 40 * 117)
    large += Secret(static_cast<int>(large.size()));
  large.resize(40 * 117);
  r = Call("privateDecryptPwd",
           {S(Encrypted(large)), S(ToString(KeyA().Sealed())), S(kPassword)});
  ASSERT_EQ(large, Data(r, "decryption"));
  EXPECT_EQ(0u, engine_->last().freed_unwiped);
}

// A result larger than the fixed area is written into the request memory
// that becomes the returned string. What the call wrote is wiped on every
// way out: the whole block when the call fails, the block when the result
// turns out to fit the fixed area (it is copied as from there), and the
// bytes after a shorter result before the block is handed over.
TEST_F(Morvane53, LargeResultsWipedOnEveryWayOut) {
  std::string large;
  while (large.size() < 40 * 117)
    large += Secret(static_cast<int>(large.size()));
  large.resize(40 * 117);
  std::string cipher = Encrypted(large);
  // The last block damaged: the call fails after 39 good blocks.
  cipher[cipher.size() - 5] ^= 0x55;
  Value r = Call("privateDecryptPwd",
                 {S(cipher), S(ToString(KeyA().Sealed())), S(kPassword)});
  EXPECT_EQ(L(MRV_ERR_PRIVATE_DECRYPT), r);
  EXPECT_EQ(0u, engine_->last().freed_unwiped);

  // desDecrypt's bound is the ciphertext's length; the result ends at the
  // first zero byte, once within the fixed area and once beyond it.
  const std::string key = "twenty-four bytes of key";
  for (const size_t cut : {size_t{3000}, size_t{6000}}) {
    SCOPED_TRACE(cut);
    std::string plain = large + large;
    plain[cut] = '\0';
    r = Call("desEncrypt", {S(plain), S(key)});
    r = Call("desDecrypt", {S(Data(r, "encryption")), S(key)});
    EXPECT_EQ(plain.substr(0, cut), Data(r, "decryption"));
    EXPECT_EQ(0u, engine_->last().freed_unwiped);
  }
}

// A large result's string that a failing call drops holds nothing of what
// its memory held before, the zero byte after its bytes included: here the
// memory of an earlier call's plaintext of the same length.
// A large result's string that a failing call drops holds nothing of what
// its memory held before, the zero byte after its bytes included: here the
// memory of an earlier result a few bytes longer (a Base64 text of 5,124
// characters, then a 5,120-byte ciphertext whose last block fails).
TEST_F(Morvane53, RegressionDroppedLargeResultHoldsNoStaleByte) {
  std::string large;
  while (large.size() < 40 * 117)
    large += Secret(static_cast<int>(large.size()));
  large.resize(40 * 117);
  std::string damaged = Encrypted(large);
  ASSERT_EQ(5120u, damaged.size());
  damaged[damaged.size() - 5] ^= 0x55;
  const std::string sealed = ToString(KeyA().Sealed());
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(
        5124u,
        Data(Call("base64enc", {S(large.substr(0, 3843))}), "encode").size());
    EXPECT_EQ(L(MRV_ERR_PRIVATE_DECRYPT),
              Call("privateDecryptPwd", {S(damaged), S(sealed), S(kPassword)}));
    EXPECT_EQ(0u, engine_->last().freed_unwiped);
  }
}

TEST_F(Morvane53, RegressionVerifySignArgumentErrorIsMinusOne) {
  const std::string data = "signed data";
  Value r =
      Call("verifySign", {S(data), S(ToString(KeyA().cert)), Value::Array()});
  ExpectWarning("verifySign",
                "verifySign() expects parameter 3 to be string, array given");
  EXPECT_EQ(L(MRV_ERR_ARGS), r);
  EXPECT_NE(L(0), r);
}

TEST_F(Morvane53, RegressionGetCertIdRegisteredSlashNameStaysInItsArea) {
  const std::string cert = ToString(mrv::test::CertWithSubject(
      {{mrv::test::RegisteredSlashNameOid(), MBSTRING_ASC, "v"}}));
  Value r = Call("getCertID", {S(cert)});
  const std::string text = Data(r, "certid");
  // One line per "/" of the name, each holding the text since the start.
  EXPECT_GT(text.size(), 4096u);
  EXPECT_EQ(0u, text.find("x\r\nx/x\r\n"));
  EXPECT_EQ(text.size() - 3, text.rfind("\r\nv"));
}

}  // namespace
}  // namespace php53test
