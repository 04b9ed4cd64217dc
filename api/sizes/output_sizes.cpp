// How large each operation's output can be. Each function states why its
// bound holds, from what the operation's code does (rsa/, x509/, base64/,
// des/, cea/).
#include "sizes/output_sizes.h"

#include <stdint.h>

namespace mrv {
namespace {

constexpr size_t kMax = SIZE_MAX;

size_t SaturatingMul(size_t x, size_t y) {
  return y != 0 && x > kMax / y ? kMax : x * y;
}

size_t SaturatingAdd(size_t x, size_t y) { return x > kMax - y ? kMax : x + y; }

}  // namespace

// Both keys are encoded into the 1024-byte key area, which refuses a DER
// longer than 1023 bytes; CEA_encrypt keeps the length.
size_t GenRsaKeyOutputSize() { return kMaxSealedKeyLength; }

namespace {

// Octets of a DER length field for `content` bytes.
size_t DerLengthOctets(size_t content) {
  if (content < 128) return 1;
  size_t octets = 1;
  for (size_t v = content; v != 0; v >>= 8) ++octets;
  return octets;
}

// A DER element with a one-byte tag and `content` bytes of content.
size_t DerSize(size_t content) {
  return SaturatingAdd(1 + DerLengthOctets(content), content);
}

// Content bytes of a DER INTEGER holding a positive value of at least
// `bits` bits: floor(bits/8) + 1 (the value's bytes, with a zero byte in
// front when its top bit is set); at least 1.
size_t IntegerContent(long bits) {
  return bits <= 0 ? 1 : static_cast<size_t>(bits) / 8 + 1;
}

}  // namespace

// RSAPrivateKey ::= SEQUENCE { version, n, e, d, p, q, dP, dQ, qInv }, all
// INTEGERs. With b = bits and e = 65537 < 2^17:
//   version 0: 3 bytes; n has b bits; e: 5 bytes.
//   d: e*d = 1 + k*lcm(p-1, q-1) with k >= 1, and the lcm is at least
//     max(p, q) - 1 >= sqrt(n) - 1 >= 2^((b-1)/2) - 1, so d > 2^((b-1)/2 - 17)
//     and has at least floor((b-1)/2) - 16 bits.
//   p, q: their bit counts bp and bq add up to at least b (p*q = n).
//   dP = e^-1 mod (p-1): e*dP = 1 + k*(p-1) with k >= 1, so dP > p/2^17 and
//     has at least bp - 17 bits; dQ likewise bq - 17.
//     The four contents add up to at least sum(floor(x/8) + 1) over
//     x = bp, bq, bp - 17, bq - 17, and floor(x/8) >= (x - 7)/8, so to at
//     least ceil((2b - 62)/8) + 4; their headers take 2 bytes each or more.
//   qInv: at least 1 byte of content, 3 in all.
// Nothing here depends on how the primes were drawn, so no key of b bits
// has a shorter encoding.
size_t SmallestRsaPrivateDerSize(int bits) {
  const long b = bits;
  size_t content = DerSize(1) + DerSize(IntegerContent(b)) + DerSize(3);
  content = SaturatingAdd(content, DerSize(IntegerContent((b - 1) / 2 - 16)));
  const long x = 2 * b - 62;
  const size_t primes = (x > 0 ? static_cast<size_t>((x + 7) / 8) : 0) + 4;
  content = SaturatingAdd(content, primes + 4 * 2);
  content = SaturatingAdd(content, DerSize(1));
  return DerSize(content);
}

// sign writes one block of k bytes. The sealed key has the length of the
// private key's DER, which holds the modulus as one of its INTEGERs, so
// k < K.
size_t SignOutputSize(size_t key_len) { return key_len; }

// k*c bytes with m = k - 11 >= 1 (EncryptChunks refuses a smaller modulus)
// and c = ceil(n/m). m*c <= n + m - 1 and 11*c <= 11*n (as m >= 1, c <= n),
// so k*c = m*c + 11*c <= 12*n + k - 12 < 12*n + K: k < K holds for the
// sealed key as for sign, and for a certificate because it carries the
// modulus.
size_t ChunkedEncryptOutputSize(size_t data_len, size_t key_len) {
  return SaturatingAdd(SaturatingMul(12, data_len), key_len);
}

// c = ceil(n/m) chunks of m = k - 11 bytes, each one k-byte block.
size_t ChunkedEncryptSizeForModulus(size_t data_len, size_t k) {
  if (k <= 11) return kMax;
  const size_t m = k - 11;
  return SaturatingMul(k, data_len / m + (data_len % m != 0));
}

// DecryptBlocks clears k*b bytes, b = floor(n/k), so k*b <= n, and every
// block decrypts to fewer than k bytes: at most n bytes in all.
size_t ChunkedDecryptOutputSize(size_t data_len) { return data_len; }

// The minimal DER of the certificate's RSAPublicKey. The certificate carries
// that key's encoding inside its subject public key info, and a minimal
// encoding is never longer than another encoding of the same values, so the
// output is shorter than the certificate.
size_t GetPublicKeyOutputSize(size_t cert_len) { return cert_len; }

// Four characters for every three bytes or part of them, no line breaks.
size_t Base64EncodeOutputSize(size_t data_len) {
  return SaturatingMul(4, data_len / 3 + (data_len % 3 != 0));
}

// Three bytes for every four characters: at most n.
size_t Base64DecodeOutputSize(size_t text_len) { return text_len; }

// PKCS#5 padding adds 1 to 8 bytes, up to the next multiple of 8.
size_t DesEncryptOutputSize(size_t data_len) {
  return SaturatingMul(8, data_len / 8 + 1);
}

// The decrypted bytes, never more than the ciphertext.
size_t DesDecryptOutputSize(size_t data_len) { return data_len; }

// One byte for each of the count's draws at most (the key stops at the first
// zero byte).
size_t GenDesKeyOutputSize(int count) {
  return count > 0 ? static_cast<size_t>(count) : 0;
}

// Ciphertext stealing keeps the length.
size_t CeaBufferOutputSize(size_t len) { return len; }

}  // namespace mrv
