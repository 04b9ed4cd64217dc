// Key material and peer helpers for the RSA and certificate suites: RSA key
// pairs with self-signed DER certificates, DSA and EC certificates,
// certificates with chosen subjects, keys below OpenSSL's generation limit,
// and RSA through OpenSSL's API as a peer.
//
// The shared pairs are generated once per program (function-local statics),
// since RSA key generation dominates the run time otherwise.
#ifndef MORVANE_TESTING_PKI_H
#define MORVANE_TESTING_PKI_H

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/rsa.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "testing/bytes.h"
#include "testing/check.h"
#include "testing/command.h"
#include "testing/out_area.h"
#include "testing/ownership.h"
#include "testing/sealer.h"
#include "testing/temp_dir.h"

namespace mrv {
namespace test {

// Password the fixture keys are sealed under.
inline const char *const kPassword = "vault-password";

// The newest entry of this thread's OpenSSL error queue, as the library
// captures it into rv.
inline int QueuedError() {
  return static_cast<int>(static_cast<uint32_t>(ERR_peek_last_error()));
}

// What write (a function of a memory BIO returning > 0 on success) wrote.
template <typename F>
Bytes BioBytes(F &&write) {
  UniquePtr<BIO> bio(BIO_new(BIO_s_mem()));
  Check(bio != nullptr && write(bio.get()) > 0, "BIO write");
  char *p = nullptr;
  long n = BIO_get_mem_data(bio.get(), &p);
  return Bytes(p, p + n);
}

// One subject entry: attribute (short name or OID text), OpenSSL string type
// (MBSTRING_ASC, MBSTRING_UTF8, or a V_ASN1_* type to bypass the length
// limits of the attribute table) and the value's bytes.
struct NameEntry {
  std::string field;
  int type;
  std::string value;
};

// /C=AA/O=org/CN=cn
std::vector<NameEntry> Subject(const std::string &org, const std::string &cn);

// A DER certificate for key with the given subject (also used as issuer),
// signed by signer, or by key itself when signer is null.
Bytes MakeCert(EVP_PKEY *key, const std::vector<NameEntry> &subject,
               EVP_PKEY *signer = nullptr);

// An RSA key pair: PKCS#1 private DER, PEM forms for the openssl command,
// and a self-signed certificate.
struct RsaFixture {
  int bits = 0;
  UniquePtr<EVP_PKEY> pkey;
  UniquePtr<RSA> rsa;
  Bytes der;       // PKCS#1 RSAPrivateKey
  Bytes cert;      // DER X.509
  Bytes cert_pem;  // the same certificate as PEM text
  Bytes key_pem;   // PKCS#1 PEM of the private key

  int k() const { return bits / 8; }
  Bytes Sealed(const std::string &password = kPassword) const {
    return Seal(der, password);
  }
};

std::unique_ptr<RsaFixture> MakeRsaFixture(
    int bits, const std::vector<NameEntry> &subject);

// First 1024-bit pair, subject /C=AA/O=Org/CN=Name.
const RsaFixture &KeyA();
// Second, unrelated 1024-bit pair.
const RsaFixture &KeyB();
// Pairs whose sealed keys exceed 1024 bytes.
const RsaFixture &Key2048();
const RsaFixture &Key4096();

// A certificate over KeyA's key with another subject.
Bytes CertWithSubject(const std::vector<NameEntry> &subject);

// `copies` certificates over KeyA's key issued by KeyB (subject
// /C=AA/O=Other/CN=Peer), differing in their serial numbers only, whose
// subject is `entries` one-byte entries "a": all of CN, or each of an object
// of its own (1.2.128, 1.2.129, ..., names OpenSSL does not know). Each entry
// is 12 bytes of DER either way: 5,300 entries make a certificate of just
// under 64 KiB.
std::vector<Bytes> OneByteEntryCerts(int entries, bool distinct_objects,
                                     int copies);

// The OID of an object registered in this process (OBJ_create, as an
// oid_section of the OpenSSL configuration does) with a 250-character short
// name of "x/" pairs, so that getCertID's text of an entry of it is far
// longer than the certificate. Registered once, on the first call: a name
// once registered stays for the life of the process, so every test that
// needs it goes through here.
const char *RegisteredSlashNameOid();
// A certificate whose subject is /CN=a/<that name>=value.
Bytes RegisteredSlashNameCert();

// A dotted OID that no object of this process has, different on every call,
// for a test that registers a name of its own.
std::string UnregisteredOid();

// An RSA key with e = 65537 assembled from two distinct primes of
// prime_bits bits each, since OpenSSL generates nothing below 512 bits;
// with modulus_bytes > 0, drawn again until the modulus has that many
// bytes.
UniquePtr<RSA> SmallRsaKey(int prime_bits, int modulus_bytes = 0);

// A key pair whose modulus is 11 bytes (two 44-bit primes); its certificate
// is signed by KeyA.
struct TinyRsa {
  Bytes der;   // PKCS#1 RSAPrivateKey
  Bytes cert;  // DER X.509
};
const TinyRsa &Tiny();

const Bytes &DsaCert();
const Bytes &EcCert();

// RSA with PKCS#1 v1.5 padding through the OpenSSL API, as a peer; empty
// when the operation fails.
using RsaOp = int (*)(int, const unsigned char *, unsigned char *, RSA *, int);
Bytes RsaPeer(RsaOp op, const Bytes &in, RSA *rsa);

// Applies a PKCS#1 v1.5 RSA operation to consecutive pieces of in (piece
// bytes each, the last one possibly shorter) and concatenates the results;
// empty when a piece fails.
Bytes RsaPeerPieces(RsaOp op, const Bytes &in, size_t piece, RSA *rsa);

}  // namespace test
}  // namespace mrv

#endif  // MORVANE_TESTING_PKI_H
