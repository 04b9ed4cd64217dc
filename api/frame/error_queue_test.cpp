// The calling thread's error queue across calls: a call's result and rv come
// only from what the call itself queued, a successful call removes only its
// own entries, a failed call leaves its own entries above the older ones.
#include <gtest/gtest.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/rsa.h>

#include <functional>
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

// A host's own successful PKCS#1 v1.5 decryption, which leaves an entry
// flagged for clearing on top of its queue (OpenSSL's constant-time padding
// check). From 3.2 on, the padding without implicit rejection, which keeps
// that check.
struct HostDecryption {
  Bytes data = mrv::test::ToBytes("the host's own secret");
  Bytes cipher = mrv::test::RsaPeer(RSA_public_encrypt, data, KeyA().rsa.get());

  void Run() const {
    const int padding =
        OpenSSL_version_num() >= 0x30200000L ? 8 : RSA_PKCS1_PADDING;
    Bytes plain(cipher.size());
    ASSERT_EQ(
        static_cast<int>(data.size()),
        RSA_private_decrypt(static_cast<int>(cipher.size()), cipher.data(),
                            plain.data(), KeyA().rsa.get(), padding));
  }
};

// The host's queue after: its error, its successful decryption, its mark,
// then `between`, then its ERR_pop_to_mark. True when its error is all that
// is left of what came before the mark.
bool HostErrorSurvivesPopToMark(const std::function<void()> &between) {
  const HostDecryption decryption;
  ERR_clear_error();
  ERR_raise(ERR_LIB_USER, 77);
  decryption.Run();
  ERR_set_mark();
  between();
  ERR_pop_to_mark();
  const unsigned long first = ERR_get_error();
  return first == kHostError && ERR_get_error() == 0;
}

struct MarkCase {
  const char *name;
  int expected;  // the call's result
  std::function<int()> call;
};

std::ostream &operator<<(std::ostream &os, const MarkCase &c) {
  return os << c.name;
}

class HostMark : public ::testing::TestWithParam<MarkCase> {};

// Regression: the frame's mark took the flagged entries off the top of the
// queue before marking, and the host's mark on one of them went too: the
// host's ERR_pop_to_mark then emptied its whole queue, its earlier errors
// included.
TEST_P(HostMark, HostsMarkOnAFlaggedEntrySurvivesTheCall) {
  // The case is what it claims: a peek of the host's own there drops the
  // mark (the decryption's entry is flagged).
  ASSERT_FALSE(HostErrorSurvivesPopToMark([] { ERR_peek_last_error(); }));

  int code = kRvSentinel;
  EXPECT_TRUE(HostErrorSurvivesPopToMark([&] { code = GetParam().call(); }));
  EXPECT_EQ(GetParam().expected, code);
}

const MarkCase kMarkCases[] = {
    {"base64enc", 0,
     [] {
       const Bytes data = mrv::test::ToBytes("some data");
       OutArea out;
       return base64enc(data.data(), static_cast<int>(data.size()), out.data(),
                        &out.len);
     }},
    {"sign", 0,
     [] {
       const Bytes sealed = KeyA().Sealed();
       OutArea out;
       return sign(sealed.data(), 4, sealed.data(),
                   static_cast<int>(sealed.size()), kPassword, out.data(),
                   &out.len);
     }},
    {"privateDecryptPwd", 0,
     [] {
       const Bytes sealed = KeyA().Sealed();
       const Bytes cipher = mrv::test::RsaPeer(
           RSA_public_encrypt, mrv::test::ToBytes("x"), KeyA().rsa.get());
       OutArea out;
       return privateDecryptPwd(cipher.data(), static_cast<int>(cipher.size()),
                                sealed.data(), static_cast<int>(sealed.size()),
                                kPassword, out.data(), &out.len);
     }},
    {"publicEncryptCert", 0,
     [] {
       const Bytes data(300, 0x42);
       OutArea out;
       return publicEncryptCert(
           data.data(), static_cast<int>(data.size()), KeyA().cert.data(),
           static_cast<int>(KeyA().cert.size()), out.data(), &out.len);
     }},
    {"getCertID", 0,
     [] {
       OutArea out;
       return getCertID(KeyA().cert.data(),
                        static_cast<int>(KeyA().cert.size()), out.data(),
                        &out.len);
     }},
    {"desDecrypt", 0,
     [] {
       const Bytes key(24, 0x11), data = mrv::test::ToBytes("plain text");
       OutArea enc, dec;
       const int r = desEncrypt(data.data(), static_cast<int>(data.size()),
                                key.data(), 24, enc.data(), &enc.len);
       return r != 0 ? r
                     : desDecrypt(enc.data(), enc.len, key.data(), 24,
                                  dec.data(), &dec.len);
     }},
    // A failed call's errors are above the host's mark and go with its pop.
    {"failedPublicDecryptCert", MRV_ERR_PUBLIC_DECRYPT,
     [] {
       const Bytes garbage(128, 0xFF);
       OutArea out;
       return publicDecryptCert(garbage.data(), 128, KeyA().cert.data(),
                                static_cast<int>(KeyA().cert.size()),
                                out.data(), &out.len);
     }},
};

INSTANTIATE_TEST_SUITE_P(Regression, HostMark, ::testing::ValuesIn(kMarkCases),
                         [](const ::testing::TestParamInfo<MarkCase> &info) {
                           return std::string(info.param.name);
                         });

// What is left on the queue, oldest first, emptying it.
std::vector<unsigned long> DrainQueue() {
  std::vector<unsigned long> codes;
  for (unsigned long e; (e = ERR_get_error()) != 0;) codes.push_back(e);
  return codes;
}

// A failed call under a host's mark on a flagged entry leaves every entry it
// queued, in order, above the host's entries, whose texts stay.
TEST(Regression, FailedCallUnderAHostsMarkKeepsEveryEntryItQueued) {
  const Bytes garbage(200, 0x30);
  OutArea out;
  const auto call = [&] {
    return getCertID(garbage.data(), static_cast<int>(garbage.size()),
                     out.data(), &out.len);
  };
  ERR_clear_error();
  const int alone = call();
  ASSERT_NE(0, alone);
  const std::vector<unsigned long> own = DrainQueue();
  ASSERT_FALSE(own.empty());

  const HostDecryption decryption;
  ERR_clear_error();
  ERR_raise_data(ERR_LIB_USER, 78, "the host's text");
  decryption.Run();
  ERR_set_mark();
  EXPECT_EQ(alone, call());
  const char *data = nullptr;
  int flags = 0;
  ASSERT_EQ(ERR_PACK(ERR_LIB_USER, 0, 78), ERR_peek_error_data(&data, &flags));
  ASSERT_NE(nullptr, data);
  EXPECT_STREQ("the host's text", data);
  std::vector<unsigned long> expected = {ERR_PACK(ERR_LIB_USER, 0, 78)};
  expected.insert(expected.end(), own.begin(), own.end());
  EXPECT_EQ(expected, DrainQueue());
}

}  // namespace
