// privateDecryptPwd decrypts every block whatever happens to an earlier one,
// so that its time does not tell which block failed; its result, rv, output,
// length and queued errors stay those of the first failing block.
#include <gtest/gtest.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/rsa.h>

#include "morvane_api.h"
#include "testing/bytes.h"
#include "testing/out_area.h"
#include "testing/pki.h"
#include "testing/rsa_method.h"

namespace {

using mrv::test::Bytes;
using mrv::test::KeyA;
using mrv::test::kPassword;
using mrv::test::Len;
using mrv::test::OutArea;
using mrv::test::ScopedRsaMethod;

int private_decrypts = 0;

int CountingPrivateDecrypt(int flen, const unsigned char *from,
                           unsigned char *to, RSA *rsa, int padding) {
  ++private_decrypts;
  return RSA_meth_get_priv_dec(ScopedRsaMethod::Original())(flen, from, to, rsa,
                                                            padding);
}

// PKCS#1 v1.5 decryption that fails on bad padding on every 3.x release:
// from 3.2 on, RSA_PKCS1_PADDING rejects implicitly (substitute bytes)
// unless RSA_PKCS1_NO_IMPLICIT_REJECT_PADDING (8) asks it not to, which 3.0
// and 3.1 do not know.
int StrictPkcs1Padding() {
  return OpenSSL_version_num() >= 0x30200000L ? 8 : RSA_PKCS1_PADDING;
}

TEST(Regression, PrivateDecryptPwdDecryptsEveryBlock) {
  const Bytes sealed = KeyA().Sealed();
  const Bytes data = mrv::test::Pattern(3 * 117, 5);
  const Bytes good =
      mrv::test::RsaPeerPieces(RSA_public_encrypt, data, 117, KeyA().rsa.get());
  ASSERT_EQ(3u * 128u, good.size());
  // A block that is no PKCS#1 type 2 block: the key's own type 1 block.
  const Bytes bad = mrv::test::RsaPeer(
      RSA_private_encrypt, mrv::test::ToBytes("type 1"), KeyA().rsa.get());
  ERR_clear_error();
  OutArea scratch;
  ASSERT_LE(RSA_private_decrypt(128, bad.data(), scratch.data(),
                                KeyA().rsa.get(), StrictPkcs1Padding()),
            0);
  const int bad_block_error =
      static_cast<int>(static_cast<unsigned>(ERR_peek_last_error()));
  ASSERT_NE(0, bad_block_error);

  ScopedRsaMethod method;
  RSA_meth_set_priv_dec(method.get(), CountingPrivateDecrypt);
  for (int failing = 0; failing < 3; ++failing) {
    SCOPED_TRACE(failing);
    Bytes blocks = good;
    std::copy(bad.begin(), bad.end(), blocks.begin() + 128 * failing);
    ERR_clear_error();
    private_decrypts = 0;
    OutArea out;
    EXPECT_EQ(MRV_ERR_PRIVATE_DECRYPT,
              privateDecryptPwd(blocks.data(), Len(blocks), sealed.data(),
                                Len(sealed), kPassword, out.data(), &out.len));
    EXPECT_EQ(3, private_decrypts);
    EXPECT_EQ(bad_block_error, rv);
    EXPECT_EQ(static_cast<unsigned long>(static_cast<unsigned>(rv)),
              ERR_peek_last_error());
    // The blocks before the failing one are delivered, the rest of the k*b
    // bytes stay zero, and nothing after them is written.
    EXPECT_EQ(117 * failing, out.len);
    const Bytes before(data.begin(), data.begin() + 117 * failing);
    EXPECT_EQ(before, out.Data());
    for (size_t i = before.size(); i < 3 * 128; ++i) {
      ASSERT_EQ(0, out.buf[i]) << i;
    }
    EXPECT_TRUE(out.UnwrittenFrom(3 * 128));
  }
}

}  // namespace
