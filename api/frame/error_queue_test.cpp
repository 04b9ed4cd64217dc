// The calling thread's error queue across calls: a call's result and rv come
// only from what the call itself queued, a successful call removes only its
// own entries, a failed call leaves its own entries above the older ones.
#include <gtest/gtest.h>
#include <openssl/err.h>
#include <openssl/rsa.h>

#include <string>
#include <vector>

#include "morvane_api.h"
#include "testing/bytes.h"
#include "testing/out_area.h"
#include "testing/pki.h"
#include "testing/rsa_method.h"

namespace {

using mrv::test::Bytes;
using mrv::test::KeyA;
using mrv::test::kPassword;
using mrv::test::kRvSentinel;
using mrv::test::OutArea;
using mrv::test::ScopedRsaMethod;

const unsigned long kHostError = ERR_PACK(ERR_LIB_USER, 0, 77);

// RSA steps that fail without queueing anything, the way an allocation
// failure deep inside OpenSSL can.
int SilentFailure(int, const unsigned char *, unsigned char *, RSA *, int) {
  return -1;
}
int SilentKeygenFailure(RSA *, int, BIGNUM *, BN_GENCB *) { return 0; }

// An error the host queued before the call, alone on the queue.
void QueueHostError() {
  ERR_clear_error();
  ERR_raise(ERR_LIB_USER, 77);
  ASSERT_EQ(kHostError, ERR_peek_last_error());
}

TEST(Regression, StaleErrorNeverBecomesResultOrRv) {
  const Bytes data = mrv::test::ToBytes("data to sign");
  const Bytes sealed = KeyA().Sealed();
  ScopedRsaMethod method;
  RSA_meth_set_priv_enc(method.get(), SilentFailure);
  RSA_meth_set_priv_dec(method.get(), SilentFailure);
  RSA_meth_set_keygen(method.get(), SilentKeygenFailure);
  OutArea out, pub;

  QueueHostError();
  rv = kRvSentinel;
  EXPECT_EQ(
      MRV_ERR_PRIVATE_ENCRYPT,
      sign(data.data(), static_cast<int>(data.size()), sealed.data(),
           static_cast<int>(sealed.size()), kPassword, out.data(), &out.len));
  EXPECT_EQ(0, rv);

  QueueHostError();
  rv = kRvSentinel;
  EXPECT_EQ(MRV_ERR_PRIVATE_ENCRYPT,
            privateEncryptPwd(data.data(), static_cast<int>(data.size()),
                              sealed.data(), static_cast<int>(sealed.size()),
                              kPassword, out.data(), &out.len));
  EXPECT_EQ(0, rv);

  QueueHostError();
  rv = kRvSentinel;
  const Bytes block(128, 0x01);
  EXPECT_EQ(MRV_ERR_PRIVATE_DECRYPT,
            privateDecryptPwd(block.data(), static_cast<int>(block.size()),
                              sealed.data(), static_cast<int>(sealed.size()),
                              kPassword, out.data(), &out.len));
  EXPECT_EQ(0, rv);

  QueueHostError();
  rv = kRvSentinel;
  char password[] = "vault-password";
  char *pw = password;
  EXPECT_EQ(MRV_ERR_KEYGEN, genRSAKeyPwd(1024, "", pub.data(), &pub.len,
                                         out.data(), &out.len, &pw));
  EXPECT_EQ(0, rv);

  // Each failed call left nothing of its own, and the host's error in place.
  EXPECT_EQ(kHostError, ERR_peek_error());
  EXPECT_EQ(kHostError, ERR_peek_last_error());
}

TEST(Regression, HostErrorsSurviveSuccessfulCall) {
  const Bytes data = mrv::test::ToBytes("some data");
  OutArea out;
  QueueHostError();
  ASSERT_EQ(0, base64enc(data.data(), static_cast<int>(data.size()), out.data(),
                         &out.len));
  EXPECT_EQ(kHostError, ERR_peek_error());
  EXPECT_EQ(kHostError, ERR_peek_last_error());

  // A success after a failure that queued errors removes only its own.
  const Bytes sealed = KeyA().Sealed();
  const Bytes cipher =
      mrv::test::RsaPeer(RSA_public_encrypt, data, KeyA().rsa.get());
  QueueHostError();
  ASSERT_EQ(0, privateDecryptPwd(cipher.data(), static_cast<int>(cipher.size()),
                                 sealed.data(), static_cast<int>(sealed.size()),
                                 kPassword, out.data(), &out.len));
  EXPECT_EQ(data, out.Data());
  EXPECT_EQ(kHostError, ERR_peek_error());
  EXPECT_EQ(kHostError, ERR_peek_last_error());
}

// Regression: OpenSSL's constant-time padding check queues entries on every
// good block; after about seven blocks they wrapped the 16-entry queue over
// the host's entries and the frame's mark, and the successful call then
// emptied the whole queue.
TEST(Regression, SuccessfulDecryptOfManyBlocksKeepsTheHostsErrors) {
  const Bytes sealed = KeyA().Sealed();
  const unsigned long kFirst = ERR_PACK(ERR_LIB_USER, 0, 81);
  const unsigned long kSecond = ERR_PACK(ERR_LIB_USER, 0, 82);
  for (const int blocks : {1, 6, 7, 9, 12, 40}) {
    SCOPED_TRACE(blocks);
    const Bytes data = mrv::test::Pattern(static_cast<size_t>(blocks) * 117, 4);
    const Bytes cipher = mrv::test::RsaPeerPieces(RSA_public_encrypt, data, 117,
                                                  KeyA().rsa.get());
    std::vector<unsigned char> out(cipher.size());
    int outlen = 0;
    ERR_clear_error();
    ERR_raise(ERR_LIB_USER, 81);
    ERR_raise(ERR_LIB_USER, 82);
    ASSERT_EQ(0,
              privateDecryptPwd(cipher.data(), static_cast<int>(cipher.size()),
                                sealed.data(), static_cast<int>(sealed.size()),
                                kPassword, out.data(), &outlen));
    EXPECT_EQ(data, Bytes(out.begin(), out.begin() + outlen));
    EXPECT_EQ(kFirst, ERR_get_error());
    EXPECT_EQ(kSecond, ERR_get_error());
    EXPECT_EQ(0u, ERR_get_error());
  }
}

TEST(Regression, FailedCallLeavesOwnErrorsAboveHostErrors) {
  const Bytes garbage(128, 0xFF);
  OutArea out;
  QueueHostError();
  rv = kRvSentinel;
  const int code = publicDecryptCert(garbage.data(), 128, KeyA().cert.data(),
                                     static_cast<int>(KeyA().cert.size()),
                                     out.data(), &out.len);
  EXPECT_EQ(MRV_ERR_PUBLIC_DECRYPT, code);
  // rv holds the call's own error, the newest entry; the host's is below.
  EXPECT_EQ(ERR_LIB_RSA, ERR_GET_LIB(static_cast<unsigned long>(rv)));
  EXPECT_EQ(static_cast<unsigned long>(static_cast<unsigned>(rv)),
            ERR_peek_last_error());
  EXPECT_EQ(kHostError, ERR_peek_error());

  // Nothing of that call is read by the next one: a failure that queues
  // nothing reports no error value.
  ScopedRsaMethod method;
  RSA_meth_set_priv_enc(method.get(), SilentFailure);
  const Bytes sealed = KeyA().Sealed();
  rv = kRvSentinel;
  EXPECT_EQ(MRV_ERR_PRIVATE_ENCRYPT, sign(garbage.data(), 4, sealed.data(),
                                          static_cast<int>(sealed.size()),
                                          kPassword, out.data(), &out.len));
  EXPECT_EQ(0, rv);
}

}  // namespace
