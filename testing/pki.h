// Key material and peer helpers for the RSA and certificate suites: RSA key
// pairs with self-signed DER certificates, DSA and EC certificates,
// certificates with chosen subjects, sealing with CEA_encrypt, and running
// the openssl command on files in a private temporary directory.
//
// Keys are generated once per test binary (function-local statics), since
// RSA key generation dominates the run time otherwise.
#ifndef MORVANE_TESTS_MRV_TEST_PKI_H
#define MORVANE_TESTS_MRV_TEST_PKI_H

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/dsa.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "morvane_api.h"

namespace mrvtest {

using Bytes = std::vector<unsigned char>;

// A value that no library step stores in rv, to see whether a call left it.
constexpr int kRvSentinel = 0x5A5A5A5A;
// Fill byte of output buffers, to see which bytes a call wrote.
constexpr unsigned char kFill = 0xA5;
// Password the fixture keys are sealed under.
inline const char *const kPassword = "vault-password";

inline Bytes ToBytes(const std::string &s) { return Bytes(s.begin(), s.end()); }
inline std::string ToString(const Bytes &b) {
  return std::string(b.begin(), b.end());
}

inline void Check(bool ok, const char *what) {
  if (!ok) throw std::runtime_error(std::string("fixture: ") + what);
}

// The newest entry of this thread's OpenSSL error queue, as the library
// captures it into rv.
inline int QueuedError() {
  return static_cast<int>(static_cast<uint32_t>(ERR_peek_last_error()));
}

inline Bytes RandomBytes(size_t n) {
  Bytes b(n);
  Check(RAND_bytes(b.data(), static_cast<int>(n)) == 1, "RAND_bytes");
  return b;
}

inline Bytes Sha1(const Bytes &data) {
  Bytes md(20);
  unsigned int len = 0;
  Check(EVP_Digest(data.data(), data.size(), md.data(), &len, EVP_sha1(),
                   nullptr) == 1,
        "EVP_Digest");
  return md;
}

inline Bytes Seal(const Bytes &der, const std::string &password) {
  Bytes out(der.size());
  Check(CEA_encrypt(der.data(), out.data(), der.size(),
                    reinterpret_cast<const unsigned char *>(password.data()),
                    static_cast<int>(password.size())) == 0,
        "CEA_encrypt");
  return out;
}

inline Bytes Unseal(const Bytes &sealed, const std::string &password) {
  Bytes out(sealed.size());
  Check(CEA_decrypt(sealed.data(), out.data(), sealed.size(),
                    reinterpret_cast<const unsigned char *>(password.data()),
                    static_cast<int>(password.size())) == 0,
        "CEA_decrypt");
  return out;
}

struct PkeyFree {
  void operator()(EVP_PKEY *p) const { EVP_PKEY_free(p); }
};
struct RsaFree {
  void operator()(RSA *p) const { RSA_free(p); }
};
using PkeyPtr = std::unique_ptr<EVP_PKEY, PkeyFree>;
using RsaPtr = std::unique_ptr<RSA, RsaFree>;

// One subject entry: attribute (short name or OID text), OpenSSL string type
// (MBSTRING_ASC, MBSTRING_UTF8, or a V_ASN1_* type to bypass the length
// limits of the attribute table) and the value's bytes.
struct NameEntry {
  std::string field;
  int type;
  std::string value;
};

template <typename F>
Bytes BioBytes(F &&write) {
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()),
                                                &BIO_free);
  Check(bio != nullptr && write(bio.get()) > 0, "BIO write");
  char *p = nullptr;
  long n = BIO_get_mem_data(bio.get(), &p);
  return Bytes(p, p + n);
}

// A DER certificate for key with the given subject (also used as issuer),
// signed by signer, or by key itself when signer is null.
inline Bytes MakeCert(EVP_PKEY *key, const std::vector<NameEntry> &subject,
                      EVP_PKEY *signer = nullptr) {
  static long serial = 1;
  std::unique_ptr<X509, decltype(&X509_free)> x(X509_new(), &X509_free);
  std::unique_ptr<X509_NAME, decltype(&X509_NAME_free)> name(X509_NAME_new(),
                                                             &X509_NAME_free);
  Check(x && name, "X509_new");
  Check(X509_set_version(x.get(), 2) == 1 &&
            ASN1_INTEGER_set(X509_get_serialNumber(x.get()), serial++) == 1 &&
            X509_gmtime_adj(X509_getm_notBefore(x.get()), 0) != nullptr &&
            X509_gmtime_adj(X509_getm_notAfter(x.get()), 86400L * 365) !=
                nullptr &&
            X509_set_pubkey(x.get(), key) == 1,
        "certificate fields");
  for (const NameEntry &e : subject) {
    Check(X509_NAME_add_entry_by_txt(
              name.get(), e.field.c_str(), e.type,
              reinterpret_cast<const unsigned char *>(e.value.data()),
              static_cast<int>(e.value.size()), -1, 0) == 1,
          "X509_NAME_add_entry_by_txt");
  }
  Check(X509_set_subject_name(x.get(), name.get()) == 1 &&
            X509_set_issuer_name(x.get(), name.get()) == 1,
        "certificate names");
  Check(X509_sign(x.get(), signer ? signer : key, EVP_sha256()) > 0,
        "X509_sign");
  return BioBytes([&](BIO *b) { return i2d_X509_bio(b, x.get()); });
}

inline std::vector<NameEntry> Subject(const std::string &org,
                                      const std::string &cn) {
  return {{"C", MBSTRING_ASC, "AA"},
          {"O", MBSTRING_ASC, org},
          {"CN", MBSTRING_ASC, cn}};
}

// An RSA key pair: PKCS#1 private DER, PEM forms for the openssl command,
// and a self-signed certificate.
struct RsaFixture {
  int bits = 0;
  PkeyPtr pkey;
  RsaPtr rsa;
  Bytes der;       // PKCS#1 RSAPrivateKey
  Bytes cert;      // DER X.509
  Bytes cert_pem;  // the same certificate as PEM text
  Bytes key_pem;   // PKCS#1 PEM of the private key

  int k() const { return bits / 8; }
  Bytes Sealed(const std::string &password = kPassword) const {
    return Seal(der, password);
  }
};

inline std::unique_ptr<RsaFixture> MakeRsaFixture(
    int bits, const std::vector<NameEntry> &subject) {
  auto f = std::make_unique<RsaFixture>();
  f->bits = bits;
  f->pkey.reset(
      EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", static_cast<size_t>(bits)));
  Check(f->pkey != nullptr, "RSA keygen");
  f->rsa.reset(EVP_PKEY_get1_RSA(f->pkey.get()));
  Check(f->rsa != nullptr, "EVP_PKEY_get1_RSA");
  f->der =
      BioBytes([&](BIO *b) { return i2d_RSAPrivateKey_bio(b, f->rsa.get()); });
  f->cert = MakeCert(f->pkey.get(), subject);
  const unsigned char *p = f->cert.data();
  std::unique_ptr<X509, decltype(&X509_free)> x(
      d2i_X509(nullptr, &p, static_cast<long>(f->cert.size())), &X509_free);
  Check(x != nullptr, "d2i_X509");
  f->cert_pem =
      BioBytes([&](BIO *b) { return PEM_write_bio_X509(b, x.get()); });
  f->key_pem = BioBytes([&](BIO *b) {
    return PEM_write_bio_RSAPrivateKey(b, f->rsa.get(), nullptr, nullptr, 0,
                                       nullptr, nullptr);
  });
  return f;
}

// First 1024-bit pair, subject /C=AA/O=Org/CN=Name.
inline const RsaFixture &KeyA() {
  static const auto f = MakeRsaFixture(1024, Subject("Org", "Name"));
  return *f;
}
// Second, unrelated 1024-bit pair.
inline const RsaFixture &KeyB() {
  static const auto f = MakeRsaFixture(1024, Subject("Other", "Peer"));
  return *f;
}
// Pairs whose sealed keys exceed 1024 bytes.
inline const RsaFixture &Key2048() {
  static const auto f = MakeRsaFixture(2048, Subject("Org", "Wide"));
  return *f;
}
inline const RsaFixture &Key4096() {
  static const auto f = MakeRsaFixture(4096, Subject("Org", "Widest"));
  return *f;
}

// A certificate over KeyA's key with another subject.
inline Bytes CertWithSubject(const std::vector<NameEntry> &subject) {
  return MakeCert(KeyA().pkey.get(), subject);
}

// A key pair whose modulus is 11 bytes, assembled from two 44-bit primes
// since OpenSSL generates nothing below 512 bits; its certificate is signed
// by KeyA.
struct TinyRsa {
  Bytes der;   // PKCS#1 RSAPrivateKey
  Bytes cert;  // DER X.509
};

inline const TinyRsa &Tiny() {
  static const TinyRsa tiny = [] {
    using Bn = std::unique_ptr<BIGNUM, decltype(&BN_free)>;
    auto bn = [] { return Bn(BN_new(), &BN_free); };
    std::unique_ptr<BN_CTX, decltype(&BN_CTX_free)> ctx(BN_CTX_new(),
                                                        &BN_CTX_free);
    Bn p = bn(), q = bn(), n = bn(), e = bn(), d = bn(), p1 = bn(), q1 = bn(),
       phi = bn(), dmp1 = bn(), dmq1 = bn(), iqmp = bn();
    Check(ctx && BN_set_word(e.get(), 65537) == 1, "BN setup");
    for (;;) {
      Check(BN_generate_prime_ex(p.get(), 44, 0, nullptr, nullptr, nullptr) ==
                    1 &&
                BN_generate_prime_ex(q.get(), 44, 0, nullptr, nullptr,
                                     nullptr) == 1,
            "BN_generate_prime_ex");
      if (BN_cmp(p.get(), q.get()) == 0) continue;
      Check(BN_mul(n.get(), p.get(), q.get(), ctx.get()) == 1 &&
                BN_sub(p1.get(), p.get(), BN_value_one()) == 1 &&
                BN_sub(q1.get(), q.get(), BN_value_one()) == 1 &&
                BN_mul(phi.get(), p1.get(), q1.get(), ctx.get()) == 1,
            "BN arithmetic");
      if (BN_num_bytes(n.get()) != 11) continue;
      ERR_set_mark();
      bool inverse = BN_mod_inverse(d.get(), e.get(), phi.get(), ctx.get());
      ERR_pop_to_mark();
      if (inverse) break;
    }
    Check(BN_mod(dmp1.get(), d.get(), p1.get(), ctx.get()) == 1 &&
              BN_mod(dmq1.get(), d.get(), q1.get(), ctx.get()) == 1 &&
              BN_mod_inverse(iqmp.get(), q.get(), p.get(), ctx.get()),
          "CRT parameters");
    RsaPtr rsa(RSA_new());
    Check(rsa &&
              RSA_set0_key(rsa.get(), n.release(), e.release(), d.release()) ==
                  1 &&
              RSA_set0_factors(rsa.get(), p.release(), q.release()) == 1 &&
              RSA_set0_crt_params(rsa.get(), dmp1.release(), dmq1.release(),
                                  iqmp.release()) == 1,
          "RSA_set0");
    PkeyPtr pkey(EVP_PKEY_new());
    Check(pkey && EVP_PKEY_set1_RSA(pkey.get(), rsa.get()) == 1,
          "EVP_PKEY_set1_RSA");
    TinyRsa t;
    t.der =
        BioBytes([&](BIO *b) { return i2d_RSAPrivateKey_bio(b, rsa.get()); });
    t.cert = MakeCert(pkey.get(), Subject("Org", "Tiny"), KeyA().pkey.get());
    return t;
  }();
  return tiny;
}

inline const Bytes &DsaCert() {
  static const Bytes cert = [] {
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> pctx(
        EVP_PKEY_CTX_new_from_name(nullptr, "DSA", nullptr),
        &EVP_PKEY_CTX_free);
    EVP_PKEY *params = nullptr;
    Check(pctx && EVP_PKEY_paramgen_init(pctx.get()) == 1 &&
              EVP_PKEY_CTX_set_dsa_paramgen_bits(pctx.get(), 1024) == 1 &&
              EVP_PKEY_paramgen(pctx.get(), &params) == 1,
          "DSA parameters");
    PkeyPtr p(params);
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> kctx(
        EVP_PKEY_CTX_new_from_pkey(nullptr, p.get(), nullptr),
        &EVP_PKEY_CTX_free);
    EVP_PKEY *key = nullptr;
    Check(kctx && EVP_PKEY_keygen_init(kctx.get()) == 1 &&
              EVP_PKEY_keygen(kctx.get(), &key) == 1,
          "DSA keygen");
    PkeyPtr k(key);
    return MakeCert(k.get(), Subject("Dsa", "Holder"));
  }();
  return cert;
}

inline const Bytes &EcCert() {
  static const Bytes cert = [] {
    PkeyPtr k(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
    Check(k != nullptr, "EC keygen");
    return MakeCert(k.get(), Subject("Ec", "Holder"));
  }();
  return cert;
}

// RSA with PKCS#1 v1.5 padding through the OpenSSL API, as a peer.
inline Bytes RsaPeer(int (*op)(int, const unsigned char *, unsigned char *,
                               RSA *, int),
                     const Bytes &in, RSA *rsa) {
  Bytes out(RSA_size(rsa));
  int n = op(static_cast<int>(in.size()), in.data(), out.data(), rsa,
             RSA_PKCS1_PADDING);
  if (n < 0) return Bytes();
  out.resize(n);
  return out;
}

// Applies a PKCS#1 v1.5 RSA operation to consecutive pieces of in (piece
// bytes each, the last one possibly shorter) and concatenates the results;
// empty when a piece fails.
inline Bytes RsaPeerPieces(int (*op)(int, const unsigned char *,
                                     unsigned char *, RSA *, int),
                           const Bytes &in, size_t piece, RSA *rsa) {
  Bytes out;
  for (size_t off = 0; off < in.size(); off += piece) {
    size_t n = std::min(piece, in.size() - off);
    Bytes one = RsaPeer(op, Bytes(in.begin() + off, in.begin() + off + n), rsa);
    if (one.empty()) return Bytes();
    out.insert(out.end(), one.begin(), one.end());
  }
  return out;
}

inline Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes &p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// A caller's output buffer and length: filled with kFill and a length
// sentinel, so a test sees exactly what a call wrote.
struct OutArea {
  static constexpr int kLenSentinel = -7777;
  Bytes buf;
  int len = kLenSentinel;

  explicit OutArea(size_t size = 8192) : buf(size, kFill) {}
  unsigned char *data() { return buf.data(); }
  Bytes Data() const {
    size_t n = len < 0 ? 0 : static_cast<size_t>(len);
    return Bytes(buf.begin(), buf.begin() + std::min(n, buf.size()));
  }
  // True when no byte from off on was written.
  bool UnwrittenFrom(size_t off) const {
    for (size_t i = off; i < buf.size(); ++i)
      if (buf[i] != kFill) return false;
    return true;
  }
  bool Untouched() const { return len == kLenSentinel && UnwrittenFrom(0); }
};

// A private temporary directory, removed with its files.
class TempDir {
 public:
  TempDir() {
    std::string tmpl =
        (std::filesystem::temp_directory_path() / "mrv-test-XXXXXX").string();
    Check(mkdtemp(tmpl.data()) != nullptr, "mkdtemp");
    path_ = tmpl;
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir &) = delete;
  TempDir &operator=(const TempDir &) = delete;

  std::string Path(const std::string &name) const {
    return (path_ / name).string();
  }
  std::string Write(const std::string &name, const Bytes &data) const {
    std::string p = Path(name);
    std::ofstream f(p, std::ios::binary);
    f.write(reinterpret_cast<const char *>(data.data()),
            static_cast<std::streamsize>(data.size()));
    Check(f.good(), "write temp file");
    return p;
  }
  Bytes Read(const std::string &name) const {
    std::ifstream f(Path(name), std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f),
                 std::istreambuf_iterator<char>());
  }

 private:
  std::filesystem::path path_;
};

// Runs a shell command with no input and its output discarded (results go
// to files named with -out); returns its exit status, -1 when it did not
// exit normally.
inline int RunCommand(const std::string &cmd) {
  int status = std::system((cmd + " </dev/null >/dev/null 2>&1").c_str());
  return (status != -1 && WIFEXITED(status)) ? WEXITSTATUS(status) : -1;
}

}  // namespace mrvtest

#endif  // MORVANE_TESTS_MRV_TEST_PKI_H
