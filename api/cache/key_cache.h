// Internal to libmorvane_api: the sealed-key cache, off unless asked for.
// What it keeps, how, and when it wipes: key_cache.cpp.
#ifndef MORVANE_CACHE_KEY_CACHE_H
#define MORVANE_CACHE_KEY_CACHE_H

#include <chrono>
#include <cstddef>
#include <cstdint>

#include "internal/ownership.h"
#include "morvane_api.h"

namespace mrv {

constexpr int kKeyCacheMaxEntries = MRV_KEY_CACHE_MAX_ENTRIES;
constexpr int kKeyCacheDefaultTtl = 300;
constexpr int kKeyCacheMaxTtl = MRV_KEY_CACHE_MAX_TTL;

// Gives the cache `entries` entries (0: off) of at most `ttl_seconds`
// (1..kKeyCacheMaxTtl when entries > 0). Every entry is wiped first.
// MRV_OK, or MRV_ERR_ALLOC when the hash key cannot be set up (the cache
// is then off). Arguments are the caller's to check.
int ConfigureKeyCache(int entries, int ttl_seconds);
int KeyCacheEntries();
int KeyCacheTtl();
size_t KeyCacheSize();

// The sealed-key cache's part in one call of a sealed-key operation, made by
// the operation itself: the unseal step looks the key up (Find) or marks the
// key it unsealed and checked (Keep), and the operation ends with
// KeepIf(its result), which puts that key (back) into the cache when the
// result is 0. A lookup that goes without a successful KeepIf drops its key.
// Nothing of it shows in OpenSSL's error queue.
class KeyCacheLookup {
 public:
  // Computes the entry's hash when the cache is on.
  KeyCacheLookup(const unsigned char *sealed, int len, const char *password);
  ~KeyCacheLookup();
  KeyCacheLookup(const KeyCacheLookup &) = delete;
  KeyCacheLookup &operator=(const KeyCacheLookup &) = delete;

  // Takes the key unsealed before from the same bytes and password out of
  // the cache for this call; false when there is none.
  bool Find(UniquePtr<RSA> *rsa);
  // Marks a key this call unsealed and checked, to be kept if the call
  // succeeds; nothing when the cache is off.
  void Keep(RSA *rsa);
  // The call's result code, passed through; the key found or marked is
  // kept when it is 0.
  int KeepIf(int code);

 private:
  void Hold(RSA *rsa, std::chrono::steady_clock::time_point expires,
            uint64_t generation);

  bool hashed_ = false;
  unsigned char tag_[32];
  UniquePtr<RSA> held_;  // the call's key, a reference of its own
  std::chrono::steady_clock::time_point expires_;
  uint64_t generation_ = 0;  // the cache's configuration it came under
};

}  // namespace mrv

#endif  // MORVANE_CACHE_KEY_CACHE_H
