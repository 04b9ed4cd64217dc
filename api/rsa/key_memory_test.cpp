// The memory of unsealed keys: the sealed-key cache sets up no process-wide
// secure heap (the host's own keys are not bound by one), a kept key is freed
// with its private numbers and the Montgomery contexts of its primes cleared,
// and a call that runs out of memory says so (-2) rather than blaming the
// password or the key (-6).
//
// The last two run in a child process of this test binary whose OpenSSL
// allocations go through the hooks below (OpenSSL takes them only before
// its first allocation, so only in a process of its own).
#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/rsa.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "internal/ownership.h"
#include "morvane_api.h"
#include "testing/bytes.h"
#include "testing/emulator.h"
#include "testing/out_area.h"
#include "testing/pki.h"
#include "testing/secret_scan.h"

namespace {

using mrv::test::Bytes;
using mrv::test::KeyA;
using mrv::test::kPassword;
using mrv::test::Len;
using mrv::test::OutArea;

constexpr char kHookedVariable[] = "MRV_TEST_HOOKED_OPENSSL_ALLOCATOR";

// ---- the hooks (child process only)
// ------------------------------------------

// Before each block: its size, 16 bytes so the block keeps malloc's alignment.
constexpr size_t kHeader = 16;

std::atomic<long> fail_at{0};  // the allocation number that fails; 0: none
std::atomic<long> allocations{0};
std::atomic<bool> failed{false};

// While set, every block OpenSSL frees is searched for these pieces.
std::atomic<bool> searching{false};
std::vector<Bytes> secrets;
std::atomic<int> secrets_found{0};

bool FailThisOne() {
  const long n = fail_at.load();
  if (n == 0 || allocations.fetch_add(1) + 1 != n) return false;
  failed = true;
  return true;
}

void Search(const unsigned char *p, size_t n) {
  if (!searching.load()) return;
  for (const Bytes &piece : secrets) {
    if (mrv::test::Holds(p, n, piece)) ++secrets_found;
  }
}

void *HookedMalloc(size_t n, const char *, int) {
  if (FailThisOne()) return nullptr;
  auto *block = static_cast<unsigned char *>(std::malloc(n + kHeader));
  if (block == nullptr) return nullptr;
  std::memcpy(block, &n, sizeof n);
  return block + kHeader;
}

void HookedFree(void *p, const char *, int) {
  if (p == nullptr) return;
  unsigned char *block = static_cast<unsigned char *>(p) - kHeader;
  size_t n = 0;
  std::memcpy(&n, block, sizeof n);
  Search(static_cast<unsigned char *>(p), n);
  std::free(block);
}

void *HookedRealloc(void *p, size_t n, const char *file, int line) {
  if (p == nullptr) return HookedMalloc(n, file, line);
  if (FailThisOne()) return nullptr;
  void *fresh = HookedMalloc(n, file, line);
  if (fresh == nullptr) return nullptr;
  size_t old = 0;
  std::memcpy(&old, static_cast<unsigned char *>(p) - kHeader, sizeof old);
  std::memcpy(fresh, p, old < n ? old : n);
  HookedFree(p, file, line);
  return fresh;
}

// Installed before main, ahead of any OpenSSL allocation, in the child only.
const bool hooked = [] {
  if (std::getenv(kHookedVariable) == nullptr) return false;
  return CRYPTO_set_mem_functions(HookedMalloc, HookedRealloc, HookedFree) == 1;
}();

// Runs the current test again in a child process with the hooks; true when
// it passed there.
bool PassesInHookedChild() {
  const testing::TestInfo *test =
      testing::UnitTest::GetInstance()->current_test_info();
  const std::string filter = std::string("--gtest_filter=") +
                             test->test_suite_name() + "." + test->name();
  const pid_t child = fork();
  if (child == 0) {
    setenv(kHookedVariable, "1", 1);
    char self[] = "/proc/self/exe";
    char *argv[] = {self, const_cast<char *>(filter.c_str()), nullptr};
    mrv::test::ExecProgram(self, argv);
    _exit(127);
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The pieces of the key's private numbers the freed blocks are searched
// for: the lowest word of each, stored in either byte order, and its top 8
// bytes in DER order.
std::vector<Bytes> PrivateNumberPieces(const RSA *rsa) {
  const BIGNUM *d = nullptr, *p = nullptr, *q = nullptr;
  const BIGNUM *dp = nullptr, *dq = nullptr, *qinv = nullptr;
  RSA_get0_key(rsa, nullptr, nullptr, &d);
  RSA_get0_factors(rsa, &p, &q);
  RSA_get0_crt_params(rsa, &dp, &dq, &qinv);
  std::vector<Bytes> pieces;
  for (const BIGNUM *bn : {d, p, q, dp, dq, qinv}) {
    for (Bytes &piece : mrv::test::NumberPieces(bn, 8))
      pieces.push_back(std::move(piece));
  }
  return pieces;
}

// ---- the tests
// -----------------------------------------------------------------

// Regression: turning the sealed-key cache on set up OpenSSL's secure heap
// for the whole process (1 MiB), where every later private-key decode of the
// process landed, the host's too: a host keeping decoded 1024-bit keys
// failed at 2,339 of them.
TEST(Regression, KeyCacheOnGivesTheProcessNoSecureHeap) {
  ASSERT_EQ(MRV_OK, morvane_cache_config(-1, 8, 300));
  EXPECT_EQ(0, CRYPTO_secure_malloc_initialized());
  // The cache holds a key, and the host keeps 4,000 of its own.
  const Bytes sealed = KeyA().Sealed();
  const Bytes data = mrv::test::ToBytes("data to sign");
  OutArea out;
  ASSERT_EQ(MRV_OK, sign(data.data(), Len(data), sealed.data(), Len(sealed),
                         kPassword, out.data(), &out.len));
  unsigned char *der = nullptr;
  const int der_len = i2d_RSAPrivateKey(KeyA().rsa.get(), &der);
  ASSERT_GT(der_len, 0);
  std::vector<mrv::UniquePtr<RSA>> kept;
  for (int i = 0; i < 4000; ++i) {
    const unsigned char *p = der;
    kept.emplace_back(d2i_RSAPrivateKey(nullptr, &p, der_len));
    ASSERT_TRUE(kept.back()) << "decode " << i;
  }
  OPENSSL_clear_free(der, static_cast<size_t>(der_len));
  EXPECT_EQ(0, CRYPTO_secure_malloc_initialized());
  ASSERT_EQ(MRV_OK, morvane_cache_config(-1, 0, -1));
}

// A kept key, used with its Montgomery contexts and blinding, leaves none of
// its private numbers in any block OpenSSL frees, when the cache drops it or
// when a call's own copy goes.
TEST(KeyMemory, KeysAreFreedWithTheirPrivateNumbersCleared) {
  if (!hooked) {
    EXPECT_TRUE(PassesInHookedChild());
    return;
  }
  const Bytes sealed = KeyA().Sealed();
  secrets = PrivateNumberPieces(KeyA().rsa.get());
  const Bytes data = mrv::test::ToBytes("data to sign");
  const Bytes cipher =
      mrv::test::RsaPeer(RSA_public_encrypt, data, KeyA().rsa.get());
  OutArea out;
  searching = true;
  for (const int entries : {0, 8}) {
    SCOPED_TRACE(entries);
    ASSERT_EQ(MRV_OK, morvane_cache_config(-1, entries, 300));
    for (int i = 0; i < 3; ++i) {
      ASSERT_EQ(MRV_OK, sign(data.data(), Len(data), sealed.data(), Len(sealed),
                             kPassword, out.data(), &out.len));
      ASSERT_EQ(MRV_OK, privateDecryptPwd(cipher.data(), Len(cipher),
                                          sealed.data(), Len(sealed), kPassword,
                                          out.data(), &out.len));
    }
    ASSERT_EQ(MRV_OK, morvane_cache_config(-1, 0, -1));  // drops the key
  }
  searching = false;
  EXPECT_EQ(0, secrets_found.load());
}

// The search finds a private number left in a block OpenSSL frees, stored
// in this host's byte order or in the other one.
TEST(KeyMemory, SearchFindsANumberPlantedInEitherByteOrder) {
  if (!hooked) {
    EXPECT_TRUE(PassesInHookedChild());
    return;
  }
  const RSA *rsa = KeyA().rsa.get();
  secrets = PrivateNumberPieces(rsa);
  for (const bool swapped : {false, true}) {
    SCOPED_TRACE(swapped ? "the other byte order" : "this host's byte order");
    for (const BIGNUM *bn : {RSA_get0_d(rsa), RSA_get0_q(rsa)}) {
      const Bytes words = mrv::test::WordsAsStored(bn, swapped);
      secrets_found = 0;
      searching = true;
      // At an odd place in the block, as a copy need not be aligned.
      auto *block =
          static_cast<unsigned char *>(OPENSSL_malloc(words.size() + 3));
      ASSERT_NE(nullptr, block);
      std::memcpy(block + 3, words.data(), words.size());
      OPENSSL_free(block);
      searching = false;
      EXPECT_GE(secrets_found.load(), 1);
    }
  }
  secrets_found = 0;
}

// Regression: a call whose decode of the unsealed key failed for lack of
// memory reported -6 ("wrong password?"). Each allocation of OpenSSL's
// during sign fails once; none of those runs may blame the key.
TEST(Regression, UnsealingOutOfMemoryIsNoWrongPassword) {
  if (!hooked) {
    EXPECT_TRUE(PassesInHookedChild());
    return;
  }
  const Bytes sealed = KeyA().Sealed();
  const Bytes data = mrv::test::ToBytes("data to sign");
  OutArea out;
  ASSERT_EQ(MRV_OK, sign(data.data(), Len(data), sealed.data(), Len(sealed),
                         kPassword, out.data(), &out.len));
  int out_of_memory = 0;
  for (long n = 1; n < 100000; ++n) {
    allocations = 0;
    failed = false;
    fail_at = n;
    const int code = sign(data.data(), Len(data), sealed.data(), Len(sealed),
                          kPassword, out.data(), &out.len);
    fail_at = 0;
    ERR_clear_error();
    if (!failed) {
      EXPECT_EQ(MRV_OK, code);
      break;
    }
    EXPECT_NE(MRV_ERR_PRIVKEY_DECODE, code) << "allocation " << n;
    if (code == MRV_ERR_ALLOC) ++out_of_memory;
  }
  EXPECT_GT(out_of_memory, 0);
}

}  // namespace
