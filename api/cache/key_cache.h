// Internal to libmorvane_api: the sealed-key cache, off unless asked for.
//
// An unsealed private key that outlives its call is a secret kept in the
// process, so the cache holds nothing until morvane_cache_config (or the
// PHP module's morvane.sealed_key_cache) gives it entries. Then:
//   - entries are found by an HMAC-SHA256, under a key drawn at random for
//     the process, of the sealed bytes and the password; the password and
//     the unsealed bytes are never stored;
//   - a kept key is an ordinary OpenSSL RSA object that keeps its blinding
//     and the Montgomery contexts of its primes (RSA_FLAG_CACHE_PRIVATE);
//     the library sets up no secure heap, so the host's own keys and
//     OpenSSL's other users are not bound by one. It is freed only with
//     RSA_free, which clears its private numbers and those Montgomery
//     contexts (the blinding values, random and independent of the key, are
//     freed without clearing). Kept keys are not locked against swap;
//   - a key taken out or unsealed under one configuration never goes back
//     under a later one (a new TTL, the cache turned off and on);
//   - a key lives at most the configured time after it was unsealed, and
//     is wiped when it expires, is evicted, is dropped by a new
//     configuration, at process exit (and so at module shutdown);
//   - a forked child finds none of its parent's entries (it wipes its copy
//     at its first lookup), and a child of a thread that held the cache's
//     lock does not inherit the lock held;
//   - only keys whose call succeeded are kept: a wrong password hashes to
//     an entry of its own that never exists, and runs the whole path as
//     without the cache;
//   - a call has its key to itself: a hit takes the key out of the cache,
//     and it goes back only when the call succeeds (calls that find the
//     key taken unseal their own copy, and up to eight copies are kept).
//     OpenSSL updates a key's blinding values in place at every private-key
//     operation; an operation that fails halfway (out of memory) can leave them
//     inconsistent, and such a key must not serve another call.
// Expiry is checked at every lookup and every configuration; the cache runs
// no timer, so an expired entry is wiped at the next call that uses a
// sealed key (or at the next configuration, or at exit).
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
