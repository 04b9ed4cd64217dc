// CEA over whole buffers of 16 bytes or more: each whole block enciphered on
// its own (no chaining, no initialisation vector) and a partial last block
// handled by ciphertext stealing, so the output is exactly as long as the
// input. Offsets are size_t, so buffers of any size the system can address
// are handled. Every input byte is read before the write that covers it,
// which lets in and out be the same area.
#include <cstddef>

#include "internal/ownership.h"
#include "morvane_api.h"

namespace {

constexpr std::size_t kBlock = CEA_BLOCK_SIZE;

}  // namespace

extern "C" {

// With r = len mod 16 > 0 and n whole blocks, the work block W is the r
// trailing plaintext bytes followed by the last 16 - r bytes of block n - 1's
// ciphertext; its encryption fills the last 16 bytes of the output.
int CEA_encrypt(const unsigned char *in, unsigned char *out, size_t len,
                const unsigned char *key, int keylen) {
  if (len < kBlock) return CEA_ERR_SHORT;
  CEAStatus status;
  unsigned char w[kBlock];
  mrv::ScopedCleanse wipe_status(&status, sizeof status);
  mrv::ScopedCleanse wipe_w(w, sizeof w);
  const int result = CEAInitStatus(&status, key, keylen);
  if (result != 0) return result;

  const std::size_t n = len / kBlock;
  const std::size_t r = len % kBlock;
  for (std::size_t i = 0; i < n; ++i) {
    CEAEncrypt(in + i * kBlock, out + i * kBlock, &status);
  }
  if (r == 0) return 0;

  const std::size_t last = (n - 1) * kBlock;  // block n - 1
  MRV_memcpy(w, in + n * kBlock, static_cast<unsigned int>(r));
  MRV_memcpy(w + r, out + last + r, static_cast<unsigned int>(kBlock - r));
  CEAEncrypt(w, out + last + r, &status);
  return 0;
}

// Undoes CEA_encrypt: the last 16 bytes give back W (T1), whose first r bytes
// are the trailing plaintext and whose others complete block n - 1's
// ciphertext (T2).
int CEA_decrypt(const unsigned char *in, unsigned char *out, size_t len,
                const unsigned char *key, int keylen) {
  if (len < kBlock) return CEA_ERR_SHORT;
  CEAStatus status;
  unsigned char t1[kBlock], t2[kBlock];
  mrv::ScopedCleanse wipe_status(&status, sizeof status);
  mrv::ScopedCleanse wipe_t1(t1, sizeof t1);
  mrv::ScopedCleanse wipe_t2(t2, sizeof t2);
  const int result = CEAInitStatus(&status, key, keylen);
  if (result != 0) return result;

  const std::size_t n = len / kBlock;
  const std::size_t r = len % kBlock;
  if (r == 0) {
    for (std::size_t i = 0; i < n; ++i) {
      CEADecrypt(in + i * kBlock, out + i * kBlock, &status);
    }
    return 0;
  }

  for (std::size_t i = 0; i + 1 < n; ++i) {
    CEADecrypt(in + i * kBlock, out + i * kBlock, &status);
  }
  const std::size_t last = (n - 1) * kBlock;  // block n - 1
  CEADecrypt(in + len - kBlock, t1, &status);
  MRV_memcpy(t2, in + last, static_cast<unsigned int>(r));
  MRV_memcpy(t2 + r, t1 + r, static_cast<unsigned int>(kBlock - r));
  MRV_memcpy(out + n * kBlock, t1, static_cast<unsigned int>(r));
  CEADecrypt(t2, out + last, &status);
  return 0;
}

}  // extern "C"
