// What differs between the OpenSSL 3.x releases holds the same on the
// libcrypto the library runs with, whichever it was built against: a block
// with bad PKCS#1 padding fails privateDecryptPwd (3.2 and later would hand
// out substitute bytes under implicit rejection), and the error capture
// counts only what the call itself queued (3.2 and later count through
// ERR_count_to_mark, 3.0 and 3.1 read their error state). The tests compare
// values, never one release's texts.
#include <gtest/gtest.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/rsa.h>

#include <algorithm>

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
using mrv::test::Len;
using mrv::test::OutArea;
using mrv::test::ScopedRsaMethod;

const unsigned long kHostError = ERR_PACK(ERR_LIB_USER, 0, 78);

unsigned long AsError(int value) {
  return static_cast<unsigned long>(static_cast<unsigned>(value));
}

// Two blocks of KeyA: the first a good encryption of `first`, the second
// the key's own type 1 block, which is no PKCS#1 type 2 block.
Bytes GoodThenBadBlock(const Bytes &first) {
  Bytes blocks =
      mrv::test::RsaPeer(RSA_public_encrypt, first, KeyA().rsa.get());
  const Bytes bad = mrv::test::RsaPeer(
      RSA_private_encrypt, mrv::test::ToBytes("type 1"), KeyA().rsa.get());
  blocks.insert(blocks.end(), bad.begin(), bad.end());
  return blocks;
}

// Regression: built against headers without implicit rejection, the library
// decrypted with plain RSA_PKCS1_PADDING, which a libcrypto of 3.2 or later
// answers for a bad block with substitute bytes: privateDecryptPwd returned
// 0 and 117 + 96 bytes after an upgrade. The second block must fail, with
// the error value OpenSSL's padding check gives on every release.
TEST(Regression, OpenSslCompatBadSecondBlockFailsOnEveryRelease) {
  const Bytes sealed = KeyA().Sealed();
  const Bytes first = mrv::test::Pattern(117, 9);
  const Bytes blocks = GoodThenBadBlock(first);
  ASSERT_EQ(256u, blocks.size());
  ERR_clear_error();
  rv = kRvSentinel;
  OutArea out;
  EXPECT_EQ(MRV_ERR_PRIVATE_DECRYPT,
            privateDecryptPwd(blocks.data(), Len(blocks), sealed.data(),
                              Len(sealed), kPassword, out.data(), &out.len))
      << OpenSSL_version(OPENSSL_VERSION);
  EXPECT_EQ(ERR_PACK(ERR_LIB_RSA, 0, RSA_R_PADDING_CHECK_FAILED), AsError(rv));
  EXPECT_EQ(AsError(rv), ERR_peek_last_error());
  // The first block is delivered, nothing of the second.
  EXPECT_EQ(117, out.len);
  EXPECT_EQ(first, out.Data());
  for (size_t i = first.size(); i < 256; ++i) ASSERT_EQ(0, out.buf[i]) << i;
  ERR_clear_error();
}

int decrypts = 0;

// The first private-key decryption runs as OpenSSL's own, the later ones
// fail without queueing anything (as an allocation failure deep inside
// OpenSSL can).
int GoodThenSilentFailure(int flen, const unsigned char *from,
                          unsigned char *to, RSA *rsa, int padding) {
  if (decrypts++ > 0) return -1;
  return RSA_meth_get_priv_dec(ScopedRsaMethod::Original())(flen, from, to, rsa,
                                                            padding);
}

// Regression: the count of the entries a call queued is read from the
// running libcrypto (its ERR_count_to_mark from 3.2 on, its error state on
// 3.0 and 3.1), never from a layout the headers of another release describe.
// What a good block leaves on the queue (entries flagged for clearing, on
// some releases) is not the call's error; a step that fails without
// queueing anything reports no error value, not the host's entry below.
TEST(Regression, OpenSslCompatErrorCaptureCountsOnlyTheCallsOwnEntries) {
  const Bytes sealed = KeyA().Sealed();
  const Bytes data = mrv::test::Pattern(2 * 117, 3);
  const Bytes blocks =
      mrv::test::RsaPeerPieces(RSA_public_encrypt, data, 117, KeyA().rsa.get());
  OutArea out;

  // A good block, then one that fails silently: no error value, and the
  // host's entry stays the only one.
  {
    ScopedRsaMethod method;
    RSA_meth_set_priv_dec(method.get(), GoodThenSilentFailure);
    decrypts = 0;
    ERR_clear_error();
    ERR_raise(ERR_LIB_USER, 78);
    rv = kRvSentinel;
    EXPECT_EQ(MRV_ERR_PRIVATE_DECRYPT,
              privateDecryptPwd(blocks.data(), Len(blocks), sealed.data(),
                                Len(sealed), kPassword, out.data(), &out.len));
    EXPECT_EQ(2, decrypts);
    EXPECT_EQ(0, rv);
    EXPECT_EQ(117, out.len);
    EXPECT_EQ(kHostError, ERR_peek_error());
    EXPECT_EQ(kHostError, ERR_peek_last_error());
  }

  // A failure that queues its own entries, above the host's: rv is the
  // newest of them.
  ERR_clear_error();
  ERR_raise(ERR_LIB_USER, 78);
  const Bytes bad = GoodThenBadBlock(mrv::test::ToBytes("x"));
  rv = kRvSentinel;
  EXPECT_EQ(MRV_ERR_PRIVATE_DECRYPT,
            privateDecryptPwd(bad.data(), Len(bad), sealed.data(), Len(sealed),
                              kPassword, out.data(), &out.len));
  EXPECT_EQ(ERR_LIB_RSA, ERR_GET_LIB(AsError(rv)));
  EXPECT_EQ(AsError(rv), ERR_peek_last_error());
  EXPECT_EQ(kHostError, ERR_peek_error());

  // Nothing of that failure is read by the next call, which succeeds and
  // removes only what it queued.
  rv = kRvSentinel;
  ASSERT_EQ(MRV_OK,
            privateDecryptPwd(blocks.data(), Len(blocks), sealed.data(),
                              Len(sealed), kPassword, out.data(), &out.len));
  EXPECT_EQ(data, out.Data());
  EXPECT_EQ(kHostError, ERR_peek_error());
  ERR_clear_error();
}

}  // namespace
