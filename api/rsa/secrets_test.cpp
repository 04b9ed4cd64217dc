// No private-key bytes are left in freed heap memory by the operations that
// handle a private key: every block freed during the call is copied aside
// (by interposing free and realloc) and searched for pieces of d, p and q,
// as big-endian bytes (their DER form) and as the words of a BIGNUM in
// either byte order. Sanitizer builds bring their own allocator, so the test
// is built without them only.
#include <gtest/gtest.h>
#include <malloc.h>
#include <openssl/bn.h>
#include <openssl/rsa.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "morvane_api.h"
#include "testing/bytes.h"
#include "testing/out_area.h"
#include "testing/pki.h"
#include "testing/sealer.h"
#include "testing/secret_scan.h"
#include "testing/stack_probe.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define MRV_NO_FREE_SCAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define MRV_NO_FREE_SCAN 1
#endif

#ifndef MRV_NO_FREE_SCAN

extern "C" void __libc_free(void *);
extern "C" void *__libc_realloc(void *, size_t);

namespace {

// What the blocks freed while armed held, one after the other. Filled from
// inside free, so it is a fixed area.
constexpr size_t kFreedCapacity = 64u << 20;
unsigned char freed_bytes[kFreedCapacity];
size_t freed_used = 0;
bool freed_overflow = false;
bool armed = false;

void Record(void *p) {
  const size_t n = malloc_usable_size(p);
  if (freed_used + n > kFreedCapacity) {
    freed_overflow = true;
    return;
  }
  std::memcpy(freed_bytes + freed_used, p, n);
  freed_used += n;
}

}  // namespace

extern "C" void free(void *p) {
  if (p != nullptr && armed) Record(p);
  __libc_free(p);
}

// A block that moves is freed inside realloc; its old content is taken as
// freed either way.
extern "C" void *realloc(void *p, size_t n) {
  if (p != nullptr && armed) Record(p);
  return __libc_realloc(p, n);
}

namespace {

using mrv::test::Bytes;
using mrv::test::KeyA;
using mrv::test::kPassword;
using mrv::test::OutArea;

// Runs call with the free scan armed.
template <typename Call>
int Scanned(Call &&call) {
  freed_used = 0;
  freed_overflow = false;
  armed = true;
  const int r = call();
  armed = false;
  return r;
}

// 16-byte pieces of the secret BIGNUMs of key, in all their forms.
std::vector<Bytes> SecretPieces(const RSA *key) {
  std::vector<Bytes> pieces;
  for (const BIGNUM *bn :
       {RSA_get0_d(key), RSA_get0_p(key), RSA_get0_q(key), RSA_get0_dmp1(key),
        RSA_get0_dmq1(key), RSA_get0_iqmp(key)}) {
    for (Bytes &piece : mrv::test::NumberPieces(bn, 16, 16))
      pieces.push_back(std::move(piece));
  }
  return pieces;
}

// Which secret pieces the freed blocks held.
int PiecesInFreedMemory(const RSA *key) {
  int found = 0;
  for (const Bytes &piece : SecretPieces(key)) {
    if (mrv::test::Holds(freed_bytes, freed_used, piece)) ++found;
  }
  return found;
}

// The scan finds a secret number left in a freed block: as DER bytes, and
// as BIGNUM words stored in this host's byte order or in the other one.
TEST(FreedMemoryScan, FindsANumberPlantedInAnyForm) {
  const RSA *rsa = KeyA().rsa.get();
  const Bytes be = mrv::test::NumberAs(RSA_get0_p(rsa),
                                       mrv::test::NumberForm::kBigEndianBytes);
  const struct {
    const char *what;
    Bytes planted;
  } cases[] = {
      {"DER bytes", be},
      {"this host's words", mrv::test::WordsAsStored(RSA_get0_d(rsa), false)},
      {"the other byte order's words",
       mrv::test::WordsAsStored(RSA_get0_d(rsa), true)},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(0, Scanned([&] {
                auto *block =
                    static_cast<unsigned char *>(malloc(c.planted.size() + 5));
                if (block == nullptr) return -1;
                std::memcpy(block + 5, c.planted.data(), c.planted.size());
                free(block);
                return 0;
              }));
    EXPECT_GE(PiecesInFreedMemory(rsa), 1);
  }
}

TEST(Regression, GenRsaKeyPwdLeavesNoKeyInFreedMemory) {
  OutArea pub, priv;
  char password[] = "vault-password";
  char *pw = password;
  ASSERT_EQ(0, Scanned([&] {
              return genRSAKeyPwd(1024, "", pub.data(), &pub.len, priv.data(),
                                  &priv.len, &pw);
            }));
  ASSERT_FALSE(freed_overflow);
  const Bytes der = mrv::test::Unseal(priv.Data(), password);
  const unsigned char *p = der.data();
  mrv::UniquePtr<RSA> key(
      d2i_RSAPrivateKey(nullptr, &p, static_cast<long>(der.size())));
  ASSERT_NE(nullptr, key);
  EXPECT_EQ(0, PiecesInFreedMemory(key.get()));
}

TEST(Regression, SealedKeyOperationsLeaveNoKeyInFreedMemory) {
  const Bytes sealed = KeyA().Sealed();
  const Bytes data = mrv::test::Pattern(200, 3);
  const int keylen = static_cast<int>(sealed.size());
  OutArea sig, cipher, plain;
  ASSERT_EQ(0, Scanned([&] {
              return sign(data.data(), 200, sealed.data(), keylen, kPassword,
                          sig.data(), &sig.len);
            }));
  EXPECT_EQ(0, PiecesInFreedMemory(KeyA().rsa.get())) << "sign";
  ASSERT_EQ(0, Scanned([&] {
              return privateEncryptPwd(data.data(), 200, sealed.data(), keylen,
                                       kPassword, cipher.data(), &cipher.len);
            }));
  EXPECT_EQ(0, PiecesInFreedMemory(KeyA().rsa.get())) << "privateEncryptPwd";
  const Bytes blocks =
      mrv::test::RsaPeerPieces(RSA_public_encrypt, data, 117, KeyA().rsa.get());
  ASSERT_EQ(0, Scanned([&] {
              return privateDecryptPwd(
                  blocks.data(), static_cast<int>(blocks.size()), sealed.data(),
                  keylen, kPassword, plain.data(), &plain.len);
            }));
  EXPECT_EQ(0, PiecesInFreedMemory(KeyA().rsa.get())) << "privateDecryptPwd";
  EXPECT_EQ(data, plain.Data());
  ASSERT_FALSE(freed_overflow);
}

}  // namespace

#endif  // MRV_NO_FREE_SCAN

namespace {

using mrv::test::Bytes;
using mrv::test::KeyA;
using mrv::test::kPassword;
using mrv::test::OutArea;

bool StackBelowHolds(const Bytes &b) {
  return mrv::test::StackBelowHolds(b.data(), b.size());
}

// 16-byte pieces of d, p and q of a sealed key, in all their forms.
std::vector<Bytes> PiecesOfSealed(const Bytes &sealed, const char *password) {
  const Bytes der = mrv::test::Unseal(sealed, password);
  const unsigned char *p = der.data();
  mrv::UniquePtr<RSA> key(
      d2i_RSAPrivateKey(nullptr, &p, static_cast<long>(der.size())));
  std::vector<Bytes> pieces;
  if (!key) return pieces;
  for (const BIGNUM *bn :
       {RSA_get0_d(key.get()), RSA_get0_p(key.get()), RSA_get0_q(key.get())}) {
    for (Bytes &piece : mrv::test::NumberPieces(bn, 16, 16))
      pieces.push_back(std::move(piece));
  }
  return pieces;
}

// Leaves b in a frame below the caller, as a call that copies a number
// into a local area and returns.
__attribute__((noinline)) void LeaveOnTheStack(const Bytes &b) {
  unsigned char area[1024];
  const size_t n = b.size() < sizeof area ? b.size() : sizeof area;
  std::memcpy(area, b.data(), n);
  asm volatile("" : : "r"(area) : "memory");
}

// The stack scan finds a secret number a returned call left there, stored
// in this host's byte order or in the other one.
TEST(StackScan, FindsANumberPlantedInEitherByteOrder) {
  if (!mrv::test::StackProbeUsable()) GTEST_SKIP() << "sanitizer stacks";
  const BIGNUM *d = RSA_get0_d(KeyA().rsa.get());
  const std::vector<Bytes> pieces = mrv::test::NumberPieces(d, 16, 16);
  for (const bool swapped : {false, true}) {
    SCOPED_TRACE(swapped ? "the other byte order" : "this host's byte order");
    const Bytes words = mrv::test::WordsAsStored(d, swapped);
    LeaveOnTheStack(words);
    const Bytes stack = mrv::test::StackBelow();
    int found = 0;
    for (const Bytes &piece : pieces) {
      if (mrv::test::Holds(stack, piece.data(), piece.size())) ++found;
    }
    EXPECT_GE(found, 1);
  }
}

// The frames a private-key operation used, the library's and OpenSSL's, are
// overwritten before it returns: no plaintext and no piece of the key is
// left on the stack below the caller.
TEST(Regression, PrivateKeyOperationsLeaveNoSecretOnTheStack) {
  if (!mrv::test::StackProbeUsable()) GTEST_SKIP() << "sanitizer stacks";
  const Bytes sealed = KeyA().Sealed();
  const Bytes plain = mrv::test::Pattern(64, 21);
  const Bytes blocks = mrv::test::RsaPeerPieces(RSA_public_encrypt, plain, 117,
                                                KeyA().rsa.get());
  OutArea out;
  ASSERT_EQ(0, privateDecryptPwd(blocks.data(), static_cast<int>(blocks.size()),
                                 sealed.data(), static_cast<int>(sealed.size()),
                                 kPassword, out.data(), &out.len));
  EXPECT_FALSE(StackBelowHolds(plain));
  ASSERT_EQ(plain, out.Data());

  OutArea pub, priv;
  char password[] = "vault-password";
  char *pw = password;
  ASSERT_EQ(0, genRSAKeyPwd(1024, "", pub.data(), &pub.len, priv.data(),
                            &priv.len, &pw));
  // Unsealing the key to know its pieces leaves them on the stack itself, so
  // the stack is copied first.
  const Bytes stack = mrv::test::StackBelow();
  for (const Bytes &piece : PiecesOfSealed(priv.Data(), password)) {
    EXPECT_FALSE(mrv::test::Holds(stack, piece.data(), piece.size()));
  }
}

}  // namespace
