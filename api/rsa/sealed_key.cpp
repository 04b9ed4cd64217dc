// The sealed private-key operations: sign, privateEncryptPwd and
// privateDecryptPwd unseal the key with the password, then run one RSA
// private-key operation.
#include "rsa/sealed_key.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstring>

#include "cache/key_cache.h"
#include "compat/openssl_compat.h"
#include "frame/frame.h"
#include "internal/ownership.h"
#include "morvane_api.h"
#include "rsa/rsa_steps.h"
#include "selftest/selftest.h"
#include "sizes/output_sizes.h"

namespace {

using mrv::Frame;
using mrv::KeyCacheLookup;
using mrv::SecureBuffer;
using mrv::UniquePtr;

// Argument check shared by privateEncryptPwd, privateDecryptPwd and the
// sized encryption, whose `out` may be null when `size` is 0 (INT_MAX for
// the other two).
bool SealedDataArgsOk(const unsigned char *data, int len, const char *password,
                      const unsigned char *out, int size, const int *outlen) {
  if (data == nullptr || len <= 0) return false;
  if (password == nullptr ||
      mrv::TextLength(password) > MRV_MAX_DATA_PASSWORD_LENGTH) {
    return false;
  }
  return size >= 0 && (out != nullptr || size == 0) && outlen != nullptr;
}

// Whether the public-key operation of `rsa` recovers the digest from the
// k-byte signature, using `recovered` and `expected` (k bytes each): 1 when
// it does; 0 when it does not (a damaged key), with what the check queued
// left for the capture; -1 when the check could not run (out of memory).
// Nothing of it goes to rv.
int SignatureVerifies(const unsigned char *signature, int k,
                      const unsigned char *digest, RSA *rsa,
                      unsigned char *recovered, unsigned char *expected) {
  const int n =
      RSA_public_decrypt(k, signature, recovered, rsa, RSA_PKCS1_PADDING);
  if (n == mrv::kSha1Length &&
      CRYPTO_memcmp(recovered, digest, mrv::kSha1Length) == 0) {
    return 1;
  }
  if (n >= 0) return 0;
  // The check failed: a wrong block (a damaged key) or no memory. The same
  // operation without padding, compared with the block the digest must give,
  // tells them apart.
  if (RSA_padding_add_PKCS1_type_1(expected, k, digest, mrv::kSha1Length) !=
      1) {
    return 0;
  }
  if (RSA_public_decrypt(k, signature, recovered, rsa, RSA_NO_PADDING) == k) {
    return CRYPTO_memcmp(recovered, expected, static_cast<size_t>(k)) == 0 ? -1
                                                                           : 0;
  }
  // OpenSSL refuses the key's public numbers: a damaged key.
  const unsigned long e = ERR_peek_last_error();
  const bool refused = ERR_GET_LIB(e) == ERR_LIB_RSA &&
                       (ERR_GET_REASON(e) == RSA_R_BAD_E_VALUE ||
                        ERR_GET_REASON(e) == RSA_R_MODULUS_TOO_LARGE ||
                        ERR_GET_REASON(e) == RSA_R_DATA_TOO_LARGE_FOR_MODULUS);
  return refused ? 0 : -1;
}

size_t UnsealAreaSize(int keylen) {
  return keylen > 0 ? std::max(mrv::kKeyArea, static_cast<size_t>(keylen))
                    : mrv::kKeyArea;
}

using BlockStep = int (*)(Frame &f, const unsigned char *data, int len,
                          RSA *rsa, unsigned char *out, int *outlen);

// privateEncryptPwd and privateDecryptPwd: the argument check, the unseal,
// `step` on the unsealed key, the tear-down. With a `size` below INT_MAX
// (the sized encryption), the encryption's length is checked against it
// once the key gives the modulus.
int SealedKeyBlocks(BlockStep step, const unsigned char *data, int len,
                    const unsigned char *key, int keylen, const char *password,
                    unsigned char *out, int size, int *outlen) {
  return mrv::GuardedSecret([&]() -> int {
    if (!SealedDataArgsOk(data, len, password, out, size, outlen)) {
      return MRV_ERR_ARGS;
    }
    Frame f;
    KeyCacheLookup lookup(key, keylen, password);
    SecureBuffer area(UnsealAreaSize(keylen));
    UniquePtr<RSA> rsa;
    if (const int code =
            mrv::UnsealKey(f, lookup, key, keylen, password, area, 0, rsa)) {
      return code;
    }
    if (size < INT_MAX) {
      const size_t need = mrv::ChunkedEncryptSizeForModulus(
          static_cast<size_t>(len), static_cast<size_t>(RSA_size(rsa.get())));
      // A length beyond an int is refused by the step itself. The key
      // unsealed and checked, so it is kept as after a success.
      if (need <= static_cast<size_t>(INT_MAX) &&
          need > static_cast<size_t>(size)) {
        *outlen = static_cast<int>(need);
        lookup.KeepIf(f.Done());
        return MRV_ERR_AREA_TOO_SMALL;
      }
    }
    if (const int code = step(f, data, len, rsa.get(), out, outlen)) {
      return code;
    }
    return lookup.KeepIf(f.Done());
  });
}

}  // namespace

namespace mrv {

int SignWithKey(Frame &f, const unsigned char *data, int len, RSA *rsa,
                unsigned char *out, int *outlen) {
  unsigned char digest[EVP_MAX_MD_SIZE] = {};
  if (const int code = Sha1Digest(f, data, len, digest)) return code;
  const size_t k = static_cast<size_t>(RSA_size(rsa));
  SecureBuffer signature(k);
  SecureBuffer recovered(k);
  SecureBuffer expected(k);
  if (!signature.ok() || !recovered.ok() || !expected.ok()) {
    return MRV_ERR_ALLOC;
  }
  const int r = f.Step(RSA_private_encrypt(
      kSha1Length, digest, signature.data(), rsa, RSA_PKCS1_PADDING));
  if (r <= 0) return f.Fail(MRV_ERR_PRIVATE_ENCRYPT);
  // A signature that the key's own modulus and exponent do not verify comes
  // from a damaged key, and is not handed out.
  const int verifies = SignatureVerifies(signature.data(), r, digest, rsa,
                                         recovered.data(), expected.data());
  if (verifies < 0) return f.Fail(MRV_ERR_ALLOC);
  if (verifies == 0) return f.Fail(MRV_ERR_PRIVKEY_DECODE);
  std::memcpy(out, signature.data(), static_cast<size_t>(r));
  *outlen = r;
  return 0;
}

int EncryptWithPrivateKey(Frame &f, const unsigned char *data, int len,
                          RSA *rsa, unsigned char *out, int *outlen) {
  return EncryptChunks(f, RSA_private_encrypt, MRV_ERR_PRIVATE_ENCRYPT, data,
                       len, rsa, out, outlen);
}

int DecryptWithPrivateKey(Frame &f, const unsigned char *data, int len,
                          RSA *rsa, unsigned char *out, int *outlen) {
  return DecryptBlocks(f, RSA_private_decrypt, compat::PrivateDecryptPadding(),
                       MRV_ERR_PRIVATE_DECRYPT, data, len, rsa, out, outlen);
}

}  // namespace mrv

int sign(const unsigned char *data, int len, const unsigned char *key,
         int keylen, const char *password, unsigned char *out, int *outlen) {
  if (const int refused =
          mrv::selftest::Gate(mrv::selftest::kSha1 | mrv::selftest::kRsa)) {
    return refused;
  }
  return mrv::GuardedSecret([&]() -> int {
    if (data == nullptr || len <= 0) return MRV_ERR_ARGS;
    if (key == nullptr || keylen <= 0) return MRV_ERR_ARGS;
    if (password == nullptr || out == nullptr || outlen == nullptr) {
      return MRV_ERR_ARGS;
    }
    Frame f;
    KeyCacheLookup lookup(key, keylen, password);
    SecureBuffer area(std::max(mrv::kKeyArea, static_cast<size_t>(keylen)));
    UniquePtr<RSA> rsa;
    if (const int code = mrv::UnsealKey(f, lookup, key, keylen, password, area,
                                        MRV_ERR_PRIVKEY_DECODE, rsa)) {
      return code;
    }
    if (const int code =
            mrv::SignWithKey(f, data, len, rsa.get(), out, outlen)) {
      return code;
    }
    return lookup.KeepIf(f.Done());
  });
}

int privateEncryptPwd(const unsigned char *data, int len,
                      const unsigned char *key, int keylen,
                      const char *password, unsigned char *out, int *outlen) {
  if (const int refused = mrv::selftest::Gate(mrv::selftest::kRsa)) {
    return refused;
  }
  return SealedKeyBlocks(mrv::EncryptWithPrivateKey, data, len, key, keylen,
                         password, out, INT_MAX, outlen);
}

int morvane_private_encrypt_pwd(const unsigned char *data, int len,
                                const unsigned char *key, int keylen,
                                const char *password, unsigned char *out,
                                int size, int *outlen) {
  if (const int refused = mrv::selftest::Gate(mrv::selftest::kRsa)) {
    return refused;
  }
  return SealedKeyBlocks(mrv::EncryptWithPrivateKey, data, len, key, keylen,
                         password, out, size, outlen);
}

int privateDecryptPwd(const unsigned char *data, int len,
                      const unsigned char *key, int keylen,
                      const char *password, unsigned char *out, int *outlen) {
  if (const int refused = mrv::selftest::Gate(mrv::selftest::kRsa)) {
    return refused;
  }
  return SealedKeyBlocks(mrv::DecryptWithPrivateKey, data, len, key, keylen,
                         password, out, INT_MAX, outlen);
}
