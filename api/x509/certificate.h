// Internal to libmorvane_api: the steps of the certificate operations after
// the certificate's decode, shared by the operations and the self-test's
// known answers. Each returns 0 or the operation's result code.
#ifndef MORVANE_X509_CERTIFICATE_H
#define MORVANE_X509_CERTIFICATE_H

#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <string>

#include "frame/frame.h"

namespace mrv {

// getCertID: `collected` receives the subject's values each followed by
// CR LF, `length` the count of bytes getCertID writes (the last CR LF is not
// counted).
int RenderCertIdOf(Frame &f, const X509 *x509, std::string &collected,
                   int *length);

// verifySign: 0 when the signature is the key's PKCS#1 v1.5 type 1 block
// over the data's SHA-1 digest.
int VerifyWithKey(Frame &f, const unsigned char *data, int len, RSA *rsa,
                  const unsigned char *sig, int siglen);

// getPublicKey: the PKCS#1 RSAPublicKey DER.
int PublicKeyDer(Frame &f, RSA *rsa, unsigned char *out, int *outlen);

// publicEncryptCert and publicDecryptCert: the chunked RSA block format.
int EncryptWithPublicKey(Frame &f, const unsigned char *data, int len, RSA *rsa,
                         unsigned char *out, int *outlen);
int DecryptWithPublicKey(Frame &f, const unsigned char *data, int len, RSA *rsa,
                         unsigned char *out, int *outlen);

}  // namespace mrv

#endif  // MORVANE_X509_CERTIFICATE_H
