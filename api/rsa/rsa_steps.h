// Internal to libmorvane_api: the steps the RSA and certificate operations
// share (unsealing a key, loading a certificate's key, SHA-1, the chunked
// block loops).
#ifndef MORVANE_RSA_RSA_STEPS_H
#define MORVANE_RSA_RSA_STEPS_H

#include <openssl/bio.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <cstddef>
#include <cstring>

#include "cache/key_cache.h"
#include "frame/frame.h"
#include "internal/ownership.h"
#include "sizes/output_sizes.h"

namespace mrv {

constexpr size_t kKeyArea = kMaxSealedKeyLength + 1;  // DER and sealed keys
constexpr int kSha1Length = 20;

inline size_t TextLength(const char *s) { return std::strlen(s); }

// Unseals the key into `area` with CEA_decrypt (before the set-up), sets
// OpenSSL up and decodes the RSA private key. `decode_failure` is the code of
// a key that does not decode; 0 means the captured error value. A key that
// decodes but whose modulus is not the product of its primes (a damaged
// sealed key) gives -6. Returns 0 or the operation's result code. With the
// sealed-key cache on, `lookup` (made by the operation for the same key and
// password) finds a key unsealed by an earlier call that succeeded, which
// skips the unseal, the decode and the check; a key unsealed here is marked
// in it, to be kept if the operation succeeds.
int UnsealKey(Frame &f, KeyCacheLookup &lookup, const unsigned char *key,
              int keylen, const char *password, SecureBuffer &area,
              int decode_failure, UniquePtr<RSA> &rsa);

// Decodes the DER certificate (after the set-up); a certificate seen before
// comes from the certificate cache.
int LoadCertificate(Frame &f, const unsigned char *cert, int certlen,
                    UniquePtr<X509> &x509);

// Decodes the DER certificate and takes the RSA key out of it; a
// certificate seen before with its key comes from the certificate cache.
int LoadCertificateKey(Frame &f, const unsigned char *cert, int certlen,
                       UniquePtr<RSA> &rsa);

// Decodes the DER certificate and takes the RSA key out of it, without the
// certificate cache (neither looked up nor kept).
int DecodeCertificateKey(Frame &f, const unsigned char *cert, int certlen,
                         UniquePtr<X509> &x509, UniquePtr<RSA> &rsa);

// SHA-1 of the whole data into the first 20 bytes of `digest`.
int Sha1Digest(Frame &f, const unsigned char *data, int len,
               unsigned char *digest);

using RsaCall = int (*)(int, const unsigned char *, unsigned char *, RSA *,
                        int);

// Chunked RSA block format, encrypting: chunks of k - 11 bytes, one k-byte
// block each. The encrypted length k*c is stored before the first block.
int EncryptChunks(Frame &f, RsaCall encrypt, int failure,
                  const unsigned char *data, int len, RSA *rsa,
                  unsigned char *out, int *outlen);

// Chunked RSA block format, decrypting: n / k blocks of k bytes; the bytes
// after the last whole block are ignored. The running length is kept in
// *outlen, and the k*b output bytes are zero-filled first. Every block is
// decrypted whatever happens to an earlier one; the result is that of the
// first failing block, with the output and length of the blocks before it.
int DecryptBlocks(Frame &f, RsaCall decrypt, int padding, int failure,
                  const unsigned char *data, int len, RSA *rsa,
                  unsigned char *out, int *outlen);

}  // namespace mrv

#endif  // MORVANE_RSA_RSA_STEPS_H
