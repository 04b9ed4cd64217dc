// Request memory of the stand-in engine: every block is followed by guard
// bytes, checked when it is freed, and tracked while it is live, so that a
// call's leaks and writes past a block show in its record. A new block holds
// no zeros (as PHP's allocator promises none), so a byte the module never
// wrote shows when it frees the block as unwiped, whatever the heap held.
#include <cstdlib>
#include <cstring>
#include <new>

#include "engine53/internal.h"

namespace php53 {
namespace internal {
namespace {

constexpr size_t kGuard = 16;
constexpr unsigned char kGuardByte = 0xFD;
constexpr unsigned char kFreshByte = 0xCD;

}  // namespace

void *Emalloc(size_t size) {
  unsigned char *p = static_cast<unsigned char *>(std::malloc(size + kGuard));
  if (p == nullptr) {
    Fault(Printf("out of memory for %zu bytes", size));
    return nullptr;
  }
  std::memset(p, kFreshByte, size);
  std::memset(p + size, kGuardByte, kGuard);
  g.live[p] = size;
  return p;
}

void Efree(void *ptr) {
  auto it = g.live.find(ptr);
  if (it == g.live.end()) {
    Fault(Printf("efree of %p, which is not live request memory", ptr));
    return;
  }
  const unsigned char *p = static_cast<const unsigned char *>(ptr);
  for (size_t i = 0; i < kGuard; ++i) {
    if (p[it->second + i] != kGuardByte) {
      Fault(Printf("write past the end of a request block of %zu bytes",
                   it->second));
      break;
    }
  }
  g.live.erase(it);
  std::free(ptr);
}

bool IsLive(const void *ptr) {
  return g.live.count(const_cast<void *>(ptr)) != 0;
}

bool HoldsOnlyZeros(const void *ptr) {
  auto it = g.live.find(const_cast<void *>(ptr));
  if (it == g.live.end()) return false;
  const unsigned char *p = static_cast<const unsigned char *>(ptr);
  for (size_t i = 0; i < it->second; ++i) {
    if (p[i] != 0) return false;
  }
  return true;
}

HashTable *NewHashTable() {
  void *mem = Emalloc(sizeof(HashTable));
  if (mem == nullptr) return nullptr;
  HashTable *ht = new (mem) HashTable();
  g.tables.insert(ht);
  return ht;
}

void DestroyHashTable(HashTable *ht) {
  if (!IsLive(ht)) {
    Fault("an array whose table is not live request memory");
    return;
  }
  for (auto &e : ht->entries) DestroyZval(&e.second);
  g.tables.erase(ht);
  ht->~HashTable();
  Efree(ht);
}

void DestroyZval(zval *z) {
  switch (z->type) {
    case IS_STRING:
      Efree(z->value.str.val);
      break;
    case IS_ARRAY:
      DestroyHashTable(z->value.ht);
      break;
    default:
      break;
  }
}

void Collect(const zval &z, std::set<void *> *owned) {
  if (z.type == IS_STRING) {
    if (!IsLive(z.value.str.val)) {
      Fault("a string whose bytes are not request memory");
      return;
    }
    owned->insert(z.value.str.val);
  } else if (z.type == IS_ARRAY) {
    if (!IsLive(z.value.ht)) {
      Fault("an array whose table is not live request memory");
      return;
    }
    owned->insert(z.value.ht);
    for (const auto &e : z.value.ht->entries) Collect(e.second, owned);
  }
}

}  // namespace internal
}  // namespace php53
