// Word arithmetic on big-endian byte strings: byte 0 is the most significant,
// arithmetic is modulo 2^(8 len). The bodies live in mpi_word.h, which the
// CEA cipher shares.
#include "morvane_api.h"
#include "mpi/mpi_word.h"

extern "C" {

void MPIAdd(const unsigned char *a, const unsigned char *b, unsigned char *out,
            int len) {
  mrv::mpi::Add(a, b, out, len);
}

void MPISub(const unsigned char *a, const unsigned char *b, unsigned char *out,
            int len) {
  mrv::mpi::Sub(a, b, out, len);
}

// Always 8 bytes, as two 4-byte halves, the first half first; len is not
// read. out may be a or b.
void MPIXor(const unsigned char *a, const unsigned char *b, unsigned char *out,
            int /*len*/) {
  for (int half = 0; half < 8; half += 4) {
    for (int i = half; i < half + 4; ++i) {
      out[i] = static_cast<unsigned char>(a[i] ^ b[i]);
    }
  }
}

void MPILShift(const unsigned char *src, unsigned char *dst, int count,
               int len) {
  mrv::mpi::LShift(src, dst, count, len);
}

// Left rotation by 8 len - (count rem 8 len), rem truncating towards zero;
// for len 8 that is the rotation right by count mod 64. The arithmetic runs
// in 64 bits so that no length overflows it, and only the low six bits of
// the derived count matter to the rotation.
void MPIRShift(const unsigned char *src, unsigned char *dst, int count,
               int len) {
  if (len <= 0) return;
  const long long m = 8LL * len;
  const long long left = m - (static_cast<long long>(count) % m);
  mrv::mpi::LShift(src, dst, static_cast<int>(left & 63), len);
}

void MPICopy(const unsigned char *src, unsigned char *dst, int len) {
  mrv::mpi::Copy(src, dst, len);
}

}  // extern "C"
