// Thin helpers over libc and the diagnostic log with its hex dump.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "morvane_api.h"

extern "C" {

int __morvaneFileLogopen__ = 0;
const char *__pMorvaneFileLogName__ = "MRV_logfile";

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

// File mode (exactly 1) opens the log file for appending and closes it again
// for every message; a file that cannot be opened drops the message. Any other
// mode writes to standard output, unflushed.
void MRV_log(const char *format, ...) {
  va_list args;
  va_start(args, format);
  if (__morvaneFileLogopen__ != 1) {
    std::vprintf(format, args);
  } else if (__pMorvaneFileLogName__ != nullptr) {
    if (std::FILE *f = std::fopen(__pMorvaneFileLogName__, "a")) {
      std::vfprintf(f, format, args);
      std::fclose(f);
    }
  }
  va_end(args);
}

// Sixteen bytes a line; a short last line is filled with three spaces per
// missing byte, so that every line is 54 characters wide before its end.
void MRV_PrintBuf(const char *title, const unsigned char *buf,
                  unsigned int len) {
  if (title != nullptr) MRV_log("%s (%u bytes):\n", title, len);
  for (unsigned int i = 0; i < len; ++i) {
    MRV_log(" %02x", buf[i]);
    if (i % 16 == 15 || i == len - 1) {
      for (unsigned int fill = 0; fill < 15 - i % 16; ++fill) MRV_log("   ");
      MRV_log("      \n");
    }
  }
}

}  // extern "C"
