// The cache units on their own (compiled into this test with their sources,
// so their internal interface can be reached): the bounded LRU map, the
// certificate cache and the sealed-key cache.
#include <gtest/gtest.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "cache/cert_cache.h"
#include "cache/key_cache.h"
#include "cache/lru.h"
#include "morvane_api.h"
#include "testing/heap_count.h"
#include "testing/pki.h"

namespace mrv {
namespace {

// ---- Lru --------------------------------------------------------------------

TEST(LruTest, DropsTheLeastRecentlyUsedAtTheEntryLimit) {
  Lru<int> lru(2, 100);
  std::vector<int> gone;
  lru.Put("a", 1, 1, &gone);
  lru.Put("b", 2, 1, &gone);
  ASSERT_NE(nullptr, lru.Find("a"));  // "b" is now the least recent
  lru.Put("c", 3, 1, &gone);
  EXPECT_EQ(std::vector<int>{2}, gone);
  EXPECT_EQ(nullptr, lru.Find("b"));
  EXPECT_EQ(1, *lru.Find("a"));
  EXPECT_EQ(3, *lru.Find("c"));
}

TEST(LruTest, KeepsWithinTheByteLimit) {
  Lru<int> lru(10, 10);
  std::vector<int> gone;
  lru.Put("a", 1, 4, &gone);
  lru.Put("b", 2, 4, &gone);
  lru.Put("c", 3, 4, &gone);  // 12 > 10: "a" goes
  EXPECT_EQ(std::vector<int>{1}, gone);
  EXPECT_EQ(8u, lru.bytes());
  lru.Put("d", 4, 11, &gone);  // larger than the whole limit: not kept
  EXPECT_EQ(nullptr, lru.Find("d"));
  EXPECT_EQ(2u, lru.size());
}

TEST(LruTest, ComparesTheKeyBytesInFull) {
  Lru<int> lru(10, 100);
  std::vector<int> gone;
  const std::string k1("x\0y", 3), k2("x\0z", 3);
  lru.Put(k1, 1, 1, &gone);
  EXPECT_EQ(nullptr, lru.Find(k2));
  EXPECT_EQ(nullptr, lru.Find("x"));
  lru.Put(k1, 5, 1, &gone);  // replaces
  EXPECT_EQ(std::vector<int>{1}, gone);
  EXPECT_EQ(5, *lru.Find(k1));
  EXPECT_EQ(1u, lru.size());
  lru.Erase(k2, &gone);
  EXPECT_EQ(1u, lru.size());
  lru.Erase(k1, &gone);
  EXPECT_EQ((std::vector<int>{1, 5}), gone);
  EXPECT_EQ(0u, lru.size());
}

TEST(LruTest, DropIfAndNewLimits) {
  Lru<int> lru(10, 100);
  std::vector<int> gone;
  for (int i = 0; i < 6; ++i) lru.Put(std::to_string(i), i, 1, &gone);
  lru.DropIf([](int v) { return v % 2 == 0; }, &gone);
  EXPECT_EQ((std::vector<int>{4, 2, 0}), gone);
  gone.clear();
  lru.SetLimits(1, 100, &gone);  // keeps the most recent: 5
  EXPECT_EQ((std::vector<int>{1, 3}), gone);
  EXPECT_EQ(5, *lru.Find("5"));
  lru.SetLimits(0, 100, &gone);
  EXPECT_EQ(0u, lru.size());
  lru.Put("n", 9, 1, &gone);
  EXPECT_EQ(0u, lru.size());
}

// ---- Fixtures ---------------------------------------------------------------

struct Pki {
  UniquePtr<RSA> rsa;
  std::vector<unsigned char> cert;    // self-signed, DER
  std::vector<unsigned char> sealed;  // CEA_encrypt of the PKCS#1 DER
};

const char kPassword[] = "units-password";

const Pki &TestPki() {
  static const Pki *pki = [] {
    auto *p = new Pki;
    UniquePtr<EVP_PKEY> pkey(EVP_RSA_gen(1024));
    p->rsa.reset(EVP_PKEY_get1_RSA(pkey.get()));
    UniquePtr<X509> x(X509_new());
    X509_set_version(x.get(), 2);
    X509_gmtime_adj(X509_getm_notBefore(x.get()), 0);
    X509_gmtime_adj(X509_getm_notAfter(x.get()), 3600);
    X509_NAME_add_entry_by_txt(
        X509_get_subject_name(x.get()), "CN", MBSTRING_ASC,
        reinterpret_cast<const unsigned char *>("Units"), -1, -1, 0);
    X509_set_issuer_name(x.get(), X509_get_subject_name(x.get()));
    X509_set_pubkey(x.get(), pkey.get());
    X509_sign(x.get(), pkey.get(), EVP_sha256());
    p->cert.resize(static_cast<size_t>(i2d_X509(x.get(), nullptr)));
    unsigned char *q = p->cert.data();
    i2d_X509(x.get(), &q);
    std::vector<unsigned char> der(
        static_cast<size_t>(i2d_RSAPrivateKey(p->rsa.get(), nullptr)));
    q = der.data();
    i2d_RSAPrivateKey(p->rsa.get(), &q);
    p->sealed.resize(der.size());
    CEA_encrypt(der.data(), p->sealed.data(), der.size(),
                reinterpret_cast<const unsigned char *>(kPassword),
                static_cast<int>(sizeof kPassword - 1));
    return p;
  }();
  return *pki;
}

UniquePtr<X509> Decode(const std::vector<unsigned char> &der) {
  const unsigned char *p = der.data();
  return UniquePtr<X509>(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
}

// The key a call unseals from the fixture's sealed bytes.
UniquePtr<RSA> Unseal(const Pki &pki) {
  std::vector<unsigned char> der(pki.sealed.size());
  CEA_decrypt(pki.sealed.data(), der.data(), der.size(),
              reinterpret_cast<const unsigned char *>(kPassword),
              static_cast<int>(sizeof kPassword - 1));
  const unsigned char *p = der.data();
  return UniquePtr<RSA>(
      d2i_RSAPrivateKey(nullptr, &p, static_cast<long>(der.size())));
}

// ---- Certificate cache ------------------------------------------------------

// The size at the first use comes from MORVANE_CERT_CACHE when it holds a
// count (CI runs the suites once with it set to 0), else the default. Each
// test runs in a process of its own under ctest, so this one makes the
// first use.
TEST(CertCacheSizeTest, ComesFromTheEnvironmentAtFirstUse) {
  const char *text = std::getenv("MORVANE_CERT_CACHE");
  const int want = text != nullptr && *text != '\0' ? std::atoi(text)
                                                    : kCertCacheDefaultEntries;
  EXPECT_EQ(want, CertificateCacheEntries());
}

class CertCacheTest : public ::testing::Test {
 protected:
  void SetUp() override { SetCertificateCacheEntries(4); }
  void TearDown() override {
    SetCertificateCacheEntries(kCertCacheDefaultEntries);
  }
};

TEST_F(CertCacheTest, HandsOutTheKeptObjectsForTheSameBytesOnly) {
  const auto &cert = TestPki().cert;
  const int len = static_cast<int>(cert.size());
  UniquePtr<X509> x509 = Decode(cert);
  ASSERT_TRUE(x509);
  UniquePtr<EVP_PKEY> pkey(X509_get_pubkey(x509.get()));
  UniquePtr<RSA> rsa(EVP_PKEY_get1_RSA(pkey.get()));
  KeepCertificate(cert.data(), len, x509.get(), rsa.get());

  UniquePtr<X509> found_x509;
  UniquePtr<RSA> found_rsa;
  ASSERT_TRUE(FindCertificate(cert.data(), len, &found_x509));
  ASSERT_TRUE(FindCertificateKey(cert.data(), len, &found_rsa));
  EXPECT_EQ(x509.get(), found_x509.get());
  EXPECT_EQ(rsa.get(), found_rsa.get());

  std::vector<unsigned char> other = cert;
  other.back() ^= 1;  // one bit of the signature
  EXPECT_FALSE(FindCertificate(other.data(), len, &found_x509));
  EXPECT_FALSE(FindCertificate(cert.data(), len - 1, &found_x509));
  // The references handed out outlive the entry.
  SetCertificateCacheEntries(4);
  EXPECT_EQ(0u, CertificateCacheSize());
  EXPECT_EQ(1, X509_get_version(found_x509.get()) >= 0);
}

TEST_F(CertCacheTest, AnEntryWithoutItsKeyGainsIt) {
  const auto &cert = TestPki().cert;
  const int len = static_cast<int>(cert.size());
  UniquePtr<X509> x509 = Decode(cert);
  KeepCertificate(cert.data(), len, x509.get(), nullptr);
  UniquePtr<RSA> rsa;
  EXPECT_FALSE(FindCertificateKey(cert.data(), len, &rsa));
  UniquePtr<EVP_PKEY> pkey(X509_get_pubkey(x509.get()));
  UniquePtr<RSA> key(EVP_PKEY_get1_RSA(pkey.get()));
  KeepCertificate(cert.data(), len, x509.get(), key.get());
  ASSERT_TRUE(FindCertificateKey(cert.data(), len, &rsa));
  EXPECT_EQ(key.get(), rsa.get());
  EXPECT_EQ(1u, CertificateCacheSize());
}

TEST_F(CertCacheTest, OffKeepsNothing) {
  SetCertificateCacheEntries(0);
  const auto &cert = TestPki().cert;
  UniquePtr<X509> x509 = Decode(cert);
  KeepCertificate(cert.data(), static_cast<int>(cert.size()), x509.get(),
                  nullptr);
  EXPECT_EQ(0u, CertificateCacheSize());
  UniquePtr<X509> found;
  EXPECT_FALSE(
      FindCertificate(cert.data(), static_cast<int>(cert.size()), &found));
}

// What an entry accounts for covers what the heap really holds for it: the
// copy of the bytes, the decoded certificate and its key with the key's
// Montgomery context, counted by the allocator in a child process. Names of
// thousands of one-byte entries decode to 12 times their size and more, far
// beyond a cost in proportion to the DER.
TEST_F(CertCacheTest, RegressionCostCoversTheDecodedCertificate) {
  struct Case {
    const char *name;
    std::vector<unsigned char> der;
  };
  const std::vector<Case> cases = {
      {"one CN", TestPki().cert},
      {"2048-bit key", test::Key2048().cert},
      {"5,300 CN entries", test::OneByteEntryCerts(5300, false, 1)[0]},
      {"5,300 distinct objects", test::OneByteEntryCerts(5300, true, 1)[0]},
  };
  test::ExpectInChild([&] {
    for (const Case &c : cases) {
      SCOPED_TRACE(c.name);
      ASSERT_LE(c.der.size(), kCertCacheLargestCertificate);
      const int len = static_cast<int>(c.der.size());
      // Everything OpenSSL sets up on first use is made before counting.
      const auto keep = [&] {
        UniquePtr<X509> x509 = Decode(c.der);
        ASSERT_TRUE(x509);
        UniquePtr<EVP_PKEY> pkey(X509_get_pubkey(x509.get()));
        UniquePtr<RSA> rsa(EVP_PKEY_get1_RSA(pkey.get()));
        ASSERT_TRUE(rsa);
        std::vector<unsigned char> out(
            static_cast<size_t>(RSA_size(rsa.get())));
        const unsigned char in[1] = {'x'};
        ASSERT_GT(
            RSA_public_encrypt(1, in, out.data(), rsa.get(), RSA_PKCS1_PADDING),
            0);
        KeepCertificate(c.der.data(), len, x509.get(), rsa.get());
      };
      keep();
      SetCertificateCacheEntries(4);
      const size_t before = test::HeapInUse();
      keep();
      ERR_clear_error();
      const size_t held = test::HeapInUse() - before;
      ASSERT_EQ(1u, CertificateCacheSize());
      EXPECT_LE(held, CertificateCacheBytes());
      EXPECT_LE(CertificateCacheBytes(), 3 * held) << "held " << held;
      SetCertificateCacheEntries(4);
    }
  });
}

// ---- Sealed-key cache -------------------------------------------------------

// One call that unseals `rsa` from the sealed bytes and password (no hit)
// and ends with `code`.
void CallThatUnseals(const std::vector<unsigned char> &sealed, int len,
                     const char *password, RSA *rsa, int code = MRV_OK) {
  KeyCacheLookup lookup(sealed.data(), len, password);
  UniquePtr<RSA> none;
  EXPECT_FALSE(lookup.Find(&none));
  lookup.Keep(rsa);
  EXPECT_EQ(code, lookup.KeepIf(code));
}

// One call that looks the key up and ends with `code`; the key it found.
UniquePtr<RSA> CallThatFinds(const std::vector<unsigned char> &sealed, int len,
                             const char *password, int code = MRV_OK) {
  KeyCacheLookup lookup(sealed.data(), len, password);
  UniquePtr<RSA> found;
  lookup.Find(&found);
  lookup.KeepIf(code);
  return found;
}

class KeyCacheTest : public ::testing::Test {
 protected:
  void TearDown() override { ConfigureKeyCache(0, kKeyCacheDefaultTtl); }

  const Pki &pki_ = TestPki();
  const std::vector<unsigned char> &sealed_ = pki_.sealed;
  const int len_ = static_cast<int>(pki_.sealed.size());
};

TEST_F(KeyCacheTest, OffByDefault) {
  EXPECT_EQ(0, KeyCacheEntries());
  UniquePtr<RSA> rsa = Unseal(pki_);
  CallThatUnseals(sealed_, len_, kPassword, rsa.get());
  EXPECT_FALSE(CallThatFinds(sealed_, len_, kPassword));
  EXPECT_EQ(0u, KeyCacheSize());
}

TEST_F(KeyCacheTest, FindsTheKeyForTheSameBytesAndPasswordOnly) {
  ASSERT_EQ(MRV_OK, ConfigureKeyCache(8, 300));
  UniquePtr<RSA> rsa = Unseal(pki_);
  ASSERT_TRUE(rsa);
  CallThatUnseals(sealed_, len_, kPassword, rsa.get());
  EXPECT_EQ(rsa.get(), CallThatFinds(sealed_, len_, kPassword).get());
  EXPECT_EQ(rsa.get(), CallThatFinds(sealed_, len_, kPassword).get());
  // The password's bytes, and where the sealed bytes end, are both hashed.
  EXPECT_FALSE(CallThatFinds(sealed_, len_, "units-passwore"));
  EXPECT_FALSE(CallThatFinds(sealed_, len_ - 1, kPassword));
  std::vector<unsigned char> longer(sealed_);
  longer.push_back('u');
  EXPECT_FALSE(CallThatFinds(longer, len_ + 1, "nits-password"));
}

// Regression: OpenSSL updates a key's blinding values in place; a call that
// failed halfway may leave them inconsistent, so its key is not reused.
TEST_F(KeyCacheTest, AFailedCallDropsItsKey) {
  ASSERT_EQ(MRV_OK, ConfigureKeyCache(8, 300));
  UniquePtr<RSA> rsa = Unseal(pki_);
  CallThatUnseals(sealed_, len_, kPassword, rsa.get(), MRV_ERR_PRIVATE_DECRYPT);
  EXPECT_EQ(0u, KeyCacheSize());
  CallThatUnseals(sealed_, len_, kPassword, rsa.get());
  EXPECT_TRUE(CallThatFinds(sealed_, len_, kPassword, MRV_ERR_PRIVATE_ENCRYPT));
  EXPECT_FALSE(CallThatFinds(sealed_, len_, kPassword));
  // A lookup that goes without KeepIf (an exception, an early return) keeps
  // nothing.
  UniquePtr<RSA> found;
  KeyCacheLookup(sealed_.data(), len_, kPassword).Keep(rsa.get());
  EXPECT_FALSE(KeyCacheLookup(sealed_.data(), len_, kPassword).Find(&found));
  EXPECT_EQ(0u, KeyCacheSize());
}

// A call has its key to itself; a call that finds it taken unseals its own
// copy, and both copies are kept.
TEST_F(KeyCacheTest, ACallHasItsKeyToItself) {
  ASSERT_EQ(MRV_OK, ConfigureKeyCache(8, 300));
  UniquePtr<RSA> rsa = Unseal(pki_);
  UniquePtr<RSA> other = Unseal(pki_);
  CallThatUnseals(sealed_, len_, kPassword, rsa.get());
  {
    KeyCacheLookup first(sealed_.data(), len_, kPassword);
    UniquePtr<RSA> taken;
    ASSERT_TRUE(first.Find(&taken));
    EXPECT_EQ(rsa.get(), taken.get());
    std::thread([&] {
      CallThatUnseals(sealed_, len_, kPassword, other.get());
    }).join();
    first.KeepIf(MRV_OK);
  }
  EXPECT_EQ(1u, KeyCacheSize());  // one entry, two copies
  UniquePtr<RSA> a, b;
  {
    // Two calls at once, in two threads.
    std::thread([&] {
      EXPECT_TRUE(KeyCacheLookup(sealed_.data(), len_, kPassword).Find(&a));
      std::thread([&] {
        EXPECT_TRUE(KeyCacheLookup(sealed_.data(), len_, kPassword).Find(&b));
        UniquePtr<RSA> none;
        EXPECT_FALSE(
            KeyCacheLookup(sealed_.data(), len_, kPassword).Find(&none));
      }).join();
    }).join();
  }
  EXPECT_NE(a.get(), b.get());
  EXPECT_TRUE(a.get() == rsa.get() || a.get() == other.get());
  EXPECT_TRUE(b.get() == rsa.get() || b.get() == other.get());
}

// A kept key is an ordinary RSA object that keeps the Montgomery contexts of
// its primes; the cache sets up no secure heap for the process.
TEST_F(KeyCacheTest, KeepsAnOrdinaryKeyWithItsMontgomeryContexts) {
  ASSERT_EQ(MRV_OK, ConfigureKeyCache(8, 300));
  EXPECT_EQ(0, CRYPTO_secure_malloc_initialized());
  {
    UniquePtr<RSA> rsa = Unseal(pki_);
    RSA_clear_flags(rsa.get(), RSA_FLAG_CACHE_PRIVATE);
    CallThatUnseals(sealed_, len_, kPassword, rsa.get());
    EXPECT_NE(0, RSA_test_flags(rsa.get(), RSA_FLAG_CACHE_PRIVATE));
  }
  EXPECT_EQ(1u, KeyCacheSize());
  ASSERT_EQ(MRV_OK, ConfigureKeyCache(8, 300));  // drops it
  EXPECT_EQ(0u, KeyCacheSize());
  EXPECT_EQ(0, CRYPTO_secure_malloc_initialized());
}

// Regression: a key a call had taken out, or had just unsealed, went back
// into the cache when the call succeeded after a new configuration (a
// shorter time, the cache turned off and on), and outlived it.
TEST_F(KeyCacheTest, AKeyInUseWhileReconfiguredOutlivesNoNewConfiguration) {
  ASSERT_EQ(MRV_OK, ConfigureKeyCache(8, kKeyCacheMaxTtl));
  UniquePtr<RSA> rsa = Unseal(pki_);
  CallThatUnseals(sealed_, len_, kPassword, rsa.get());
  ASSERT_EQ(1u, KeyCacheSize());
  {
    KeyCacheLookup taken(sealed_.data(), len_, kPassword);
    UniquePtr<RSA> found;
    ASSERT_TRUE(taken.Find(&found));
    ASSERT_EQ(MRV_OK, ConfigureKeyCache(8, 1));
    EXPECT_EQ(MRV_OK, taken.KeepIf(MRV_OK));
  }
  EXPECT_EQ(0u, KeyCacheSize());
  {
    KeyCacheLookup unsealed(sealed_.data(), len_, kPassword);
    unsealed.Keep(rsa.get());
    ASSERT_EQ(MRV_OK, ConfigureKeyCache(0, kKeyCacheMaxTtl));
    ASSERT_EQ(MRV_OK, ConfigureKeyCache(8, kKeyCacheMaxTtl));
    unsealed.KeepIf(MRV_OK);
  }
  EXPECT_EQ(0u, KeyCacheSize());
  // A call under the new configuration is kept as ever.
  CallThatUnseals(sealed_, len_, kPassword, rsa.get());
  EXPECT_EQ(1u, KeyCacheSize());
}

TEST_F(KeyCacheTest, AKeyLivesNoLongerThanItsTime) {
  ASSERT_EQ(MRV_OK, ConfigureKeyCache(8, 1));
  {
    UniquePtr<RSA> rsa = Unseal(pki_);
    CallThatUnseals(sealed_, len_, kPassword, rsa.get());
  }
  // A hit does not renew the time.
  ASSERT_TRUE(CallThatFinds(sealed_, len_, kPassword));
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  EXPECT_FALSE(CallThatFinds(sealed_, len_, kPassword));
  EXPECT_EQ(0u, KeyCacheSize());
}

TEST_F(KeyCacheTest, AForkedChildFindsNoneOfItsParentsKeys) {
  ASSERT_EQ(MRV_OK, ConfigureKeyCache(8, 300));
  UniquePtr<RSA> rsa = Unseal(pki_);
  CallThatUnseals(sealed_, len_, kPassword, rsa.get());
  ASSERT_EQ(1u, KeyCacheSize());
  const pid_t child = fork();
  ASSERT_NE(-1, child);
  if (child == 0) {
    const bool hit = static_cast<bool>(CallThatFinds(sealed_, len_, kPassword));
    // The child's own keys are cached again.
    UniquePtr<RSA> own = Unseal(pki_);
    {
      KeyCacheLookup lookup(sealed_.data(), len_, kPassword);
      lookup.Keep(own.get());
      lookup.KeepIf(MRV_OK);
    }
    const bool own_hit =
        CallThatFinds(sealed_, len_, kPassword).get() == own.get();
    _exit(!hit && own_hit ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(child, waitpid(child, &status, 0));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(rsa.get(), CallThatFinds(sealed_, len_, kPassword).get());
}

TEST_F(KeyCacheTest, EvictsTheLeastRecentlyUsedKey) {
  ASSERT_EQ(MRV_OK, ConfigureKeyCache(1, 300));
  UniquePtr<RSA> rsa = Unseal(pki_);
  CallThatUnseals(sealed_, len_, kPassword, rsa.get());
  CallThatUnseals(sealed_, len_, "another", rsa.get());
  EXPECT_FALSE(CallThatFinds(sealed_, len_, kPassword));
  EXPECT_TRUE(CallThatFinds(sealed_, len_, "another"));
  EXPECT_EQ(1u, KeyCacheSize());
}

}  // namespace
}  // namespace mrv
