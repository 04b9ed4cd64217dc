// A plain 64-bit rendering of the CEA cipher and its buffer mode: native
// uint64_t words, big-endian loads and stores on any host, rotations: the
// reference cipher of the tests, benchmarks and fuzz targets. The
// benchmark measures the library's CEA_encrypt against it, and the CEA fuzz
// target uses it as a second opinion on every byte the library produces.
#ifndef MORVANE_TESTING_CEA64_H
#define MORVANE_TESTING_CEA64_H

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace cea64 {

inline uint64_t Rotl(uint64_t x, unsigned n) {
  n &= 63;
  return (x << n) | (x >> ((64 - n) & 63));
}
inline uint64_t Rotr(uint64_t x, unsigned n) {
  n &= 63;
  return (x >> n) | (x << ((64 - n) & 63));
}
// Big-endian on every host, whatever its own byte order (the compiler makes
// one load and a byte swap of it where that is the same).
inline uint64_t Load(const unsigned char *p) {
  uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v = (v << 8) | p[i];
  return v;
}
inline void Store(unsigned char *p, uint64_t v) {
  for (int i = 7; i >= 0; --i) {
    p[i] = static_cast<unsigned char>(v);
    v >>= 8;
  }
}

struct Schedule {
  uint64_t s[16];
};

// Keys of 1 to 128 bytes; false for any other length.
inline bool Expand(Schedule *ks, const unsigned char *key, int keylen) {
  if (keylen < 1 || keylen > 128) return false;
  unsigned char area[128] = {0};
  std::memcpy(area, key, static_cast<size_t>(keylen));
  uint64_t l[16];
  for (int k = 0; k < 16; ++k) l[k] = Load(area + 8 * k);
  const int c = (keylen + 7) / 8;
  uint64_t *s = ks->s;
  s[0] = 0xE8A946998A8221E0ull;
  for (int k = 1; k < 16; ++k) s[k] = Rotl(s[k - 1], static_cast<unsigned>(k));
  uint64_t a = 0, b = 0;
  for (int i = 0; i < 16; ++i) {
    a = s[i] = Rotl(s[i] + a + b, 5);
    const uint64_t x = a + b;
    const int j = i % c;
    b = l[j] = Rotl(l[j] + x, static_cast<unsigned>(x & 63));
  }
  return true;
}

inline void Forward(uint64_t &a, uint64_t &b, const uint64_t *s) {
  a += s[0];
  b += s[1];
  for (int i = 1; i <= 6; ++i) {
    a = Rotl(a ^ b, static_cast<unsigned>(b & 63)) + s[2 * i];
    b = Rotl(a ^ b, static_cast<unsigned>(a & 63)) + s[2 * i + 1];
  }
}

inline void Backward(uint64_t &a, uint64_t &b, const uint64_t *s) {
  for (int i = 6; i >= 1; --i) {
    b = Rotr(b - s[2 * i + 1], static_cast<unsigned>(a & 63)) ^ a;
    a = Rotr(a - s[2 * i], static_cast<unsigned>(b & 63)) ^ b;
  }
  a -= s[0];
  b -= s[1];
}

inline void EncryptBlock(const Schedule &ks, const unsigned char *in,
                         unsigned char *out) {
  const uint64_t *s = ks.s;
  uint64_t a = Load(in), b = Load(in + 8);
  Forward(a, b, s);
  a = Rotr(a, 1);
  b = Rotr(b, 1);
  const uint64_t top = (a ^ b) & (1ull << 63);  // exchange bit 63
  a ^= top;
  b ^= top;
  a ^= (a << 1) & (1ull << 62);  // bit 62 ^= bit 61
  a ^= s[14];
  b ^= s[15];
  Backward(a, b, s);
  Store(out + 8, b);
  Store(out, a);
}

inline void DecryptBlock(const Schedule &ks, const unsigned char *in,
                         unsigned char *out) {
  const uint64_t *s = ks.s;
  uint64_t a = Load(in), b = Load(in + 8);
  Forward(a, b, s);
  a ^= s[14];
  b ^= s[15];
  a = Rotl(a, 1);
  b = Rotl(b, 1);
  const uint64_t low = (a ^ b) & 1ull;  // exchange bit 0
  a ^= low;
  b ^= low;
  a ^= (a << 1) & (1ull << 63);  // bit 63 ^= bit 62
  Backward(a, b, s);
  Store(out + 8, b);
  Store(out, a);
}

// Whole blocks on their own, ciphertext stealing for a partial last block.
// Returns false (and writes nothing) for fewer than 16 bytes or a bad key.
inline bool Encrypt(const unsigned char *in, unsigned char *out, size_t len,
                    const unsigned char *key, int keylen) {
  Schedule ks;
  if (len < 16 || !Expand(&ks, key, keylen)) return false;
  const size_t n = len / 16, r = len % 16;
  for (size_t i = 0; i < n; ++i) EncryptBlock(ks, in + 16 * i, out + 16 * i);
  if (r == 0) return true;
  unsigned char w[16];
  std::memcpy(w, in + 16 * n, r);
  std::memcpy(w + r, out + 16 * (n - 1) + r, 16 - r);
  EncryptBlock(ks, w, out + 16 * (n - 1) + r);
  return true;
}

inline bool Decrypt(const unsigned char *in, unsigned char *out, size_t len,
                    const unsigned char *key, int keylen) {
  Schedule ks;
  if (len < 16 || !Expand(&ks, key, keylen)) return false;
  const size_t n = len / 16, r = len % 16;
  if (r == 0) {
    for (size_t i = 0; i < n; ++i) DecryptBlock(ks, in + 16 * i, out + 16 * i);
    return true;
  }
  for (size_t i = 0; i + 1 < n; ++i)
    DecryptBlock(ks, in + 16 * i, out + 16 * i);
  unsigned char t1[16], t2[16];
  DecryptBlock(ks, in + len - 16, t1);
  std::memcpy(t2, in + 16 * (n - 1), r);
  std::memcpy(t2 + r, t1 + r, 16 - r);
  std::memcpy(out + 16 * n, t1, r);
  DecryptBlock(ks, t2, out + 16 * (n - 1));
  return true;
}

}  // namespace cea64

#endif  // MORVANE_TESTING_CEA64_H
