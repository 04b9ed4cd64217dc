// A sealed key altered in place may still unseal to a DER that decodes; the
// sealed-key operations then either give the right result for the key's
// certificate or fail with a code, never a wrong result with success.
#include <gtest/gtest.h>
#include <openssl/rsa.h>

#include <string>

#include "morvane_api.h"
#include "testing/bytes.h"
#include "testing/out_area.h"
#include "testing/pki.h"

namespace {

using mrv::test::Bytes;
using mrv::test::KeyA;
using mrv::test::kPassword;
using mrv::test::Len;
using mrv::test::OutArea;

TEST(Regression, AlteredSealedKeyNeverSucceedsWithWrongResult) {
  const Bytes sealed = KeyA().Sealed();
  const Bytes &cert = KeyA().cert;
  const Bytes data = mrv::test::Pattern(150, 11);
  // The 150 bytes are cut into pieces of 117 and 33, so the decryption below has two 128-byte
  // blocks to get right.
  const Bytes blocks =
      mrv::test::RsaPeerPieces(RSA_public_encrypt, data, 117, KeyA().rsa.get());
  int wrong_sign = 0, wrong_encrypt = 0, wrong_decrypt = 0, refused = 0;
  for (size_t i = 0; i < sealed.size(); ++i) {
    Bytes altered = sealed;
    // Each round starts from a fresh copy, so exactly one bit differs from the good key and the
    // changes never add up.
    altered[i] ^= 0x01;
    OutArea sig;
    const int s = ::sign(data.data(), Len(data), altered.data(), Len(altered),
                         kPassword, sig.data(), &sig.len);
    if (s == 0) {
      const Bytes got = sig.Data();
      // The certificate is the unaltered key's, so a signature made with different key numbers
      // fails here.
      if (verifySign(data.data(), Len(data), cert.data(), Len(cert), got.data(),
                     Len(got)) != 0) {
        ++wrong_sign;
      }
    } else {
      ++refused;
      // A refused sign must also leave the output area as it was.
      EXPECT_TRUE(sig.Untouched()) << i;
    }
    OutArea enc, back;
    if (privateEncryptPwd(data.data(), Len(data), altered.data(), Len(altered),
                          kPassword, enc.data(), &enc.len) == 0) {
      const Bytes got = enc.Data();
      // Either a failed decryption or different data shows that the reported success was wrong.
      if (publicDecryptCert(got.data(), Len(got), cert.data(), Len(cert),
                            back.data(), &back.len) != 0 ||
          back.Data() != data) {
        ++wrong_encrypt;
      }
    }
    OutArea plain;
    if (privateDecryptPwd(blocks.data(), Len(blocks), altered.data(),
                          Len(altered), kPassword, plain.data(),
                          &plain.len) == 0 &&
        plain.Data() != data) {
      // A refusal is acceptable here; only success with other plaintext counts.
      ++wrong_decrypt;
    }
  }
  EXPECT_EQ(0, wrong_sign);
  EXPECT_EQ(0, wrong_encrypt);
  EXPECT_EQ(0, wrong_decrypt);
  // Counts sign refusals only; without one, the alterations would have tested no failure path.
  EXPECT_GT(refused, 0);
}

}  // namespace
