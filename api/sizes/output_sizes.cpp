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

// Both keys are taken out of the 1024-byte key area (TakeDer), which refuses
// a DER longer than 1023 bytes; CEA_encrypt keeps the length.
size_t GenRsaKeyOutputSize() { return kMaxSealedKeyLength; }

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
