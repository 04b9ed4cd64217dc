// The certificate operations: verifySign, getCertID (and its bounded form,
// morvane_certid), getPublicKey, publicEncryptCert (and its bounded form,
// morvane_public_encrypt_cert) and publicDecryptCert, each on a DER X.509
// certificate.
#include "x509/certificate.h"

#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <climits>
#include <cstddef>
#include <cstring>
#include <new>
#include <string>

#include "frame/frame.h"
#include "internal/ownership.h"
#include "morvane_api.h"
#include "rsa/rsa_steps.h"
#include "selftest/selftest.h"
#include "x509/subject.h"

namespace {

using mrv::Frame;
using mrv::SecureBuffer;
using mrv::UniquePtr;

constexpr int kDigestArea = 64;

// Sets OpenSSL up, decodes the certificate and renders what getCertID
// writes: its subject's values separated by CR LF. `collected` receives the
// values each followed by CR LF, `length` the count of bytes getCertID
// writes (the last CR LF is not counted; a subject without entries gives 0).
int RenderCertId(Frame &f, const unsigned char *cert, int certlen,
                 std::string &collected, int *length) {
  f.Setup();
  UniquePtr<X509> x509;
  if (const int code = mrv::LoadCertificate(f, cert, certlen, x509)) {
    return code;
  }
  return mrv::RenderCertIdOf(f, x509.get(), collected, length);
}

using BlockStep = int (*)(Frame &f, const unsigned char *data, int len,
                          RSA *rsa, unsigned char *out, int *outlen);

// publicEncryptCert and publicDecryptCert: the argument check, the set-up,
// the certificate's key, `step` on it, the tear-down. `size` is the output
// area's size when `step` encrypts (INT_MAX: as large as needed): an output
// longer than that is not made, its length goes to *outlen and the result
// is MRV_ERR_AREA_TOO_SMALL.
int CertificateKeyBlocks(BlockStep step, const unsigned char *data, int len,
                         const unsigned char *cert, int certlen,
                         unsigned char *out, int size, int *outlen) {
  if (const int refused = mrv::selftest::Gate(mrv::selftest::kCertificate)) {
    return refused;
  }
  return mrv::Guarded([&]() -> int {
    if (data == nullptr || len <= 0 || cert == nullptr || certlen <= 0) {
      return MRV_ERR_ARGS;
    }
    if ((out == nullptr && size != 0) || size < 0 || outlen == nullptr) {
      return MRV_ERR_ARGS;
    }
    Frame f;
    f.Setup();
    UniquePtr<RSA> rsa;
    if (const int code = mrv::LoadCertificateKey(f, cert, certlen, rsa)) {
      return code;
    }
    if (size < INT_MAX) {
      const size_t need = mrv::ChunkedEncryptSizeForModulus(
          static_cast<size_t>(len), static_cast<size_t>(RSA_size(rsa.get())));
      // A length beyond an int is refused by the step itself.
      if (need <= static_cast<size_t>(INT_MAX) &&
          need > static_cast<size_t>(size)) {
        *outlen = static_cast<int>(need);
        f.Done();
        return MRV_ERR_AREA_TOO_SMALL;
      }
    }
    if (const int code = step(f, data, len, rsa.get(), out, outlen)) {
      return code;
    }
    return f.Done();
  });
}

}  // namespace

namespace mrv {

int RenderCertIdOf(Frame &f, const X509 *x509, std::string &collected,
                   int *length) {
  const X509_NAME *name = X509_get_subject_name(x509);
  if (name == nullptr) return MRV_ERR_NO_SUBJECT;
  try {
    collected = CollectValues(RenderName(name) + '/');
  } catch (const std::bad_alloc &) {
    return f.Captured();
  }
  const size_t n = collected.size() >= 2 ? collected.size() - 2 : 0;
  if (n > static_cast<size_t>(INT_MAX)) return f.Captured();
  *length = static_cast<int>(n);
  return 0;
}

int VerifyWithKey(Frame &f, const unsigned char *data, int len, RSA *rsa,
                  const unsigned char *sig, int siglen) {
  unsigned char digest[kDigestArea] = {};
  if (const int code = Sha1Digest(f, data, len, digest)) return code;
  const int k = RSA_size(rsa);
  SecureBuffer block(static_cast<size_t>(k > 0 ? k : 1));
  if (!block.ok()) return MRV_ERR_ALLOC;
  const int r = f.Step(
      RSA_public_decrypt(siglen, sig, block.data(), rsa, RSA_PKCS1_PADDING));
  if (r <= 0) return f.Fail(MRV_ERR_PUBLIC_DECRYPT);
  // A block shorter than the digest cannot match it; one longer than the
  // digest area is compared no further than the area reaches.
  if (r < kSha1Length || r > kDigestArea) {
    return f.Fail(MRV_ERR_BAD_SIGNATURE);
  }
  for (int i = 0; i < r; ++i) {
    if (block.data()[i] != digest[i]) return f.Fail(MRV_ERR_BAD_SIGNATURE);
  }
  return 0;
}

int PublicKeyDer(Frame &f, RSA *rsa, unsigned char *out, int *outlen) {
  unsigned char *pos = out;
  const int r = f.Step(i2d_RSAPublicKey(rsa, &pos));
  if (r <= 0) return f.Captured();
  *outlen = r;
  return 0;
}

int EncryptWithPublicKey(Frame &f, const unsigned char *data, int len, RSA *rsa,
                         unsigned char *out, int *outlen) {
  return EncryptChunks(f, RSA_public_encrypt, MRV_ERR_PUBLIC_ENCRYPT, data, len,
                       rsa, out, outlen);
}

int DecryptWithPublicKey(Frame &f, const unsigned char *data, int len, RSA *rsa,
                         unsigned char *out, int *outlen) {
  return DecryptBlocks(f, RSA_public_decrypt, RSA_PKCS1_PADDING,
                       MRV_ERR_PUBLIC_DECRYPT, data, len, rsa, out, outlen);
}

}  // namespace mrv

int verifySign(const unsigned char *data, int len, const unsigned char *cert,
               int certlen, const unsigned char *sig, int siglen) {
  if (const int refused = mrv::selftest::Gate(mrv::selftest::kSha1 |
                                              mrv::selftest::kCertificate)) {
    return refused;
  }
  return mrv::Guarded([&]() -> int {
    if (data == nullptr || len <= 0 || cert == nullptr || certlen <= 0) {
      return MRV_ERR_ARGS;
    }
    if (sig == nullptr || siglen <= 0) return MRV_ERR_ARGS;
    Frame f;
    f.Setup();
    UniquePtr<RSA> rsa;
    if (const int code = mrv::LoadCertificateKey(f, cert, certlen, rsa)) {
      return code;
    }
    if (const int code =
            mrv::VerifyWithKey(f, data, len, rsa.get(), sig, siglen)) {
      return code;
    }
    return f.Done();
  });
}

// The unbounded form: the caller's area takes whatever the text needs, and
// no text is longer than INT_MAX bytes.
int getCertID(const unsigned char *cert, int certlen, unsigned char *out,
              int *outlen) {
  return morvane_certid(cert, certlen, out, INT_MAX, outlen);
}

int morvane_certid(const unsigned char *cert, int certlen, unsigned char *out,
                   int size, int *outlen) {
  if (const int refused = mrv::selftest::Gate(mrv::selftest::kCertificate)) {
    return refused;
  }
  return mrv::Guarded([&]() -> int {
    if (cert == nullptr || certlen <= 0) return MRV_ERR_ARGS;
    if ((out == nullptr && size != 0) || size < 0 || outlen == nullptr) {
      return MRV_ERR_ARGS;
    }
    Frame f;
    std::string collected;
    int length = 0;
    if (const int code = RenderCertId(f, cert, certlen, collected, &length)) {
      return code;
    }
    *outlen = length;
    if (length > size) {
      f.Done();
      return MRV_ERR_AREA_TOO_SMALL;
    }
    // An empty subject fits the null area of size 0.
    if (length > 0) {
      std::memcpy(out, collected.data(), static_cast<size_t>(length));
    }
    return f.Done();
  });
}

int getPublicKey(const unsigned char *cert, int certlen, unsigned char *out,
                 int *outlen) {
  if (const int refused = mrv::selftest::Gate(mrv::selftest::kCertificate)) {
    return refused;
  }
  return mrv::Guarded([&]() -> int {
    if (cert == nullptr || certlen <= 0) return MRV_ERR_ARGS;
    if (out == nullptr || outlen == nullptr) return MRV_ERR_ARGS;
    Frame f;
    f.Setup();
    UniquePtr<RSA> rsa;
    if (const int code = mrv::LoadCertificateKey(f, cert, certlen, rsa)) {
      return code;
    }
    if (const int code = mrv::PublicKeyDer(f, rsa.get(), out, outlen)) {
      return code;
    }
    return f.Done();
  });
}

// The unbounded form: the caller's area takes the whole encryption.
int publicEncryptCert(const unsigned char *data, int len,
                      const unsigned char *cert, int certlen,
                      unsigned char *out, int *outlen) {
  return morvane_public_encrypt_cert(data, len, cert, certlen, out, INT_MAX,
                                     outlen);
}

int morvane_public_encrypt_cert(const unsigned char *data, int len,
                                const unsigned char *cert, int certlen,
                                unsigned char *out, int size, int *outlen) {
  return CertificateKeyBlocks(mrv::EncryptWithPublicKey, data, len, cert,
                              certlen, out, size, outlen);
}

int publicDecryptCert(const unsigned char *data, int len,
                      const unsigned char *cert, int certlen,
                      unsigned char *out, int *outlen) {
  return CertificateKeyBlocks(mrv::DecryptWithPublicKey, data, len, cert,
                              certlen, out, INT_MAX, outlen);
}
