// Internal to libmorvane_api: the bodies of the big-endian byte-string word
// operations. The exported MPI functions (mpi/mpi.cpp) are thin wrappers over
// these, and the CEA cipher (cea/cea.cpp) calls them directly so that its word
// operations inline. An 8-byte word, the cipher's unit, takes a fast path:
// it is loaded as one big-endian 64-bit integer, operated on and stored back.
// Every other length runs byte by byte, most significant byte first at
// index 0. The results are the same byte for byte either way.
#ifndef MORVANE_MPI_MPI_WORD_H
#define MORVANE_MPI_MPI_WORD_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "morvane_api.h"

// Word operations are a few instructions each; they are always inlined so
// that the cipher keeps its words in registers.
#define MRV_WORD_INLINE inline __attribute__((always_inline))

namespace mrv {
namespace mpi {

constexpr int kWordBytes = 8;

MRV_WORD_INLINE std::uint64_t LoadWord(const unsigned char *p) {
  std::uint64_t v;
  std::memcpy(&v, p, sizeof v);
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  v = __builtin_bswap64(v);
#endif
  return v;
}

MRV_WORD_INLINE void StoreWord(unsigned char *p, std::uint64_t v) {
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  v = __builtin_bswap64(v);
#endif
  std::memcpy(p, &v, sizeof v);
}

MRV_WORD_INLINE std::uint64_t RotateLeft(std::uint64_t v, unsigned n) {
  n &= 63;
  return (v << n) | (v >> ((64 - n) & 63));
}

// out = (a + b) mod 2^(8 len). out may be a or b. len <= 0 writes nothing.
MRV_WORD_INLINE void Add(const unsigned char *a, const unsigned char *b,
                         unsigned char *out, int len) {
  if (len == kWordBytes) {
    StoreWord(out, LoadWord(a) + LoadWord(b));
    return;
  }
  if (len <= 0) return;
  std::uint16_t carry = 0;
  for (int i = len - 1; i >= 0; --i) {
    carry = static_cast<std::uint16_t>(carry + a[i] + b[i]);
    out[i] = static_cast<unsigned char>(carry & 0xFF);
    carry = static_cast<std::uint16_t>(carry >> 8);
  }
}

// out = (a - b) mod 2^(8 len). out may be a or b. The running word holds
// 256 while nothing is borrowed and 255 after a borrow from the next byte.
// len <= 0 writes nothing.
MRV_WORD_INLINE void Sub(const unsigned char *a, const unsigned char *b,
                         unsigned char *out, int len) {
  if (len == kWordBytes) {
    StoreWord(out, LoadWord(a) - LoadWord(b));
    return;
  }
  if (len <= 0) return;
  std::uint16_t w = 256;
  for (int i = len - 1; i >= 0; --i) {
    w = static_cast<std::uint16_t>(a[i] + w - b[i]);
    out[i] = static_cast<unsigned char>(w & 0xFF);
    w = w >= 256 ? 256 : 255;
  }
}

// dst = the 8-byte word src rotated left by count mod 64 (a negative count
// too: -1 rotates by 63), written over len bytes; past 8 bytes the rotated
// word repeats. The result is complete before dst is written, so dst may be
// src. len <= 0 writes nothing.
MRV_WORD_INLINE void LShift(const unsigned char *src, unsigned char *dst,
                            int count, int len) {
  count &= 63;
  if (len == kWordBytes) {
    StoreWord(dst, RotateLeft(LoadWord(src), static_cast<unsigned>(count)));
    return;
  }
  if (len <= 0) return;
  unsigned char scratch[kWordBytes];
  int k = count / 8;  // the source byte that becomes byte 0
  const int s = count % 8;
  const int n = len < kWordBytes ? len : kWordBytes;
  for (int j = 0; j < n; ++j) {
    unsigned v = static_cast<unsigned>(src[k] << s) & 0xFF;
    if (s != 0) v |= static_cast<unsigned>(src[(k + 1) % 8] >> (8 - s));
    scratch[j] = static_cast<unsigned char>(v);
    k = (k + 1) % 8;
  }
  const std::size_t total = static_cast<std::size_t>(len);
  for (std::size_t off = 0; off < total; off += kWordBytes) {
    const std::size_t piece =
        total - off < kWordBytes ? total - off : kWordBytes;
    MRV_memcpy(dst + off, scratch, static_cast<unsigned int>(piece));
  }
}

// Copies len bytes from src to dst (source first); the areas must not
// overlap. len <= 0 copies nothing.
MRV_WORD_INLINE void Copy(const unsigned char *src, unsigned char *dst,
                          int len) {
  if (len <= 0) return;
  std::memcpy(dst, src, static_cast<std::size_t>(len));
}

}  // namespace mpi
}  // namespace mrv

#endif  // MORVANE_MPI_MPI_WORD_H
