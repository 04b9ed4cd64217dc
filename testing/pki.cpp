/*
 * Makes RSA, DSA and EC keys at run time through OpenSSL and turns them into certificates and
 * encoded keys held as byte strings. Most certificates come from MakeCert, while OneByteEntryCerts
 * re-signs one certificate object itself. The shared keys and certificates sit in function-local
 * statics, built on first use and then returned by reference; several builders call KeyA or KeyB
 * and so may trigger that generation. State also lives in a serial counter, an OID counter and
 * OpenSSL's object table. Set-up steps report through Check, whereas the RSA peer calls signal
 * failure with an empty result.
 */
#include "testing/pki.h"

#include <openssl/bn.h>
#include <openssl/dsa.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <algorithm>
#include <atomic>

namespace mrv {
namespace test {

std::vector<NameEntry> Subject(const std::string &org, const std::string &cn) {
  return {{"C", MBSTRING_ASC, "AA"},
          {"O", MBSTRING_ASC, org},
          {"CN", MBSTRING_ASC, cn}};
}

Bytes MakeCert(EVP_PKEY *key, const std::vector<NameEntry> &subject,
               EVP_PKEY *signer) {
  // Shared by all calls, so successive certificates get serials 1, 2, 3 and so on, whatever their
  // key. It is a plain long without a lock: calls must not overlap between threads.
  static long serial = 1;
  UniquePtr<X509> x(X509_new());
  UniquePtr<X509_NAME> name(X509_NAME_new());
  Check(x && name, "X509_new");
  // The version field counts from zero, so 2 means X.509 v3. Validity runs from the current time
  // for 365 days.
  Check(X509_set_version(x.get(), 2) == 1 &&
            ASN1_INTEGER_set(X509_get_serialNumber(x.get()), serial++) == 1 &&
            X509_gmtime_adj(X509_getm_notBefore(x.get()), 0) != nullptr &&
            X509_gmtime_adj(X509_getm_notAfter(x.get()), 86400L * 365) !=
                nullptr &&
            X509_set_pubkey(x.get(), key) == 1,
        "certificate fields");
  for (const NameEntry &e : subject) {
    // Position -1 with set 0 appends each entry as an RDN of its own, so the vector's order and
    // any repeated fields survive into the DER. The length is passed explicitly, so a value may
    // contain zero bytes.
    Check(X509_NAME_add_entry_by_txt(
              name.get(), e.field.c_str(), e.type,
              reinterpret_cast<const unsigned char *>(e.value.data()),
              static_cast<int>(e.value.size()), -1, 0) == 1,
          "X509_NAME_add_entry_by_txt");
  }
  // The issuer is the subject's name even when another key signs, so the issuer name does not
  // identify the signer.
  Check(X509_set_subject_name(x.get(), name.get()) == 1 &&
            X509_set_issuer_name(x.get(), name.get()) == 1,
        "certificate names");
  // Signing comes last because the signature covers every field set above. X509_sign returns the
  // signature's length, hence the test for more than zero.
  Check(X509_sign(x.get(), signer ? signer : key, EVP_sha256()) > 0,
        "X509_sign");
  return BioBytes([&](BIO *b) { return i2d_X509_bio(b, x.get()); });
}

std::unique_ptr<RsaFixture> MakeRsaFixture(
    int bits, const std::vector<NameEntry> &subject) {
  auto f = std::make_unique<RsaFixture>();
  f->bits = bits;
  // The bit count is a variadic argument that OpenSSL reads as size_t, so the cast is required; a
  // plain int could be read wrongly.
  f->pkey.reset(
      EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", static_cast<size_t>(bits)));
  Check(f->pkey != nullptr, "RSA keygen");
  // get1 returns a reference of its own, so rsa and pkey are each freed separately.
  f->rsa.reset(EVP_PKEY_get1_RSA(f->pkey.get()));
  Check(f->rsa != nullptr, "EVP_PKEY_get1_RSA");
  f->der =
      BioBytes([&](BIO *b) { return i2d_RSAPrivateKey_bio(b, f->rsa.get()); });
  f->cert = MakeCert(f->pkey.get(), subject);
  // d2i_X509 advances the pointer it is given, so it gets a local copy.
  const unsigned char *p = f->cert.data();
  UniquePtr<X509> x(d2i_X509(nullptr, &p, static_cast<long>(f->cert.size())));
  Check(x != nullptr, "d2i_X509");
  f->cert_pem =
      BioBytes([&](BIO *b) { return PEM_write_bio_X509(b, x.get()); });
  // No cipher and no password callback: the PEM text is unencrypted.
  f->key_pem = BioBytes([&](BIO *b) {
    return PEM_write_bio_RSAPrivateKey(b, f->rsa.get(), nullptr, nullptr, 0,
                                       nullptr, nullptr);
  });
  return f;
}

const RsaFixture &KeyA() {
  static const auto f = MakeRsaFixture(1024, Subject("Org", "Name"));
  return *f;
}
const RsaFixture &KeyB() {
  static const auto f = MakeRsaFixture(1024, Subject("Other", "Peer"));
  return *f;
}
const RsaFixture &Key2048() {
  static const auto f = MakeRsaFixture(2048, Subject("Org", "Wide"));
  return *f;
}
const RsaFixture &Key4096() {
  static const auto f = MakeRsaFixture(4096, Subject("Org", "Widest"));
  return *f;
}

Bytes CertWithSubject(const std::vector<NameEntry> &subject) {
  return MakeCert(KeyA().pkey.get(), subject);
}

std::vector<Bytes> OneByteEntryCerts(int entries, bool distinct_objects,
                                     int copies) {
  UniquePtr<X509_NAME> subject(X509_NAME_new());
  Check(subject != nullptr, "X509_NAME_new");
  const unsigned char a[] = {'a'};
  for (int i = 0; i < entries; ++i) {
    const std::string field =
        distinct_objects ? "1.2." + std::to_string(128 + i) : "CN";
    Check(X509_NAME_add_entry_by_txt(subject.get(), field.c_str(), MBSTRING_ASC,
                                     a, 1, -1, 0) == 1,
          "X509_NAME_add_entry_by_txt");
  }
  const RsaFixture &issuer = KeyB();
  const unsigned char *p = issuer.cert.data();
  UniquePtr<X509> issuer_cert(
      d2i_X509(nullptr, &p, static_cast<long>(issuer.cert.size())));
  UniquePtr<X509> x(X509_new());
  Check(issuer_cert && x, "X509_new");
  Check(X509_set_version(x.get(), 2) == 1 &&
            X509_gmtime_adj(X509_getm_notBefore(x.get()), 0) != nullptr &&
            X509_gmtime_adj(X509_getm_notAfter(x.get()), 86400L) != nullptr &&
            X509_set_pubkey(x.get(), KeyA().pkey.get()) == 1 &&
            X509_set_subject_name(x.get(), subject.get()) == 1 &&
            X509_set_issuer_name(x.get(),
                                 X509_get_subject_name(issuer_cert.get())) == 1,
        "certificate fields");
  std::vector<Bytes> certs;
  // One certificate object serves all copies. The serial must be set before signing, which covers
  // it and encodes the body afresh.
  for (int serial = 1; serial <= copies; ++serial) {
    Check(ASN1_INTEGER_set(X509_get_serialNumber(x.get()), serial) == 1 &&
              X509_sign(x.get(), issuer.pkey.get(), EVP_sha256()) > 0,
          "X509_sign");
    certs.push_back(BioBytes([&](BIO *b) { return i2d_X509_bio(b, x.get()); }));
  }
  return certs;
}

const char *RegisteredSlashNameOid() {
  static const char kOid[] = "1.3.6.1.4.1.55555.7.1";
  // The static initializer runs once, since OBJ_create fails for an OID already in the table. The
  // stored outcome is checked on every call.
  static const bool registered = [] {
    std::string short_name;
    for (int i = 0; i < 125; ++i) short_name += "x/";
    return OBJ_create(kOid, short_name.c_str(), "a registered slash name") !=
           NID_undef;
  }();
  Check(registered, "OBJ_create");
  return kOid;
}

Bytes RegisteredSlashNameCert() {
  return CertWithSubject({{"CN", MBSTRING_ASC, "a"},
                          {RegisteredSlashNameOid(), MBSTRING_ASC, "value"}});
}

// The atomic counter gives each caller a different last arc, and numbers whose OID is already
// registered are skipped. The arc before it is 8, so RegisteredSlashNameOid's 7.1 cannot come up.
std::string UnregisteredOid() {
  static std::atomic<int> next{1};
  for (;;) {
    const std::string oid =
        "1.3.6.1.4.1.55555.8." + std::to_string(next.fetch_add(1));
    if (OBJ_txt2nid(oid.c_str()) == NID_undef) return oid;
  }
}

UniquePtr<RSA> SmallRsaKey(int prime_bits, int modulus_bytes) {
  auto bn = [] { return UniquePtr<BIGNUM>(BN_new()); };
  UniquePtr<BN_CTX> ctx(BN_CTX_new());
  UniquePtr<BIGNUM> p = bn(), q = bn(), n = bn(), e = bn(), d = bn(), p1 = bn(),
                    q1 = bn(), phi = bn(), dmp1 = bn(), dmq1 = bn(),
                    iqmp = bn();
  Check(ctx && BN_set_word(e.get(), 65537) == 1, "BN setup");
  for (;;) {
    Check(BN_generate_prime_ex(p.get(), prime_bits, 0, nullptr, nullptr,
                               nullptr) == 1 &&
              BN_generate_prime_ex(q.get(), prime_bits, 0, nullptr, nullptr,
                                   nullptr) == 1,
          "BN_generate_prime_ex");
    // Equal primes would make (p-1)(q-1) the wrong phi, and q would have no inverse modulo p.
    if (BN_cmp(p.get(), q.get()) == 0) continue;
    Check(BN_mul(n.get(), p.get(), q.get(), ctx.get()) == 1 &&
              BN_sub(p1.get(), p.get(), BN_value_one()) == 1 &&
              BN_sub(q1.get(), q.get(), BN_value_one()) == 1 &&
              BN_mul(phi.get(), p1.get(), q1.get(), ctx.get()) == 1,
          "BN arithmetic");
    // Two b-bit primes give a modulus of 2b-1 or 2b bits: for 44 bits that is 87 or 88, both 11
    // bytes. A modulus_bytes out of reach of prime_bits would keep this loop running forever.
    if (modulus_bytes > 0 && BN_num_bytes(n.get()) != modulus_bytes) continue;
    // No inverse exists when 65537 divides p-1 or q-1; new primes are then drawn. The mark removes
    // the error this queues, so it can't show up in a later QueuedError, while older entries stay.
    ERR_set_mark();
    bool inverse = BN_mod_inverse(d.get(), e.get(), phi.get(), ctx.get());
    ERR_pop_to_mark();
    if (inverse) break;
  }
  Check(BN_mod(dmp1.get(), d.get(), p1.get(), ctx.get()) == 1 &&
            BN_mod(dmq1.get(), d.get(), q1.get(), ctx.get()) == 1 &&
            BN_mod_inverse(iqmp.get(), q.get(), p.get(), ctx.get()),
        "CRT parameters");
  UniquePtr<RSA> rsa(RSA_new());
  // The set0 calls take ownership of the numbers, so release() gives them up here; otherwise they
  // would be freed twice.
  Check(
      rsa &&
          RSA_set0_key(rsa.get(), n.release(), e.release(), d.release()) == 1 &&
          RSA_set0_factors(rsa.get(), p.release(), q.release()) == 1 &&
          RSA_set0_crt_params(rsa.get(), dmp1.release(), dmq1.release(),
                              iqmp.release()) == 1,
      "RSA_set0");
  return rsa;
}

const TinyRsa &Tiny() {
  static const TinyRsa tiny = [] {
    UniquePtr<RSA> rsa = SmallRsaKey(44, 11);
    UniquePtr<EVP_PKEY> pkey(EVP_PKEY_new());
    Check(pkey && EVP_PKEY_set1_RSA(pkey.get(), rsa.get()) == 1,
          "EVP_PKEY_set1_RSA");
    TinyRsa t;
    t.der =
        BioBytes([&](BIO *b) { return i2d_RSAPrivateKey_bio(b, rsa.get()); });
    // KeyA signs because an 11-byte modulus is too short for a PKCS#1 v1.5 signature over SHA-256,
    // which needs at least 62 bytes.
    t.cert = MakeCert(pkey.get(), Subject("Org", "Tiny"), KeyA().pkey.get());
    return t;
  }();
  return tiny;
}

const Bytes &DsaCert() {
  static const Bytes cert = [] {
    UniquePtr<EVP_PKEY_CTX> pctx(
        EVP_PKEY_CTX_new_from_name(nullptr, "DSA", nullptr));
    EVP_PKEY *params = nullptr;
    Check(pctx && EVP_PKEY_paramgen_init(pctx.get()) == 1 &&
              EVP_PKEY_CTX_set_dsa_paramgen_bits(pctx.get(), 1024) == 1 &&
              EVP_PKEY_paramgen(pctx.get(), &params) == 1,
          "DSA parameters");
    UniquePtr<EVP_PKEY> p(params);
    // The key context is made from the generated parameters, so the parameter step must finish
    // first.
    UniquePtr<EVP_PKEY_CTX> kctx(
        EVP_PKEY_CTX_new_from_pkey(nullptr, p.get(), nullptr));
    EVP_PKEY *key = nullptr;
    Check(kctx && EVP_PKEY_keygen_init(kctx.get()) == 1 &&
              EVP_PKEY_keygen(kctx.get(), &key) == 1,
          "DSA keygen");
    UniquePtr<EVP_PKEY> k(key);
    return MakeCert(k.get(), Subject("Dsa", "Holder"));
  }();
  return cert;
}

const Bytes &EcCert() {
  static const Bytes cert = [] {
    UniquePtr<EVP_PKEY> k(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
    Check(k != nullptr, "EC keygen");
    return MakeCert(k.get(), Subject("Ec", "Holder"));
  }();
  return cert;
}

Bytes RsaPeer(RsaOp op, const Bytes &in, RSA *rsa) {
  Bytes out(RSA_size(rsa));
  int n = op(static_cast<int>(in.size()), in.data(), out.data(), rsa,
             RSA_PKCS1_PADDING);
  // A decryption that yields zero bytes also returns an empty result, so callers can't tell it
  // from a failure.
  if (n < 0) return Bytes();
  out.resize(n);
  return out;
}

// piece must be above zero or the loop never advances. With a 1024-bit key, encrypting 300 bytes
// in pieces of 117 handles 117, 117 and 66 bytes and returns 3 * 128 = 384.
Bytes RsaPeerPieces(RsaOp op, const Bytes &in, size_t piece, RSA *rsa) {
  Bytes out;
  for (size_t off = 0; off < in.size(); off += piece) {
    size_t n = std::min(piece, in.size() - off);
    Bytes one = RsaPeer(op, Bytes(in.begin() + off, in.begin() + off + n), rsa);
    if (one.empty()) return Bytes();
    out.insert(out.end(), one.begin(), one.end());
  }
  return out;
}

}  // namespace test
}  // namespace mrv
