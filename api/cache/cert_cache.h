// Internal to libmorvane_api: the certificate cache, of public data only,
// on by default. What it keeps and why: cert_cache.cpp.
#ifndef MORVANE_CACHE_CERT_CACHE_H
#define MORVANE_CACHE_CERT_CACHE_H

#include <cstddef>

#include "internal/ownership.h"
#include "morvane_api.h"

namespace mrv {

// Entries by default, when the MORVANE_CERT_CACHE environment variable
// (a count of entries, 0 turning the cache off) does not set another.
constexpr int kCertCacheDefaultEntries = 256;
constexpr int kCertCacheMaxEntries = MRV_CERT_CACHE_MAX_ENTRIES;
// Accounted bytes of all entries together (what they hold in the heap, each
// entry's cost an upper bound of it), and the largest certificate that is
// kept.
constexpr size_t kCertCacheMaxBytes = size_t{8} << 20;
constexpr size_t kCertCacheLargestCertificate = size_t{64} << 10;

// The decoded certificate of exactly these bytes, as a new reference;
// false when it is not cached.
bool FindCertificate(const unsigned char *der, int len, UniquePtr<X509> *x509);

// The RSA key of the certificate of exactly these bytes, as a new
// reference; false when it is not cached with its key.
bool FindCertificateKey(const unsigned char *der, int len, UniquePtr<RSA> *rsa);

// Keeps a certificate that decoded from these bytes, and its RSA key when
// the caller took it out (null otherwise). Never fails in a way the caller
// sees: without memory it keeps nothing, and it leaves OpenSSL's error
// queue as it found it.
void KeepCertificate(const unsigned char *der, int len, X509 *x509, RSA *rsa);

// Entries of the certificate cache (0: off); drops every entry. For
// morvane_cache_config.
void SetCertificateCacheEntries(int entries);
int CertificateCacheEntries();

// Counts, for tests and benchmarks.
size_t CertificateCacheSize();
size_t CertificateCacheBytes();

}  // namespace mrv

#endif  // MORVANE_CACHE_CERT_CACHE_H
