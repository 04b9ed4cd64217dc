// morvane_cache_config: the sizes of the certificate cache and of the
// sealed-key cache.
#include "cache/cert_cache.h"
#include "cache/key_cache.h"
#include "morvane_api.h"

namespace {

// -1 passes whatever the range, since it means "leave this setting as it is"; both bounds are
// inclusive.
bool InRange(int value, int low, int high) {
  return value == -1 || (value >= low && value <= high);
}

}  // namespace

int morvane_cache_config(int cert_entries, int key_entries,
                         int key_ttl_seconds) {
  // All three values are checked before either cache is touched, so a bad argument changes
  // nothing.
  if (!InRange(cert_entries, 0, mrv::kCertCacheMaxEntries) ||
      !InRange(key_entries, 0, mrv::kKeyCacheMaxEntries) ||
      !InRange(key_ttl_seconds, 1, mrv::kKeyCacheMaxTtl)) {
    return MRV_ERR_ARGS;
  }
  try {
    if (cert_entries != -1) mrv::SetCertificateCacheEntries(cert_entries);
    // Configuring the key cache drops its kept keys even when the values stay the same, so a
    // certificate-only call must return here.
    if (key_entries == -1 && key_ttl_seconds == -1) return MRV_OK;
    return mrv::ConfigureKeyCache(
        key_entries != -1 ? key_entries : mrv::KeyCacheEntries(),
        key_ttl_seconds != -1 ? key_ttl_seconds : mrv::KeyCacheTtl());
  } catch (...) {
    return MRV_ERR_ALLOC;
  }
}
