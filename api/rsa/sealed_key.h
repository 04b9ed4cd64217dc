// Internal to libmorvane_api: the steps of the sealed private-key operations
// after the unseal, on the unsealed key, shared by the operations and the
// self-test's known answers. Each returns 0 or the operation's result code.
#ifndef MORVANE_RSA_SEALED_KEY_H
#define MORVANE_RSA_SEALED_KEY_H

#include <openssl/rsa.h>

#include "frame/frame.h"

namespace mrv {

// sign: the SHA-1 digest of the data, one PKCS#1 v1.5 type 1 block over it,
// checked with the key's public numbers.
int SignWithKey(Frame &f, const unsigned char *data, int len, RSA *rsa,
                unsigned char *out, int *outlen);

// privateEncryptPwd and privateDecryptPwd: the chunked RSA block format.
int EncryptWithPrivateKey(Frame &f, const unsigned char *data, int len,
                          RSA *rsa, unsigned char *out, int *outlen);
int DecryptWithPrivateKey(Frame &f, const unsigned char *data, int len,
                          RSA *rsa, unsigned char *out, int *outlen);

}  // namespace mrv

#endif  // MORVANE_RSA_SEALED_KEY_H
