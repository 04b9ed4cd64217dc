// The sealed-key cache.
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
#include "cache/key_cache.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <openssl/rand.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string_view>
#include <utility>
#include <vector>

#include "cache/fork_guard.h"
#include "cache/lru.h"
#include "morvane_api.h"

namespace mrv {
namespace {

using Clock = std::chrono::steady_clock;

// One sealed key and password: copies of the unsealed key, each made by a
// call of its own, so that as many calls as there are copies use the key at
// once; the time the entry goes.
struct Entry {
  std::vector<UniquePtr<RSA>> copies;
  Clock::time_point expires;
};

// Copies kept of one key at most.
constexpr size_t kCopiesPerKey = 8;

constexpr size_t kTagLength = 32;
constexpr size_t kHashKeyLength = 32;

// Restores OpenSSL's error queue on leaving: nothing the cache does shows
// in it.
class ErrorMark {
 public:
  ErrorMark() { ERR_set_mark(); }
  ~ErrorMark() { ERR_pop_to_mark(); }
  ErrorMark(const ErrorMark &) = delete;
  ErrorMark &operator=(const ErrorMark &) = delete;
};

class KeyCache {
 public:
  KeyCache() : lru_(0, 0) { HoldAcrossFork(&mu_, nullptr); }

  bool on() const { return entries_.load(std::memory_order_acquire) > 0; }

  int Configure(int entries, int ttl_seconds) {
    std::vector<Entry> gone;
    std::lock_guard<std::mutex> lock(mu_);
    entries_.store(0, std::memory_order_release);
    lru_.Clear(&gone);
    lru_.SetLimits(0, 0, &gone);
    ttl_seconds_ = ttl_seconds;
    // Keys taken or unsealed under an earlier configuration are not put back.
    ++generation_;
    if (entries == 0) return MRV_OK;
    ErrorMark mark;
    if (!SetUpHashKey()) return MRV_ERR_ALLOC;
    if (!exit_wipe_registered_) {
      if (std::atexit(WipeAtExit) != 0) return MRV_ERR_ALLOC;
      exit_wipe_registered_ = true;
    }
    lru_.SetLimits(static_cast<size_t>(entries), static_cast<size_t>(entries),
                   &gone);
    pid_ = getpid();
    entries_.store(entries, std::memory_order_release);
    return MRV_OK;
  }

  int Entries() const { return entries_.load(std::memory_order_acquire); }
  int Ttl() {
    std::lock_guard<std::mutex> lock(mu_);
    return ttl_seconds_;
  }
  size_t Size() {
    std::lock_guard<std::mutex> lock(mu_);
    return lru_.size();
  }

  // HMAC-SHA256 of the sealed length (8 bytes, big-endian), the sealed
  // bytes and the password's bytes.
  bool Hash(const unsigned char *sealed, size_t len, const char *password,
            unsigned char *tag) {
    const EVP_MAC_CTX *keyed = keyed_.load(std::memory_order_acquire);
    if (keyed == nullptr) return false;
    ErrorMark mark;
    UniquePtr<EVP_MAC_CTX> ctx(EVP_MAC_CTX_dup(keyed));
    if (!ctx) return false;
    unsigned char prefix[8];
    for (int i = 0; i < 8; ++i) {
      prefix[i] = static_cast<unsigned char>(static_cast<uint64_t>(len) >>
                                             (56 - 8 * i));
    }
    size_t produced = 0;
    return EVP_MAC_update(ctx.get(), prefix, sizeof prefix) == 1 &&
           EVP_MAC_update(ctx.get(), sealed, len) == 1 &&
           EVP_MAC_update(ctx.get(),
                          reinterpret_cast<const unsigned char *>(password),
                          std::strlen(password)) == 1 &&
           EVP_MAC_final(ctx.get(), tag, &produced, kTagLength) == 1 &&
           produced == kTagLength;
  }

  // Takes a copy of the key of this tag out of the cache, with the
  // configuration it was kept under.
  bool Take(const unsigned char *tag, UniquePtr<RSA> *rsa,
            Clock::time_point *expires, uint64_t *generation) {
    std::vector<Entry> gone;
    std::lock_guard<std::mutex> lock(mu_);
    if (!on()) return false;
    Tidy(&gone);
    Entry *entry = lru_.Find(Key(tag));
    if (entry == nullptr || entry->copies.empty()) return false;
    *rsa = std::move(entry->copies.back());
    entry->copies.pop_back();
    *expires = entry->expires;
    *generation = generation_;
    // The call carries the time; putting the key back makes the entry anew.
    if (entry->copies.empty()) lru_.Erase(Key(tag), &gone);
    return true;
  }

  // Readies a key this call unsealed for the cache: it keeps its blinding
  // and the Montgomery contexts of its primes, as OpenSSL makes them at its
  // first private-key operation (RSA_FLAG_CACHE_PRIVATE), so that a hit
  // runs as fast as a key used twice. False when the cache is off;
  // otherwise *expires is when it is to go, under the configuration
  // *generation.
  bool Ready(RSA *rsa, Clock::time_point *expires, uint64_t *generation) {
    std::lock_guard<std::mutex> lock(mu_);
    if (!on()) return false;
    RSA_set_flags(rsa, RSA_FLAG_CACHE_PRIVATE);
    *expires = Clock::now() + std::chrono::seconds(ttl_seconds_);
    *generation = generation_;
    return true;
  }

  // Keeps the key of a call that succeeded, unless it has expired, the
  // cache went off, was configured anew since the key was taken or
  // unsealed (its time was that of the old configuration), a child of a
  // fork holds it, or its entry has all the copies it may have. A key not
  // kept is freed with RSA_free, which clears its private numbers and the
  // Montgomery contexts of its primes.
  void Put(const unsigned char *tag, UniquePtr<RSA> rsa,
           Clock::time_point expires, uint64_t generation) {
    std::vector<Entry> gone;
    std::lock_guard<std::mutex> lock(mu_);
    if (!on() || generation != generation_ || getpid() != pid_ ||
        expires <= Clock::now()) {
      return;
    }
    try {
      if (Entry *entry = lru_.Find(Key(tag))) {
        if (entry->copies.size() < kCopiesPerKey) {
          entry->copies.push_back(std::move(rsa));
        }
        return;
      }
      Entry entry;
      entry.copies.push_back(std::move(rsa));
      entry.expires = expires;
      gone.reserve(2);
      lru_.Put(Key(tag), std::move(entry), 1, &gone);
    } catch (const std::bad_alloc &) {
    }
  }

 private:
  static std::string_view Key(const unsigned char *tag) {
    return std::string_view(reinterpret_cast<const char *>(tag), kTagLength);
  }

  static void WipeAtExit();

  // With mu_ held: a forked child drops what it inherited, and expired
  // entries go.
  void Tidy(std::vector<Entry> *gone) {
    const pid_t pid = getpid();
    if (pid != pid_) {
      lru_.Clear(gone);
      pid_ = pid;
      return;
    }
    const Clock::time_point now = Clock::now();
    lru_.DropIf([now](const Entry &e) { return e.expires <= now; }, gone);
  }

  bool SetUpHashKey() {
    if (keyed_.load(std::memory_order_acquire) != nullptr) return true;
    unsigned char key[kHashKeyLength];
    ScopedCleanse wipe(key, sizeof key);
    if (RAND_priv_bytes(key, sizeof key) != 1) return false;
    UniquePtr<EVP_MAC> mac(EVP_MAC_fetch(nullptr, "HMAC", nullptr));
    if (!mac) return false;
    UniquePtr<EVP_MAC_CTX> ctx(EVP_MAC_CTX_new(mac.get()));
    if (!ctx) return false;
    char digest[] = "SHA256";
    const OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
        OSSL_PARAM_construct_end()};
    if (EVP_MAC_init(ctx.get(), key, sizeof key, params) != 1) return false;
    // Kept for the life of the process: lookups duplicate it without the
    // lock.
    keyed_.store(ctx.release(), std::memory_order_release);
    return true;
  }

  std::mutex mu_;
  Lru<Entry> lru_;
  std::atomic<int> entries_{0};
  int ttl_seconds_ = kKeyCacheDefaultTtl;
  pid_t pid_ = 0;
  uint64_t generation_ = 0;  // counts the configurations
  bool exit_wipe_registered_ = false;
  std::atomic<EVP_MAC_CTX *> keyed_{nullptr};
};

// Made on first use and never destroyed (see WipeAtExit).
KeyCache &Cache() {
  static KeyCache *cache = new KeyCache();
  return *cache;
}

// Registered when the cache is first turned on, so after OpenSSL's own
// exit handler: it runs before OpenSSL is cleaned up, and when the library
// is unloaded.
void KeyCache::WipeAtExit() {
  try {
    Cache().Configure(0, kKeyCacheDefaultTtl);
  } catch (...) {
  }
}

// What `f` returns, or `fallback` when the cache cannot be made or locked.
template <typename T, typename F>
T OrElse(T fallback, F f) {
  try {
    return f();
  } catch (...) {
    return fallback;
  }
}

}  // namespace

int ConfigureKeyCache(int entries, int ttl_seconds) {
  return OrElse(MRV_ERR_ALLOC,
                [&] { return Cache().Configure(entries, ttl_seconds); });
}

int KeyCacheEntries() {
  return OrElse(0, [] { return Cache().Entries(); });
}

int KeyCacheTtl() {
  return OrElse(kKeyCacheDefaultTtl, [] { return Cache().Ttl(); });
}

size_t KeyCacheSize() {
  return OrElse(size_t{0}, [] { return Cache().Size(); });
}

KeyCacheLookup::KeyCacheLookup(const unsigned char *sealed, int len,
                               const char *password) {
  if (sealed == nullptr || len <= 0 || password == nullptr) return;
  try {
    KeyCache &cache = Cache();
    if (!cache.on()) return;
    hashed_ = cache.Hash(sealed, static_cast<size_t>(len), password, tag_);
  } catch (...) {
    hashed_ = false;
  }
}

KeyCacheLookup::~KeyCacheLookup() { OPENSSL_cleanse(tag_, sizeof tag_); }

void KeyCacheLookup::Hold(RSA *rsa, Clock::time_point expires,
                          uint64_t generation) {
  held_.reset();
  if (RSA_up_ref(rsa) != 1) return;
  held_.reset(rsa);
  expires_ = expires;
  generation_ = generation;
}

bool KeyCacheLookup::Find(UniquePtr<RSA> *rsa) {
  if (!hashed_) return false;
  try {
    Clock::time_point expires;
    uint64_t generation = 0;
    if (!Cache().Take(tag_, rsa, &expires, &generation)) return false;
    Hold(rsa->get(), expires, generation);
    return true;
  } catch (...) {
    return false;
  }
}

void KeyCacheLookup::Keep(RSA *rsa) {
  if (!hashed_ || rsa == nullptr) return;
  try {
    Clock::time_point expires;
    uint64_t generation = 0;
    if (Cache().Ready(rsa, &expires, &generation)) {
      Hold(rsa, expires, generation);
    }
  } catch (...) {
  }
}

int KeyCacheLookup::KeepIf(int code) {
  if (code != MRV_OK || !held_) return code;
  try {
    Cache().Put(tag_, std::move(held_), expires_, generation_);
  } catch (...) {
  }
  held_.reset();
  return code;
}

}  // namespace mrv
