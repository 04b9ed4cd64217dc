// The frame shared by every OpenSSL operation of libmorvane_api, and the
// operations themselves: RSA key pairs sealed with CEA, the sealed
// private-key operations, the certificate operations, Base64 and Triple-DES.
//
// Every operation reads as its steps on one Frame: argument check, (unseal),
// set-up, steps whose tested OpenSSL results land in `rv` as they return, a
// captured error value on failure, and on success the outputs, the release
// of every object (RAII) and the tear-down.
#include "morvane_api.h"

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/buffer.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "internal/ownership.h"

int rv = 0;

namespace {

// ---- OpenSSL set-up, tear-down and error capture ---------------------------

// On OpenSSL 3 the error strings, once loaded, stay loaded: ERR_free_strings
// does nothing. Most loaders then return at once, but ERR_load_BUF_strings
// and ERR_load_ERR_strings insert their tables again on every call (about
// 1.5 us each, more than the rest of the frame), so those two run on the
// first set-up of the process only; the strings are loaded at every set-up
// all the same.
#if OPENSSL_VERSION_NUMBER >= 0x30000000L
bool stringsStayLoaded = false;
#endif

void morvaneInit() {
#if OPENSSL_VERSION_NUMBER >= 0x30000000L
  const bool reload = !stringsStayLoaded;
  stringsStayLoaded = true;
#else
  const bool reload = true;
#endif
  OPENSSL_add_all_algorithms_noconf();
  OpenSSL_add_all_ciphers();
  OpenSSL_add_all_digests();
  ERR_load_crypto_strings();
  ERR_load_ASN1_strings();
  ERR_load_BIO_strings();
  ERR_load_BN_strings();
  if (reload) ERR_load_BUF_strings();
  ERR_load_CONF_strings();
  ERR_load_CRYPTO_strings();
  if (reload) ERR_load_ERR_strings();
  ERR_load_EVP_strings();
  ERR_load_PEM_strings();
  ERR_load_RAND_strings();
  ERR_load_RSA_strings();
  ERR_load_X509_strings();
}

void morvaneFree() {
  ERR_free_strings();
  EVP_cleanup();
  ERR_remove_state(0);
  CRYPTO_cleanup_all_ex_data();
  // ERR_remove_state no longer releases anything on OpenSSL 3; the calling
  // thread's error queue is emptied here instead.
  ERR_clear_error();
}

// The newest entry of the calling thread's error queue (left queued), low
// 32 bits, also stored in rv. 0 when the queue is empty.
int GetErrorInfo() {
  const unsigned long e = ERR_peek_last_error();
  rv = static_cast<int>(static_cast<uint32_t>(e));
  return rv;
}

// ---- The frame --------------------------------------------------------------

class Frame {
 public:
  // Loads OpenSSL's tables and error strings.
  void setup() { morvaneInit(); }

  // Stores a step's result in rv and hands it back for testing.
  int step(int result) {
    rv = result;
    return result;
  }

  // Captures the error value and returns it; a failure never returns 0, so
  // an empty error queue gives MRV_ERR_NO_ERROR_VALUE (rv still holds 0).
  int captured() {
    const int value = GetErrorInfo();
    return value != 0 ? value : MRV_ERR_NO_ERROR_VALUE;
  }

  // Captures the error value into rv and returns the library's own code.
  int fail(int code) {
    GetErrorInfo();
    return code;
  }

  // Success: tears OpenSSL down and returns 0.
  int done() {
    morvaneFree();
    return MRV_OK;
  }
};

// Runs an operation's body so that no C++ exception crosses the C interface.
template <typename Body>
int guarded(Body &&body) noexcept {
  try {
    return body();
  } catch (const std::bad_alloc &) {
    return MRV_ERR_ALLOC;
  } catch (...) {
    return MRV_ERR_NO_ERROR_VALUE;
  }
}

// A zero-filled work area of N bytes on the stack, or on the heap when a
// call needs more; wiped when it goes. Allocation never throws: check ok().
template <size_t N>
class WorkArea {
 public:
  explicit WorkArea(size_t need) {
    if (need <= N) {
      std::memset(fixed_, 0, N);
      data_ = fixed_;
      size_ = N;
    } else {
      heap_.reset(new (std::nothrow) unsigned char[need]());
      data_ = heap_.get();
      size_ = data_ ? need : 0;
    }
  }
  ~WorkArea() {
    if (data_) OPENSSL_cleanse(data_, size_);
  }
  WorkArea(const WorkArea &) = delete;
  WorkArea &operator=(const WorkArea &) = delete;

  bool ok() const { return data_ != nullptr; }
  unsigned char *data() { return data_; }

 private:
  unsigned char fixed_[N];
  std::unique_ptr<unsigned char[]> heap_;
  unsigned char *data_ = nullptr;
  size_t size_ = 0;
};

size_t textLength(const char *s) { return std::strlen(s); }

// ---- Shared steps of the RSA operations ------------------------------------

constexpr size_t kKeyArea = 1024;  // DER keys and sealed keys
constexpr int kLargestFittingBits = static_cast<int>(4 * (kKeyArea - 1));
constexpr size_t kMaxPasswordLen = 127;  // privateEncryptPwd/privateDecryptPwd
constexpr int kDigestArea = 64;
constexpr int kSha1Length = 20;

// Unseals the key into `area` with CEA_decrypt (before the set-up), sets
// OpenSSL up and decodes the RSA private key. `decodeFailure` is the code of
// a key that does not decode; 0 means the captured error value. Returns 0 or
// the operation's result code.
int unsealKey(Frame &f, const unsigned char *key, int keylen,
              const char *password, mrv::SecureBuffer &area, int decodeFailure,
              mrv::UniquePtr<RSA> &rsa) {
  if (!area.ok()) return MRV_ERR_ALLOC;
  // A negative length, or a missing key, is no sealed key: the same refusal
  // as a key shorter than the cipher's 16 bytes.
  if (keylen < 0 || (key == nullptr && keylen >= CEA_BLOCK_SIZE)) {
    return f.fail(MRV_ERR_UNSEAL);
  }
  if (f.step(CEA_decrypt(key, area.data(), static_cast<size_t>(keylen),
                         reinterpret_cast<const unsigned char *>(password),
                         static_cast<int>(textLength(password)))) != 0) {
    return f.fail(MRV_ERR_UNSEAL);
  }
  f.setup();
  mrv::UniquePtr<BIO> bio(BIO_new_mem_buf(area.data(), keylen));
  if (!bio) return f.captured();
  rsa.reset(d2i_RSAPrivateKey_bio(bio.get(), nullptr));
  if (!rsa) return decodeFailure != 0 ? f.fail(decodeFailure) : f.captured();
  return 0;
}

// Decodes the DER certificate (after the set-up).
int loadCertificate(Frame &f, const unsigned char *cert, int certlen,
                    mrv::UniquePtr<X509> &x509) {
  mrv::UniquePtr<BIO> bio(BIO_new_mem_buf(cert, certlen));
  if (!bio) return f.captured();
  x509.reset(d2i_X509_bio(bio.get(), nullptr));
  if (!x509) return f.captured();
  return 0;
}

// Decodes the DER certificate and takes the RSA key out of it.
int loadCertificateKey(Frame &f, const unsigned char *cert, int certlen,
                       mrv::UniquePtr<RSA> &rsa) {
  mrv::UniquePtr<X509> x509;
  if (const int code = loadCertificate(f, cert, certlen, x509)) return code;
  mrv::UniquePtr<EVP_PKEY> pkey(X509_get_pubkey(x509.get()));
  if (!pkey) return f.captured();
  rsa.reset(EVP_PKEY_get1_RSA(pkey.get()));
  if (!rsa) return f.captured();
  return 0;
}

// SHA-1 of the whole data into the first 20 bytes of `digest`.
int sha1Digest(Frame &f, const unsigned char *data, int len,
               unsigned char *digest) {
  mrv::UniquePtr<EVP_MD_CTX> ctx(EVP_MD_CTX_new());
  if (!ctx) return f.captured();
  const EVP_MD *md = EVP_sha1();
  if (md == nullptr) return f.captured();
  if (f.step(EVP_DigestInit(ctx.get(), md)) != 1) return f.captured();
  if (f.step(EVP_DigestUpdate(ctx.get(), data, static_cast<size_t>(len))) !=
      1) {
    return f.fail(MRV_ERR_DIGEST);
  }
  unsigned int produced = 0;
  if (f.step(EVP_DigestFinal_ex(ctx.get(), digest, &produced)) != 1) {
    return f.fail(MRV_ERR_DIGEST);
  }
  return 0;
}

using RsaCall = int (*)(int, const unsigned char *, unsigned char *, RSA *,
                        int);

// Chunked RSA block format, encrypting: chunks of k - 11 bytes, one k-byte
// block each. The encrypted length k*c is stored before the first block.
int encryptChunks(Frame &f, RsaCall encrypt, int failure,
                  const unsigned char *data, int len, RSA *rsa,
                  unsigned char *out, int *outlen) {
  const int k = RSA_size(rsa);
  const int m = k - 11;
  // No chunk fits a modulus of 11 bytes or less; rv is then left by the last
  // step that stored there.
  if (m <= 0) return MRV_ERR_ARGS;
  const int64_t chunks = (static_cast<int64_t>(len) + m - 1) / m;
  if (chunks * k > INT_MAX) return MRV_ERR_ARGS;
  *outlen = static_cast<int>(chunks * k);
  const unsigned char *in = data;
  unsigned char *pos = out;
  for (int64_t i = 0; i < chunks; ++i) {
    int chunk = m;
    if (i == chunks - 1 && len % m != 0) chunk = len % m;
    const int r = f.step(encrypt(chunk, in, pos, rsa, RSA_PKCS1_PADDING));
    if (r <= 0) return f.fail(failure);
    in += m;
    pos += r;
  }
  return 0;
}

// Chunked RSA block format, decrypting: n / k blocks of k bytes; the bytes
// after the last whole block are ignored. The running length is kept in
// *outlen, and the k*b output bytes are zero-filled first.
int decryptBlocks(Frame &f, RsaCall decrypt, int padding, int failure,
                  const unsigned char *data, int len, RSA *rsa,
                  unsigned char *out, int *outlen) {
  const int k = RSA_size(rsa);
  if (k <= 0) return f.captured();
  const int blocks = len / k;
  *outlen = 0;
  std::memset(out, 0, static_cast<size_t>(blocks) * static_cast<size_t>(k));
  const unsigned char *in = data;
  unsigned char *pos = out;
  for (int j = 0; j < blocks; ++j) {
    const int r = f.step(decrypt(k, in, pos, rsa, padding));
    if (r <= 0) return f.fail(failure);
    *outlen += r;
    in += k;
    pos += r;
  }
  return 0;
}

// PKCS#1 v1.5 decryption with a private key must fail on bad padding rather
// than hand out substitute bytes.
#ifdef RSA_PKCS1_NO_IMPLICIT_REJECT_PADDING
constexpr int kPrivateDecryptPadding = RSA_PKCS1_NO_IMPLICIT_REJECT_PADDING;
#else
constexpr int kPrivateDecryptPadding = RSA_PKCS1_PADDING;
#endif

// Copies a memory BIO's contents into a 1024-byte key area, keeping one zero
// byte after them; longer contents give `tooLong`.
int takeDer(Frame &f, BIO *bio, mrv::SecureBuffer &area, int tooLong,
            int *length) {
  BUF_MEM *mem = nullptr;
  BIO_get_mem_ptr(bio, &mem);
  if (mem == nullptr || mem->data == nullptr) return f.captured();
  if (mem->length > kKeyArea - 1) {
    OPENSSL_cleanse(mem->data, mem->length);
    return f.fail(tooLong);
  }
  std::memcpy(area.data(), mem->data, mem->length);
  OPENSSL_cleanse(mem->data, mem->length);
  *length = static_cast<int>(mem->length);
  return 0;
}

// ---- Subject text of a certificate -----------------------------------------

// Appends one entry's value: printable ASCII as it is, every other byte as
// \xHH. A GeneralString of 4-byte groups whose first three bytes are all
// zero is written with its low bytes only.
void appendValue(std::string &text, const ASN1_STRING *value) {
  static const char kHex[] = "0123456789ABCDEF";
  const unsigned char *q = ASN1_STRING_get0_data(value);
  const int num = ASN1_STRING_length(value);
  bool keep[4] = {true, true, true, true};
  if (ASN1_STRING_type(value) == V_ASN1_GENERALSTRING && num % 4 == 0) {
    bool high = false;
    for (int j = 0; j < num; ++j) {
      if (q[j] != 0 && (j & 3) != 3) high = true;
    }
    if (!high) keep[0] = keep[1] = keep[2] = false;
  }
  for (int j = 0; j < num; ++j) {
    if (!keep[j & 3]) continue;
    const unsigned char c = q[j];
    if (c < 0x20 || c > 0x7E) {
      text += '\\';
      text += 'x';
      text += kHex[c >> 4];
      text += kHex[c & 0x0F];
    } else {
      text += static_cast<char>(c);
    }
  }
}

// The subject as one line: "/", short name (or the OID's dotted text), "="
// and the value, for every entry in order. Only non-printable bytes are
// escaped; "/", "=" and "\" inside a value stay as they are.
std::string renderName(const X509_NAME *name) {
  std::string text;
  const int count = X509_NAME_entry_count(name);
  for (int i = 0; i < count; ++i) {
    const X509_NAME_ENTRY *entry = X509_NAME_get_entry(name, i);
    const ASN1_OBJECT *object = X509_NAME_ENTRY_get_object(entry);
    text += '/';
    const int nid = OBJ_obj2nid(object);
    const char *sn = nid == NID_undef ? nullptr : OBJ_nid2sn(nid);
    if (sn != nullptr) {
      text += sn;
    } else {
      const int need = OBJ_obj2txt(nullptr, 0, object, 1);
      if (need > 0) {
        std::string oid(static_cast<size_t>(need) + 1, '\0');
        OBJ_obj2txt(&oid[0], need + 1, object, 1);
        oid.resize(static_cast<size_t>(need));
        text += oid;
      }
    }
    text += '=';
    appendValue(text, X509_NAME_ENTRY_get_data(entry));
  }
  return text;
}

// Collects the values of a rendered subject line (with one "/" appended),
// each followed by CR LF: at "=" a value starts, at "/" it ends.
std::string collectValues(const std::string &line) {
  std::string collected;
  size_t start = 1;
  for (size_t i = 1; i < line.size(); ++i) {
    if (line[i] == '=') {
      start = i + 1;
    } else if (line[i] == '/') {
      if (i > start) collected.append(line, start, i - start);
      collected += "\r\n";
    }
  }
  return collected;
}

}  // namespace

// ---- RSA key pairs ----------------------------------------------------------

int genRSAKeyPwd(int bits, const char * /*unused*/, unsigned char *pub,
                 int *publen, unsigned char *priv, int *privlen,
                 char **password) {
  return guarded([&]() -> int {
    if (bits <= 0) return MRV_ERR_ARGS;
    if (password == nullptr || *password == nullptr) return MRV_ERR_ARGS;
    if (pub == nullptr || publen == nullptr || priv == nullptr ||
        privlen == nullptr) {
      return MRV_ERR_ARGS;
    }
    const char *pw = *password;
    mrv::SecureBuffer privArea(kKeyArea);
    mrv::SecureBuffer pubArea(kKeyArea);
    if (!privArea.ok() || !pubArea.ok()) return MRV_ERR_ALLOC;

    Frame f;
    f.setup();
    // The private DER holds the modulus and both primes: at least bits/8
    // bytes for the modulus and bits/8 for the primes together (p*q = n), so
    // above kLargestFittingBits it cannot fit the key area. Such a size gets
    // the key area's -3 at once instead of after a key generation that can
    // run for hours (OpenSSL sets no upper limit).
    if (bits > kLargestFittingBits) return f.fail(MRV_ERR_PUBKEY_DER);
    mrv::UniquePtr<RSA> rsa(RSA_generate_key(bits, RSA_F4, nullptr, nullptr));
    if (!rsa) return f.fail(MRV_ERR_KEYGEN);

    int privLength = 0;
    {
      mrv::UniquePtr<BIO> bio(BIO_new(BIO_s_mem()));
      if (!bio) return f.captured();
      if (f.step(i2d_RSAPrivateKey_bio(bio.get(), rsa.get())) <= 0) {
        return f.fail(MRV_ERR_PRIVKEY_DER);
      }
      if (const int code = takeDer(f, bio.get(), privArea, MRV_ERR_PUBKEY_DER,
                                   &privLength)) {
        return code;
      }
    }

    int pubLength = 0;
    mrv::UniquePtr<RSA> copy(RSAPrivateKey_dup(rsa.get()));
    if (!copy) return f.captured();
    {
      mrv::UniquePtr<BIO> bio(BIO_new(BIO_s_mem()));
      if (!bio) return f.captured();
      if (f.step(i2d_RSAPublicKey_bio(bio.get(), copy.get())) <= 0) {
        return f.fail(MRV_ERR_PUBKEY_DER);
      }
      if (const int code =
              takeDer(f, bio.get(), pubArea, MRV_ERR_PUBKEY_DER, &pubLength)) {
        return code;
      }
    }

    const auto *pwBytes = reinterpret_cast<const unsigned char *>(pw);
    const int pwLength = static_cast<int>(textLength(pw));
    if (f.step(CEA_encrypt(privArea.data(), priv,
                           static_cast<size_t>(privLength), pwBytes,
                           pwLength)) != 0) {
      return f.fail(MRV_ERR_SEAL);
    }
    *privlen = privLength;
    if (f.step(CEA_encrypt(pubArea.data(), pub, static_cast<size_t>(pubLength),
                           pwBytes, pwLength)) != 0) {
      return f.fail(MRV_ERR_SEAL);
    }
    *publen = pubLength;
    return f.done();
  });
}

// ---- Sealed private-key operations -----------------------------------------

int sign(const unsigned char *data, int len, const unsigned char *key,
         int keylen, const char *password, unsigned char *out, int *outlen) {
  return guarded([&]() -> int {
    if (data == nullptr || len <= 0) return MRV_ERR_ARGS;
    if (key == nullptr || keylen <= 0) return MRV_ERR_ARGS;
    if (password == nullptr || out == nullptr || outlen == nullptr) {
      return MRV_ERR_ARGS;
    }
    Frame f;
    mrv::SecureBuffer area(std::max(kKeyArea, static_cast<size_t>(keylen)));
    mrv::UniquePtr<RSA> rsa;
    if (const int code = unsealKey(f, key, keylen, password, area,
                                   MRV_ERR_PRIVKEY_DECODE, rsa)) {
      return code;
    }
    unsigned char digest[EVP_MAX_MD_SIZE] = {};
    if (const int code = sha1Digest(f, data, len, digest)) return code;
    const int r = f.step(RSA_private_encrypt(kSha1Length, digest, out,
                                             rsa.get(), RSA_PKCS1_PADDING));
    if (r <= 0) return f.fail(MRV_ERR_PRIVATE_ENCRYPT);
    *outlen = r;
    return f.done();
  });
}

namespace {

// Argument check shared by privateEncryptPwd and privateDecryptPwd.
bool sealedDataArgsOk(const unsigned char *data, int len, const char *password,
                      const unsigned char *out, const int *outlen) {
  if (data == nullptr || len <= 0) return false;
  if (password == nullptr || textLength(password) > kMaxPasswordLen) {
    return false;
  }
  return out != nullptr && outlen != nullptr;
}

size_t unsealAreaSize(int keylen) {
  return keylen > 0 ? std::max(kKeyArea, static_cast<size_t>(keylen))
                    : kKeyArea;
}

}  // namespace

int privateEncryptPwd(const unsigned char *data, int len,
                      const unsigned char *key, int keylen,
                      const char *password, unsigned char *out, int *outlen) {
  return guarded([&]() -> int {
    if (!sealedDataArgsOk(data, len, password, out, outlen)) {
      return MRV_ERR_ARGS;
    }
    Frame f;
    mrv::SecureBuffer area(unsealAreaSize(keylen));
    mrv::UniquePtr<RSA> rsa;
    if (const int code = unsealKey(f, key, keylen, password, area, 0, rsa)) {
      return code;
    }
    if (const int code =
            encryptChunks(f, RSA_private_encrypt, MRV_ERR_PRIVATE_ENCRYPT, data,
                          len, rsa.get(), out, outlen)) {
      return code;
    }
    return f.done();
  });
}

int privateDecryptPwd(const unsigned char *data, int len,
                      const unsigned char *key, int keylen,
                      const char *password, unsigned char *out, int *outlen) {
  return guarded([&]() -> int {
    if (!sealedDataArgsOk(data, len, password, out, outlen)) {
      return MRV_ERR_ARGS;
    }
    Frame f;
    mrv::SecureBuffer area(unsealAreaSize(keylen));
    mrv::UniquePtr<RSA> rsa;
    if (const int code = unsealKey(f, key, keylen, password, area, 0, rsa)) {
      return code;
    }
    if (const int code = decryptBlocks(
            f, RSA_private_decrypt, kPrivateDecryptPadding,
            MRV_ERR_PRIVATE_DECRYPT, data, len, rsa.get(), out, outlen)) {
      return code;
    }
    return f.done();
  });
}

// ---- Certificate operations ------------------------------------------------

int verifySign(const unsigned char *data, int len, const unsigned char *cert,
               int certlen, const unsigned char *sig, int siglen) {
  return guarded([&]() -> int {
    if (data == nullptr || len <= 0 || cert == nullptr || certlen <= 0) {
      return MRV_ERR_ARGS;
    }
    if (sig == nullptr || siglen <= 0) return MRV_ERR_ARGS;
    Frame f;
    f.setup();
    mrv::UniquePtr<RSA> rsa;
    if (const int code = loadCertificateKey(f, cert, certlen, rsa)) {
      return code;
    }
    unsigned char digest[kDigestArea] = {};
    if (const int code = sha1Digest(f, data, len, digest)) return code;
    const int k = RSA_size(rsa.get());
    mrv::SecureBuffer block(static_cast<size_t>(k > 0 ? k : 1));
    if (!block.ok()) return MRV_ERR_ALLOC;
    const int r = f.step(RSA_public_decrypt(siglen, sig, block.data(),
                                            rsa.get(), RSA_PKCS1_PADDING));
    if (r <= 0) return f.fail(MRV_ERR_PUBLIC_DECRYPT);
    // A block shorter than the digest cannot match it; one longer than the
    // digest area is compared no further than the area reaches.
    if (r < kSha1Length || r > kDigestArea) {
      return f.fail(MRV_ERR_BAD_SIGNATURE);
    }
    for (int i = 0; i < r; ++i) {
      if (block.data()[i] != digest[i]) return f.fail(MRV_ERR_BAD_SIGNATURE);
    }
    return f.done();
  });
}

int getCertID(const unsigned char *cert, int certlen, unsigned char *out,
              int *outlen) {
  return guarded([&]() -> int {
    if (cert == nullptr || certlen <= 0) return MRV_ERR_ARGS;
    if (out == nullptr || outlen == nullptr) return MRV_ERR_ARGS;
    Frame f;
    f.setup();
    mrv::UniquePtr<X509> x509;
    if (const int code = loadCertificate(f, cert, certlen, x509)) return code;
    const X509_NAME *name = X509_get_subject_name(x509.get());
    if (name == nullptr) return MRV_ERR_NO_SUBJECT;
    std::string collected;
    try {
      collected = collectValues(renderName(name) + '/');
    } catch (const std::bad_alloc &) {
      return f.captured();
    }
    // The last CR LF is not counted; a subject without entries gives an
    // empty output.
    const size_t length = collected.size() >= 2 ? collected.size() - 2 : 0;
    if (length > static_cast<size_t>(INT_MAX)) return f.captured();
    std::memcpy(out, collected.data(), length);
    *outlen = static_cast<int>(length);
    return f.done();
  });
}

int getPublicKey(const unsigned char *cert, int certlen, unsigned char *out,
                 int *outlen) {
  return guarded([&]() -> int {
    if (cert == nullptr || certlen <= 0) return MRV_ERR_ARGS;
    if (out == nullptr || outlen == nullptr) return MRV_ERR_ARGS;
    Frame f;
    f.setup();
    mrv::UniquePtr<RSA> rsa;
    if (const int code = loadCertificateKey(f, cert, certlen, rsa)) {
      return code;
    }
    unsigned char *pos = out;
    const int r = f.step(i2d_RSAPublicKey(rsa.get(), &pos));
    if (r <= 0) return f.captured();
    *outlen = r;
    return f.done();
  });
}

int publicEncryptCert(const unsigned char *data, int len,
                      const unsigned char *cert, int certlen,
                      unsigned char *out, int *outlen) {
  return guarded([&]() -> int {
    if (data == nullptr || len <= 0 || cert == nullptr || certlen <= 0) {
      return MRV_ERR_ARGS;
    }
    if (out == nullptr || outlen == nullptr) return MRV_ERR_ARGS;
    Frame f;
    f.setup();
    mrv::UniquePtr<RSA> rsa;
    if (const int code = loadCertificateKey(f, cert, certlen, rsa)) {
      return code;
    }
    if (const int code =
            encryptChunks(f, RSA_public_encrypt, MRV_ERR_PUBLIC_ENCRYPT, data,
                          len, rsa.get(), out, outlen)) {
      return code;
    }
    return f.done();
  });
}

int publicDecryptCert(const unsigned char *data, int len,
                      const unsigned char *cert, int certlen,
                      unsigned char *out, int *outlen) {
  return guarded([&]() -> int {
    if (data == nullptr || len <= 0 || cert == nullptr || certlen <= 0) {
      return MRV_ERR_ARGS;
    }
    if (out == nullptr || outlen == nullptr) return MRV_ERR_ARGS;
    Frame f;
    f.setup();
    mrv::UniquePtr<RSA> rsa;
    if (const int code = loadCertificateKey(f, cert, certlen, rsa)) {
      return code;
    }
    if (const int code = decryptBlocks(f, RSA_public_decrypt, RSA_PKCS1_PADDING,
                                       MRV_ERR_PUBLIC_DECRYPT, data, len,
                                       rsa.get(), out, outlen)) {
      return code;
    }
    return f.done();
  });
}

// ---- Base64 ----------------------------------------------------------------

int base64enc(const unsigned char *data, int len, unsigned char *out,
              int *outlen) {
  return guarded([&]() -> int {
    Frame f;
    f.setup();
    if (data == nullptr || len <= 0 || out == nullptr || outlen == nullptr) {
      return MRV_ERR_ARGS;
    }
    const size_t w = 4 * (static_cast<size_t>(len / 3) + (len % 3 != 0));
    // The codec reports the text's length as an int.
    if (w > static_cast<size_t>(INT_MAX)) return MRV_ERR_ALLOC;
    mrv::SecureBuffer area(w + 1);
    if (!area.ok()) return MRV_ERR_ALLOC;
    const int r = f.step(EVP_EncodeBlock(area.data(), data, len));
    if (r == -1) return f.fail(MRV_ERR_BASE64_ENCODE);
    std::memcpy(out, area.data(), static_cast<size_t>(r));
    *outlen = r;
    return f.done();
  });
}

int base64dec(const char *text, int len, unsigned char *out, int *outlen) {
  return guarded([&]() -> int {
    if (len <= 0 || text == nullptr || out == nullptr || outlen == nullptr) {
      return MRV_ERR_ARGS;
    }
    Frame f;
    f.setup();
    mrv::SecureBuffer area(static_cast<size_t>(len));
    if (!area.ok()) return MRV_ERR_ALLOC;
    // "=" among the text's last four characters, before the decoder skips
    // anything at the ends.
    int padding = 0;
    for (int i = len - 1; i >= 0 && i >= len - 4; --i) {
      if (text[i] == '=') ++padding;
    }
    const int r = f.step(EVP_DecodeBlock(
        area.data(), reinterpret_cast<const unsigned char *>(text), len));
    if (r == -1) return MRV_ERR_BASE64_DECODE;
    // More "=" than decoded bytes (a text of only "="): no length to copy.
    // Refused as invalid text; rv keeps the decoder's count.
    if (padding > r) return MRV_ERR_BASE64_DECODE;
    const int decoded = f.step(r - padding);
    std::memcpy(out, area.data(), static_cast<size_t>(decoded));
    *outlen = decoded;
    return f.done();
  });
}

// ---- Triple-DES and seeded key bytes ---------------------------------------

namespace {

constexpr size_t kDesArea = 1056;
constexpr size_t kDesKeyLength = 24;
constexpr size_t kDesIvLength = 8;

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

// DES-EDE3-CBC over the whole input, fed block by block into the work area.
// A failing final step fails encryption; for decryption it is captured into
// rv and the bytes of the update steps are delivered.
int desRun(const DesDirection &dir, const unsigned char *data, int len,
           const unsigned char *key, int keylen, unsigned char *out,
           int *outlen) {
  if (data == nullptr || len <= 0 || key == nullptr || keylen <= 0 ||
      out == nullptr || outlen == nullptr) {
    return MRV_ERR_ARGS;
  }
  Frame f;
  f.setup();
  // Ciphertext: 8 * (n/8 + 1) bytes; decryption never yields more than n.
  const size_t need = dir.encrypt ? 8 * (static_cast<size_t>(len) / 8 + 1)
                                  : static_cast<size_t>(len);
  if (need > static_cast<size_t>(INT_MAX)) return MRV_ERR_ALLOC;
  WorkArea<kDesArea> area(need);
  if (!area.ok()) return MRV_ERR_ALLOC;

  mrv::UniquePtr<EVP_CIPHER_CTX> ctx(EVP_CIPHER_CTX_new());
  if (!ctx) return f.captured();
  EVP_CIPHER_CTX_init(ctx.get());
  const EVP_CIPHER *cipher = EVP_des_ede3_cbc();
  if (cipher == nullptr) return f.captured();

  unsigned char iv[kDesIvLength];
  std::memset(iv, MRV_DES_IV_FILL, sizeof iv);
  // The key's first 24 bytes; a shorter key is completed with zero bytes.
  unsigned char key24[kDesKeyLength] = {};
  mrv::ScopedCleanse wipeKey(key24, sizeof key24);
  std::memcpy(key24, key, std::min(static_cast<size_t>(keylen), sizeof key24));

  if (f.step(dir.init(ctx.get(), cipher, nullptr, key24, iv)) != 1) {
    return f.captured();
  }
  const int block = EVP_CIPHER_CTX_block_size(ctx.get());
  const unsigned char *in = data;
  int remaining = len;
  int produced = 0;
  while (remaining > 0) {
    int written = 0;
    if (f.step(dir.update(ctx.get(), area.data() + produced, &written, in,
                          std::min(block, remaining))) != 1) {
      return f.captured();
    }
    remaining -= block;
    in += block;
    produced += written;
  }
  int written = 0;
  if (f.step(dir.final(ctx.get(), area.data() + produced, &written)) != 1) {
    if (dir.encrypt) return f.captured();
    GetErrorInfo();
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
  return f.done();
}

}  // namespace

int desEncrypt(const unsigned char *data, int len, const unsigned char *key,
               int keylen, unsigned char *out, int *outlen) {
  return guarded([&]() -> int {
    static const DesDirection kEncrypt = {EVP_EncryptInit_ex, EVP_EncryptUpdate,
                                          EVP_EncryptFinal_ex, true};
    return desRun(kEncrypt, data, len, key, keylen, out, outlen);
  });
}

int desDecrypt(const unsigned char *data, int len, const unsigned char *key,
               int keylen, unsigned char *out, int *outlen) {
  return guarded([&]() -> int {
    static const DesDirection kDecrypt = {EVP_DecryptInit_ex, EVP_DecryptUpdate,
                                          EVP_DecryptFinal_ex, false};
    return desRun(kDecrypt, data, len, key, keylen, out, outlen);
  });
}

int genDESKey(int count, const char *seed, unsigned char *out, int *outlen) {
  return guarded([&]() -> int {
    if (seed == nullptr || count <= 0 || out == nullptr || outlen == nullptr) {
      return MRV_ERR_ARGS;
    }
    // The key is the generated bytes before the first zero byte; the bytes
    // after it are drawn all the same (they advance libc's generator) but
    // kept nowhere, so any count runs without a work area of its size.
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
