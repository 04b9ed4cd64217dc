// CEA: a 128-bit block cipher over two 64-bit big-endian words A and B, with
// RC5-style data-dependent rotations, a key schedule of its own and a middle
// step between a forward half and its inverse. Every step below is part of
// the format of sealed keys and must stay exactly as it is.
//
// All word operations go through the MPI word bodies on 8-byte strings:
// additions with Add, subtractions with Sub, copies with Copy and every
// rotation with LShift, a right rotation by n as a left rotation by 64 - n
// (LShift takes its count mod 64, so n = 0 rotates by nothing). XOR is done
// directly, byte for byte.
#include <cstdint>

#include "internal/ownership.h"
#include "morvane_api.h"
#include "mpi/mpi_word.h"

namespace {

namespace mpi = mrv::mpi;
using Word = unsigned char[mpi::kWordBytes];
constexpr int kW = mpi::kWordBytes;
constexpr int kKeyWords = 16;

// The first subkey before mixing; the others are its rotations.
constexpr unsigned char kS0[kW] = {0xE8, 0xA9, 0x46, 0x99,
                                   0x8A, 0x82, 0x21, 0xE0};

// Hands v on unchanged through an empty statement that the compiler cannot
// see through. Left to themselves, compilers move the byte swaps of LoadWord
// and StoreWord past an XOR and keep the words byte-swapped in registers,
// which puts a swap into the dependency chain of every round; holding the
// XOR's operands as values keeps the words in value form throughout.
MRV_WORD_INLINE std::uint64_t AsValue(std::uint64_t v) {
  __asm__("" : "+r"(v));
  return v;
}

// out = a XOR b, done here directly rather than through the MPI operations.
// XOR acts on every byte alone, so one XOR of the two words gives exactly the
// byte-for-byte result; out may be a or b.
MRV_WORD_INLINE void Xor(const unsigned char *a, const unsigned char *b,
                         unsigned char *out) {
  mpi::StoreWord(out, AsValue(mpi::LoadWord(a)) ^ AsValue(mpi::LoadWord(b)));
}

// x mod 64 of a word: the low six bits of its last byte.
MRV_WORD_INLINE int Mod64(const unsigned char *x) {
  return static_cast<int>(mpi::LoadWord(x) & 63);
}

// ROTR(x, n) as ROTL(x, 64 - n).
MRV_WORD_INLINE void RotateRight(unsigned char *x, int n) {
  mpi::LShift(x, x, 64 - n, kW);
}

// The forward half: whitening with S[0], S[1], then six rounds
//   A = ROTL(A ^ B, B) + S[2i];  B = ROTL(A ^ B, A) + S[2i + 1].
MRV_WORD_INLINE void ForwardHalf(unsigned char *a, unsigned char *b,
                                 const CEAStatus *st) {
  mpi::Add(a, st->S[0], a, kW);
  mpi::Add(b, st->S[1], b, kW);
#pragma GCC unroll 6
  for (int i = 1; i <= 6; ++i) {
    Xor(a, b, a);
    mpi::LShift(a, a, Mod64(b), kW);
    mpi::Add(a, st->S[2 * i], a, kW);
    Xor(a, b, b);
    mpi::LShift(b, b, Mod64(a), kW);
    mpi::Add(b, st->S[2 * i + 1], b, kW);
  }
}

// The inverse of the forward half: rounds 6 down to 1, each undoing B first,
//   B = ROTR(B - S[2i + 1], A) ^ A;  A = ROTR(A - S[2i], B) ^ B,
// then the whitening taken off.
MRV_WORD_INLINE void BackwardHalf(unsigned char *a, unsigned char *b,
                                  const CEAStatus *st) {
#pragma GCC unroll 6
  for (int i = 6; i >= 1; --i) {
    mpi::Sub(b, st->S[2 * i + 1], b, kW);
    RotateRight(b, Mod64(a));
    Xor(b, a, b);
    mpi::Sub(a, st->S[2 * i], a, kW);
    RotateRight(a, Mod64(b));
    Xor(a, b, a);
  }
  mpi::Sub(a, st->S[0], a, kW);
  mpi::Sub(b, st->S[1], b, kW);
}

// Bits of a word: 0 is the lowest bit of byte 7, 63 the highest of byte 0.
constexpr std::uint64_t kBit63 = std::uint64_t{1} << 63;
constexpr std::uint64_t kBit62 = std::uint64_t{1} << 62;
constexpr std::uint64_t kBit0 = 1;

// Exchanges the bits of mask between the words x and y.
MRV_WORD_INLINE void SwapBits(unsigned char *x, unsigned char *y,
                              std::uint64_t mask) {
  const std::uint64_t vx = mpi::LoadWord(x), vy = mpi::LoadWord(y);
  const std::uint64_t diff = (vx ^ vy) & mask;
  mpi::StoreWord(x, vx ^ diff);
  mpi::StoreWord(y, vy ^ diff);
}

// Replaces bit `to` of x by bit `to` XOR bit `to` - 1.
MRV_WORD_INLINE void XorBitBelow(unsigned char *x, std::uint64_t to) {
  const std::uint64_t v = mpi::LoadWord(x);
  mpi::StoreWord(x, v ^ ((v << 1) & to));
}

// Encryption form: A, B rotated right by 1; bits 63 of A and B exchanged;
// bit 62 of A replaced by bit 62 XOR bit 61; A ^= S[14], B ^= S[15].
MRV_WORD_INLINE void MiddleEncrypt(unsigned char *a, unsigned char *b,
                                   const CEAStatus *st) {
  RotateRight(a, 1);
  RotateRight(b, 1);
  SwapBits(a, b, kBit63);
  XorBitBelow(a, kBit62);
  Xor(a, st->S[14], a);
  Xor(b, st->S[15], b);
}

// Decryption form, the inverse: A ^= S[14], B ^= S[15]; A, B rotated left by
// 1; bits 0 of A and B exchanged; bit 63 of A replaced by bit 63 XOR bit 62.
MRV_WORD_INLINE void MiddleDecrypt(unsigned char *a, unsigned char *b,
                                   const CEAStatus *st) {
  Xor(a, st->S[14], a);
  Xor(b, st->S[15], b);
  mpi::LShift(a, a, 1, kW);
  mpi::LShift(b, b, 1, kW);
  SwapBits(a, b, kBit0);
  XorBitBelow(a, kBit63);
}

// Reads the whole input block first and writes the output's bytes 8 to 15
// before its bytes 0 to 7, so in and out may be one area.
template <bool kEncrypt>
MRV_WORD_INLINE void Block(const unsigned char *in, unsigned char *out,
                           const CEAStatus *st) {
  Word a, b;
  mpi::Copy(in, a, kW);
  mpi::Copy(in + kW, b, kW);
  ForwardHalf(a, b, st);
  if (kEncrypt) {
    MiddleEncrypt(a, b, st);
  } else {
    MiddleDecrypt(a, b, st);
  }
  BackwardHalf(a, b, st);
  mpi::Copy(b, out + kW, kW);
  mpi::Copy(a, out, kW);
}

}  // namespace

extern "C" {

// Key schedule. Key byte 8k + m is byte m of key word L[k], the last key word
// filled up with zero bytes; S[k] starts as S[0] rotated left by k(k+1)/2,
// then sixteen steps, whatever the key length, mix subkey i with key word
// i mod c:
//   S[i] = ROTL(S[i] + A + B, 5);  A = S[i];  X = A + B;
//   L[j] = ROTL(L[j] + X, X);       B = L[j].
// The key words and the running words are wiped before returning.
int CEAInitStatus(CEAStatus *status, const unsigned char *key, int keylen) {
  if (keylen <= 0 || keylen > kKeyWords * kW) return CEA_ERR_KEY_LENGTH;

  struct {
    unsigned char L[kKeyWords][kW];  // the key area
    Word a, b, x;                    // running words
  } work;
  mrv::ScopedCleanse wipe(&work, sizeof work);
  auto &L = work.L;
  auto &a = work.a, &b = work.b, &x = work.x;

  const int c = (keylen + kW - 1) / kW;
  mpi::Copy(key, &L[0][0], keylen);
  MRV_memset(&L[0][0] + keylen, 0, static_cast<unsigned int>(c * kW - keylen));

  unsigned char(*S)[kW] = status->S;
  mpi::Copy(kS0, S[0], kW);
  for (int k = 1; k < kKeyWords; ++k) mpi::LShift(S[k - 1], S[k], k, kW);

  MRV_memset(a, 0, kW);
  MRV_memset(b, 0, kW);
  for (int i = 0; i < kKeyWords; ++i) {
    mpi::Add(S[i], a, S[i], kW);
    mpi::Add(S[i], b, S[i], kW);
    mpi::LShift(S[i], S[i], 5, kW);
    mpi::Copy(S[i], a, kW);
    mpi::Add(a, b, x, kW);
    const int j = i % c;
    mpi::Add(L[j], x, L[j], kW);
    mpi::LShift(L[j], L[j], Mod64(x), kW);
    mpi::Copy(L[j], b, kW);
  }
  return 0;
}

void CEAEncrypt(const unsigned char *in, unsigned char *out,
                const CEAStatus *status) {
  Block<true>(in, out, status);
}

void CEADecrypt(const unsigned char *in, unsigned char *out,
                const CEAStatus *status) {
  Block<false>(in, out, status);
}

// A schedule of its own for one block. The output is left untouched when the
// key is refused (CEA_ERR_SCHEDULE) or the direction is neither CEA_ENCRYPT
// nor CEA_DECRYPT (CEA_ERR_DIRECTION). The schedule is wiped on every path.
int CEACoder(const unsigned char *in, unsigned char *out,
             const unsigned char *key, int keylen, int direction) {
  CEAStatus status;
  mrv::ScopedCleanse wipe(&status, sizeof status);
  if (CEAInitStatus(&status, key, keylen) != 0) return CEA_ERR_SCHEDULE;
  if (direction == CEA_ENCRYPT) {
    Block<true>(in, out, &status);
  } else if (direction == CEA_DECRYPT) {
    Block<false>(in, out, &status);
  } else {
    return CEA_ERR_DIRECTION;
  }
  return 0;
}

}  // extern "C"
