// Thin helpers over libc.
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "morvane_api.h"

extern "C" {

void MRV_memset(void *dst, int value, unsigned int len) {
  if (len == 0) return;
  std::memset(dst, value, len);
}

void MRV_memcpy(void *dst, const void *src, unsigned int len) {
  if (len == 0) return;
  std::memcpy(dst, src, len);
}

void MRV_memmove(void *dst, const void *src, unsigned int len) {
  if (len == 0) return;
  std::memmove(dst, src, len);
}

int MRV_memcmp(const void *a, const void *b, unsigned int len) {
  if (len == 0) return 0;
  return std::memcmp(a, b, len);
}

// One byte more than asked for, all zero. The sum is taken in 32 bits; a
// length whose sum wraps to 0 would give a block too small for it, so it is
// refused.
void *MRV_malloc(unsigned int len) {
  const unsigned int total = len + 1u;
  if (total == 0) return nullptr;
  return std::calloc(total, 1);
}

void *MRV_realloc(void *ptr, unsigned int size) {
  if (ptr == nullptr) return MRV_malloc(size);
  void *grown = std::realloc(ptr, size == 0 ? 1 : size);
  if (grown == nullptr) std::free(ptr);
  return grown;
}

void MRV_free(void *ptr) { std::free(ptr); }

size_t MRV_strlen(const char *s) { return std::strlen(s); }

char *MRV_strcpy(char *dst, const char *src) { return std::strcpy(dst, src); }

int MRV_strcmp(const char *a, const char *b) { return std::strcmp(a, b); }

time_t MRV_time(time_t *t) { return std::time(t); }

}  // extern "C"
