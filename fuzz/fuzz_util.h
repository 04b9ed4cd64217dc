// Shared pieces of the libFuzzer targets: a reader for the targets' input
// framing, and output areas of exactly the size a call may use, so that
// AddressSanitizer reports any byte written past what the operation promised.
#ifndef MORVANE_FUZZ_UTIL_H
#define MORVANE_FUZZ_UTIL_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "sizes/output_sizes.h"

namespace fz {

// Reads the framed fields of one fuzz input front to back. Past the end
// every field is empty or zero.
class Reader {
 public:
  Reader(const uint8_t *data, size_t size) : p_(data), n_(size) {}
  uint8_t Byte() {
    if (n_ == 0) return 0;
    --n_;
    return *p_++;
  }
  // Big-endian 16-bit length.
  size_t Len16() {
    const size_t hi = Byte();
    return (hi << 8) | Byte();
  }
  const uint8_t *Take(size_t want, size_t *got) {
    *got = want < n_ ? want : n_;
    const uint8_t *r = p_;
    p_ += *got;
    n_ -= *got;
    return r;
  }
  const uint8_t *Rest(size_t *got) { return Take(n_, got); }

 private:
  const uint8_t *p_;
  size_t n_;
};

// A heap copy of exactly n bytes (n may be 0): reads past it are reported.
class Area {
 public:
  explicit Area(size_t n) : p_(new unsigned char[n]), n_(n) {
    if (n) std::memset(p_.get(), 0xA5, n);
  }
  Area(const uint8_t *src, size_t n) : Area(n) {
    if (n) std::memcpy(p_.get(), src, n);
  }
  unsigned char *get() { return p_.get(); }
  const unsigned char *get() const { return p_.get(); }
  size_t size() const { return n_; }
  int isize() const { return static_cast<int>(n_); }

 private:
  std::unique_ptr<unsigned char[]> p_;
  size_t n_;
};

// A zero-terminated text copy of n bytes (bytes after an inner zero are
// still there, as PHP keeps them).
class Text {
 public:
  Text(const uint8_t *src, size_t n) : p_(new char[n + 1]) {
    if (n) std::memcpy(p_.get(), src, n);
    p_[n] = '\0';
  }
  const char *get() const { return p_.get(); }
  char *get() { return p_.get(); }

 private:
  std::unique_ptr<char[]> p_;
};

[[noreturn]] inline void Fail(const char *what, long a, long b) {
  std::fprintf(stderr, "fuzz check failed: %s (%ld, %ld)\n", what, a, b);
  std::abort();
}

inline void Expect(bool ok, const char *what, long a = 0, long b = 0) {
  if (!ok) Fail(what, a, b);
}

// Output sizes of the chunked RSA block format for n data bytes under a
// k-byte modulus: k bytes per started chunk of k - 11 (0 when no chunk fits
// the modulus), and the whole k-byte blocks of a ciphertext. Each must lie
// within the library's own output size for those inputs (key_len: the
// sealed key's or the certificate's length).
inline size_t ChunkedSize(int k, size_t n, size_t key_len) {
  size_t size = 0;
  if (k > 11) {
    const size_t m = static_cast<size_t>(k - 11);
    size = static_cast<size_t>(k) * ((n + m - 1) / m);
  }
  Expect(size <= mrv::ChunkedEncryptOutputSize(n, key_len),
         "chunked output within the library's size", static_cast<long>(size));
  return size;
}
inline size_t WholeBlocksSize(int k, size_t n) {
  const size_t size =
      k > 0 ? static_cast<size_t>(k) * (n / static_cast<size_t>(k)) : 0;
  Expect(size <= mrv::ChunkedDecryptOutputSize(n),
         "decrypted blocks within the library's size", static_cast<long>(size));
  return size;
}

}  // namespace fz

#endif  // MORVANE_FUZZ_UTIL_H
