// The certificate cache. Certificates that decoded are kept, by their exact
// DER bytes, with the RSA key taken out of them, so a certificate seen before
// skips the decoder (OpenSSL 3's provider decoders: the time and allocations
// it saves are in docs/benchmarks.md) and the set-up of its Montgomery
// context. Public data only; on by default.
//
// Only successes are kept: a certificate that fails to decode, or whose key
// is no RSA key, runs the whole path every time. A hit hands out the very
// objects the uncached path would have made (new references to them), so
// every result, code, output and rv stays what it is without the cache.
//
// Bounded in entries and in accounted bytes, least recently used first;
// process-wide, safe with threads (a mutex of its own), inherited by a
// forked child (public data, kept consistent over fork).
#include "cache/cert_cache.h"

#include <openssl/err.h>
#include <openssl/x509.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <string_view>
#include <utility>
#include <vector>

#include "cache/fork_guard.h"
#include "cache/lru.h"

namespace mrv {
namespace {

struct Parts {
  UniquePtr<X509> x509;
  UniquePtr<RSA> rsa;  // null: not taken out yet (getCertID kept it)
};

// What an entry accounts for: its copy of the bytes and the decoded
// certificate with its key and Montgomery context, as the heap holds them
// (allocations counted with their chunk headers, OpenSSL 3.0 and 3.5). The
// certificate's encodings are kept several times over (the signed part for
// the signature, each name's DER and canonical form) and the key twice:
// 6 to 10 times the DER size for an ordinary certificate, the RSA key of
// 1024 to 4096 bits and the map's own nodes included. Each name entry and
// extension is moreover an object of its own, 80 to 170 bytes whatever its
// DER size: a certificate of 5,300 one-byte name entries decodes to 12 times
// its size, of distinct objects to 20 times. The counts are cheap to take,
// and a cost per entry and extension of 256 bytes covers them.
size_t Cost(size_t len, const X509 *x509) {
  const int parts = X509_NAME_entry_count(X509_get_subject_name(x509)) +
                    X509_NAME_entry_count(X509_get_issuer_name(x509)) +
                    X509_get_ext_count(x509);
  return 5 * len + 2560 + 256 * static_cast<size_t>(parts > 0 ? parts : 0);
}

// The count of entries set by MORVANE_CERT_CACHE, or the default.
int EntriesFromEnvironment() {
  const char *text = std::getenv("MORVANE_CERT_CACHE");
  if (text == nullptr || *text == '\0') return kCertCacheDefaultEntries;
  char *end = nullptr;
  errno = 0;
  const long n = std::strtol(text, &end, 10);
  if (errno != 0 || *end != '\0' || n < 0) return kCertCacheDefaultEntries;
  return n > kCertCacheMaxEntries ? kCertCacheMaxEntries : static_cast<int>(n);
}

class CertCache {
 public:
  CertCache()
      : lru_(static_cast<size_t>(EntriesFromEnvironment()),
             kCertCacheMaxBytes) {
    HoldAcrossFork(&mu_, nullptr);
  }

  bool Find(std::string_view der, UniquePtr<X509> *x509, UniquePtr<RSA> *rsa) {
    std::lock_guard<std::mutex> lock(mu_);
    Parts *parts = lru_.Find(der);
    if (parts == nullptr) return false;
    if (rsa != nullptr) {
      if (!parts->rsa || RSA_up_ref(parts->rsa.get()) != 1) return false;
      rsa->reset(parts->rsa.get());
    }
    if (x509 != nullptr) {
      if (X509_up_ref(parts->x509.get()) != 1) return false;
      x509->reset(parts->x509.get());
    }
    return true;
  }

  void Keep(std::string_view der, X509 *x509, RSA *rsa) {
    if (der.size() > kCertCacheLargestCertificate) return;
    std::vector<Parts> gone;
    {
      std::lock_guard<std::mutex> lock(mu_);
      if (lru_.max_entries() == 0) return;
      // An entry that already has the key stays as it is.
      if (Parts *parts = lru_.Find(der)) {
        if (parts->rsa || rsa == nullptr) return;
      }
      Parts parts;
      if (X509_up_ref(x509) != 1) return;
      parts.x509.reset(x509);
      if (rsa != nullptr) {
        if (RSA_up_ref(rsa) != 1) return;
        parts.rsa.reset(rsa);
      }
      try {
        gone.reserve(2);
        lru_.Put(der, std::move(parts), Cost(der.size(), x509), &gone);
      } catch (const std::bad_alloc &) {
        // Kept nothing; the references go with `parts` or `gone`.
      }
    }
    // `gone` releases the evicted entries here, outside the lock.
  }

  void SetEntries(int entries) {
    std::vector<Parts> gone;
    std::lock_guard<std::mutex> lock(mu_);
    lru_.Clear(&gone);
    lru_.SetLimits(static_cast<size_t>(entries), kCertCacheMaxBytes, &gone);
  }

  int Entries() {
    std::lock_guard<std::mutex> lock(mu_);
    return static_cast<int>(lru_.max_entries());
  }

  size_t Size() {
    std::lock_guard<std::mutex> lock(mu_);
    return lru_.size();
  }

  size_t Bytes() {
    std::lock_guard<std::mutex> lock(mu_);
    return lru_.bytes();
  }

 private:
  std::mutex mu_;
  Lru<Parts> lru_;
};

// Made on first use and never destroyed: entries may be in use by other
// threads while the process exits, and OpenSSL may be gone by then.
CertCache &Cache() {
  static CertCache *cache = new CertCache();
  return *cache;
}

std::string_view Bytes(const unsigned char *der, int len) {
  return std::string_view(reinterpret_cast<const char *>(der),
                          static_cast<size_t>(len));
}

}  // namespace

// A cache that cannot be made, or a lock that cannot be taken, finds and
// keeps nothing: the caller then runs its whole path.
bool FindCertificate(const unsigned char *der, int len, UniquePtr<X509> *x509) {
  if (der == nullptr || len <= 0) return false;
  try {
    return Cache().Find(Bytes(der, len), x509, nullptr);
  } catch (...) {
    return false;
  }
}

bool FindCertificateKey(const unsigned char *der, int len,
                        UniquePtr<RSA> *rsa) {
  if (der == nullptr || len <= 0) return false;
  try {
    return Cache().Find(Bytes(der, len), nullptr, rsa);
  } catch (...) {
    return false;
  }
}

void KeepCertificate(const unsigned char *der, int len, X509 *x509, RSA *rsa) {
  if (der == nullptr || len <= 0 || x509 == nullptr) return;
  try {
    Cache().Keep(Bytes(der, len), x509, rsa);
  } catch (...) {
  }
}

void SetCertificateCacheEntries(int entries) { Cache().SetEntries(entries); }

int CertificateCacheEntries() { return Cache().Entries(); }
size_t CertificateCacheSize() { return Cache().Size(); }
size_t CertificateCacheBytes() { return Cache().Bytes(); }

}  // namespace mrv
