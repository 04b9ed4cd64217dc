// genRSAKeyPwd's early refusal: a size whose smallest possible private DER
// exceeds the 1023-byte key area is refused with -3 before any key is
// generated; the bound is a true lower bound of real keys' encodings.
#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/rsa.h>

#include "morvane_api.h"
#include "sizes/output_sizes.h"
#include "testing/out_area.h"
#include "testing/ownership.h"
#include "testing/rsa_method.h"

namespace {

using mrv::test::OutArea;
using mrv::test::ScopedRsaMethod;

// The smallest refused size and the largest one that still generates.
int FirstRefusedBits() {
  int bits = 1;
  while (mrv::SmallestRsaPrivateDerSize(bits) <= mrv::kMaxSealedKeyLength) {
    ++bits;
  }
  return bits;
}

int keygen_calls = 0;

// Counts key generations and runs OpenSSL's own.
int CountingKeygen(RSA *rsa, int bits, BIGNUM *e, BN_GENCB *cb) {
  ++keygen_calls;
  if (RSA_set_method(rsa, ScopedRsaMethod::Original()) != 1) return 0;
  return RSA_generate_key_ex(rsa, bits, e, cb);
}

int GenerateSealed(int bits) {
  OutArea pub, priv;
  char password[] = "vault-password";
  char *pw = password;
  return genRSAKeyPwd(bits, "", pub.data(), &pub.len, priv.data(), &priv.len,
                      &pw);
}

TEST(Regression, GenRsaKeyPwdRefusesHopelessSizesBeforeGenerating) {
  const int first = FirstRefusedBits();
  // The bound grows with the size: every larger size is refused too.
  for (int bits = first; bits < 8200; ++bits) {
    ASSERT_GT(mrv::SmallestRsaPrivateDerSize(bits), mrv::kMaxSealedKeyLength)
        << bits;
  }
  ScopedRsaMethod method;
  RSA_meth_set_keygen(method.get(), CountingKeygen);
  for (const int bits : {first, first + 1, 3000, 4092, 4096}) {
    SCOPED_TRACE(bits);
    keygen_calls = 0;
    EXPECT_EQ(MRV_ERR_PUBKEY_DER, GenerateSealed(bits));
    EXPECT_EQ(0, keygen_calls);
  }
  // The largest size not refused generates a real key, whose DER is then
  // too long for the key area.
  keygen_calls = 0;
  EXPECT_EQ(MRV_ERR_PUBKEY_DER, GenerateSealed(first - 1));
  EXPECT_EQ(1, keygen_calls);
}

// Real keys are never shorter than the bound, and the bound stays close
// below them: at least half of the real encoding at every size.
TEST(GenRsaKeySize, SmallestDerIsBelowRealKeys) {
  for (const int bits :
       {512, 777, 1024, 1536, 1777, 2048, FirstRefusedBits()}) {
    SCOPED_TRACE(bits);
    mrv::UniquePtr<RSA> rsa(RSA_generate_key(bits, RSA_F4, nullptr, nullptr));
    ASSERT_NE(nullptr, rsa);
    const int der = i2d_RSAPrivateKey(rsa.get(), nullptr);
    ASSERT_GT(der, 0);
    EXPECT_GE(static_cast<size_t>(der), mrv::SmallestRsaPrivateDerSize(bits));
    EXPECT_LE(static_cast<size_t>(der),
              2 * mrv::SmallestRsaPrivateDerSize(bits));
  }
}

}  // namespace
