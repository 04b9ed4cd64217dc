// Triple-DES (DES-EDE3-CBC with PKCS#5 padding and a fixed initialisation
// vector) and the seeded key bytes of genDESKey.
#include "des/des.h"

#include <openssl/evp.h>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "frame/frame.h"
#include "internal/ownership.h"
#include "morvane_api.h"
#include "selftest/selftest.h"
#include "sizes/output_sizes.h"

namespace {

constexpr size_t kDesArea = 1056;
constexpr size_t kDesKeyLength = 24;
constexpr size_t kDesIvLength = 8;
constexpr size_t kDesBlock = 8;

// Held by genDESKey from its srand to its last rand (constant-initialized).
std::mutex seeded_generator;

using DesInit = int (*)(EVP_CIPHER_CTX *, const EVP_CIPHER *, ENGINE *,
                        const unsigned char *, const unsigned char *);
using DesUpdate = int (*)(EVP_CIPHER_CTX *, unsigned char *, int *,
                          const unsigned char *, int);
using DesFinal = int (*)(EVP_CIPHER_CTX *, unsigned char *, int *);

struct DesDirection {
  DesInit init;
  DesUpdate update;
  DesFinal final;
  bool encrypt;
};

// The most one update takes: EVP refuses an update of more than INT_MAX
// minus a block (its output count could overflow an int), which 8-byte steps
// never reach. A multiple of the block, so that each update but the last
// consumes whole blocks.
constexpr int kLargestUpdate = (INT_MAX - 8) / 8 * 8;

// DES-EDE3-CBC over the whole input into the work area, fed in one update
// (two past kLargestUpdate). CBC through EVP gives the same bytes however
// the input is cut into updates, and each update of a length EVP takes
// returns 1, so output, rv and errors are those of feeding it block by
// block. A failing final step fails encryption; for decryption it is
// captured into rv and the bytes of the update steps are delivered.
int RunDes(const DesDirection &dir, mrv::RvStore store,
           const unsigned char *data, int len, const unsigned char *key,
           int keylen, unsigned char *out, int *outlen) {
  if (data == nullptr || len <= 0 || key == nullptr || keylen <= 0 ||
      out == nullptr || outlen == nullptr) {
    return MRV_ERR_ARGS;
  }
  mrv::Frame f(store);
  f.Setup();
  const size_t need = dir.encrypt
                          ? mrv::DesEncryptOutputSize(static_cast<size_t>(len))
                          : mrv::DesDecryptOutputSize(static_cast<size_t>(len));
  if (need > static_cast<size_t>(INT_MAX)) return MRV_ERR_ALLOC;
  // EVP asks for room for a block more than an update's input.
  mrv::WorkArea<kDesArea + kDesBlock> area(need + kDesBlock);
  if (!area.ok()) return MRV_ERR_ALLOC;

  mrv::UniquePtr<EVP_CIPHER_CTX> ctx(EVP_CIPHER_CTX_new());
  if (!ctx) return f.Captured();
  EVP_CIPHER_CTX_init(ctx.get());
  const EVP_CIPHER *cipher = EVP_des_ede3_cbc();
  if (cipher == nullptr) return f.Captured();

  unsigned char iv[kDesIvLength];
  std::memset(iv, MRV_DES_IV_FILL, sizeof iv);
  // The key's first 24 bytes; a shorter key is completed with zero bytes.
  unsigned char key24[kDesKeyLength] = {};
  mrv::ScopedCleanse wipe_key(key24, sizeof key24);
  std::memcpy(key24, key, std::min(static_cast<size_t>(keylen), sizeof key24));

  if (f.Step(dir.init(ctx.get(), cipher, nullptr, key24, iv)) != 1) {
    return f.Captured();
  }
  const unsigned char *in = data;
  int remaining = len;
  int produced = 0;
  while (remaining > 0) {
    const int piece = std::min(remaining, kLargestUpdate);
    int written = 0;
    if (f.Step(dir.update(ctx.get(), area.data() + produced, &written, in,
                          piece)) != 1) {
      return f.Captured();
    }
    remaining -= piece;
    in += piece;
    produced += written;
  }
  int written = 0;
  if (f.Step(dir.final(ctx.get(), area.data() + produced, &written)) != 1) {
    if (dir.encrypt) return f.Captured();
    f.Capture();
  } else {
    produced += written;
  }

  std::memcpy(out, area.data(), static_cast<size_t>(produced));
  if (dir.encrypt) {
    *outlen = produced;
  } else {
    const void *zero =
        std::memchr(area.data(), 0, static_cast<size_t>(produced));
    *outlen = zero ? static_cast<int>(static_cast<const unsigned char *>(zero) -
                                      area.data())
                   : produced;
  }
  EVP_CIPHER_CTX_cleanup(ctx.get());
  return f.Done();
}

}  // namespace

namespace mrv {

int TripleDes(bool encrypt, RvStore store, const unsigned char *data, int len,
              const unsigned char *key, int keylen, unsigned char *out,
              int *outlen) {
  return Guarded([&]() -> int {
    static const DesDirection kEncrypt = {EVP_EncryptInit_ex, EVP_EncryptUpdate,
                                          EVP_EncryptFinal_ex, true};
    static const DesDirection kDecrypt = {EVP_DecryptInit_ex, EVP_DecryptUpdate,
                                          EVP_DecryptFinal_ex, false};
    return RunDes(encrypt ? kEncrypt : kDecrypt, store, data, len, key, keylen,
                  out, outlen);
  });
}

}  // namespace mrv

int desEncrypt(const unsigned char *data, int len, const unsigned char *key,
               int keylen, unsigned char *out, int *outlen) {
  if (const int refused = mrv::selftest::Gate(mrv::selftest::kTripleDes)) {
    return refused;
  }
  return mrv::TripleDes(true, mrv::RvStore::kPublish, data, len, key, keylen,
                        out, outlen);
}

int desDecrypt(const unsigned char *data, int len, const unsigned char *key,
               int keylen, unsigned char *out, int *outlen) {
  if (const int refused = mrv::selftest::Gate(mrv::selftest::kTripleDes)) {
    return refused;
  }
  return mrv::TripleDes(false, mrv::RvStore::kPublish, data, len, key, keylen,
                        out, outlen);
}

// Its bytes come from libc's generator, not from libcrypto: the self-test
// runs at its first call as at any other, but its verdicts do not gate it.
int genDESKey(int count, const char *seed, unsigned char *out, int *outlen) {
  mrv::selftest::Gate(0);
  return mrv::Guarded([&]() -> int {
    if (seed == nullptr || count <= 0 || out == nullptr || outlen == nullptr) {
      return MRV_ERR_ARGS;
    }
    // The key is the generated bytes before the first zero byte; the bytes
    // after it are drawn all the same (they advance libc's generator) but
    // kept nowhere, so any count runs without a work area of its size.
    // libc has one generator per process: from srand to the last rand, no
    // other genDESKey call may draw from it.
    std::lock_guard<std::mutex> lock(seeded_generator);
    std::srand(static_cast<unsigned>(std::atoi(seed)));
    int length = 0;
    bool ended = false;
    for (int i = 0; i < count; ++i) {
      const auto byte = static_cast<unsigned char>(std::rand() & 0xFF);
      if (ended) continue;
      if (byte == 0) {
        ended = true;
      } else {
        out[length++] = byte;
      }
    }
    *outlen = length;
    return MRV_OK;
  });
}
