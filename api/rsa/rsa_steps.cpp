// The steps the RSA and certificate operations share.
#include "rsa/rsa_steps.h"

#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <vector>

#include "cache/cert_cache.h"
#include "morvane_api.h"

namespace mrv {
namespace {

// 1 when the key's modulus is the product of its primes (all of them, for a
// key of more than two), 0 when not, -1 when the check could not run.
int PrimesMakeModulus(const RSA *rsa) {
  const BIGNUM *n = nullptr;
  const BIGNUM *p = nullptr;
  const BIGNUM *q = nullptr;
  RSA_get0_key(rsa, &n, nullptr, nullptr);
  RSA_get0_factors(rsa, &p, &q);
  if (n == nullptr || p == nullptr || q == nullptr) return 0;
  UniquePtr<BN_CTX> ctx(BN_CTX_new());
  UniquePtr<BIGNUM> product(BN_new());
  if (!ctx || !product || BN_mul(product.get(), p, q, ctx.get()) != 1) {
    return -1;
  }
  const int extra = RSA_get_multi_prime_extra_count(rsa);
  if (extra > 0) {
    std::vector<const BIGNUM *> primes(static_cast<size_t>(extra) + 2);
    if (RSA_get0_multi_prime_factors(rsa, primes.data()) != 1) return -1;
    for (size_t i = 2; i < primes.size(); ++i) {
      if (BN_mul(product.get(), product.get(), primes[i], ctx.get()) != 1) {
        return -1;
      }
    }
  }
  return BN_cmp(product.get(), n) == 0 ? 1 : 0;
}

// Reads one DER header (tag, minimal definite length) at `*p`, before `end`;
// true when it is `tag` and its contents fit, with *p moved to them and
// *contents set to their length.
bool DerHeader(const unsigned char **p, const unsigned char *end,
               unsigned char tag, size_t *contents) {
  const unsigned char *q = *p;
  if (end - q < 2 || *q++ != tag) return false;
  size_t n = *q++;
  if (n & 0x80) {
    const size_t bytes = n & 0x7F;
    // Long form only above 127, without leading zeros, at most 4 bytes.
    if (bytes == 0 || bytes > 4 || static_cast<size_t>(end - q) < bytes ||
        *q == 0) {
      return false;
    }
    n = 0;
    for (size_t i = 0; i < bytes; ++i) n = (n << 8) | *q++;
    if (n < 0x80) return false;
  }
  if (static_cast<size_t>(end - q) < n) return false;
  *p = q;
  *contents = n;
  return true;
}

// True when the bytes begin with a strict-DER two-prime RSAPrivateKey:
// SEQUENCE { INTEGER 0, eight positive minimally encoded INTEGERs }. No
// allocation: it tells a decode that failed on well-formed bytes, which can
// only have run out of memory, from bytes that are no key (a wrong password).
bool IsRsaPrivateKeyDer(const unsigned char *der, size_t len) {
  const unsigned char *p = der;
  size_t n = 0;
  if (!DerHeader(&p, der + len, 0x30, &n)) return false;
  const unsigned char *end = p + n;
  for (int i = 0; i < 9; ++i) {
    if (!DerHeader(&p, end, 0x02, &n) || n == 0 || (p[0] & 0x80) != 0) {
      return false;
    }
    if (n > 1 && p[0] == 0 && (p[1] & 0x80) == 0) return false;
    if (i == 0 && (n != 1 || p[0] != 0)) return false;
    p += n;
  }
  return p == end;
}

}  // namespace

int UnsealKey(Frame &f, KeyCacheLookup &lookup, const unsigned char *key,
              int keylen, const char *password, SecureBuffer &area,
              int decode_failure, UniquePtr<RSA> &rsa) {
  if (!area.ok()) return MRV_ERR_ALLOC;
  // A negative length, or a missing key, is no sealed key: the same refusal
  // as a key shorter than the cipher's 16 bytes.
  if (keylen < 0 || (key == nullptr && keylen >= CEA_BLOCK_SIZE)) {
    return f.Fail(MRV_ERR_UNSEAL);
  }
  // A key that unsealed and decoded before from the same bytes and password,
  // when the sealed-key cache is on: the unseal's 0 goes to rv as
  // CEA_decrypt's would, and the set-up runs as always.
  if (lookup.Find(&rsa)) {
    f.Step(0);
    f.Setup();
    return 0;
  }
  if (f.Step(CEA_decrypt(key, area.data(), static_cast<size_t>(keylen),
                         reinterpret_cast<const unsigned char *>(password),
                         static_cast<int>(TextLength(password)))) != 0) {
    return f.Fail(MRV_ERR_UNSEAL);
  }
  f.Setup();
  // Running out of memory is told apart from a wrong password or a damaged
  // key: -2, with the error value in rv.
  UniquePtr<BIO> bio(BIO_new_mem_buf(area.data(), keylen));
  if (!bio) return f.Fail(MRV_ERR_ALLOC);
  rsa.reset(d2i_RSAPrivateKey_bio(bio.get(), nullptr));
  if (!rsa) {
    if (IsRsaPrivateKeyDer(area.data(), static_cast<size_t>(keylen))) {
      return f.Fail(MRV_ERR_ALLOC);
    }
    return decode_failure != 0 ? f.Fail(decode_failure) : f.Captured();
  }
  const int consistent = PrimesMakeModulus(rsa.get());
  if (consistent < 0) return f.Fail(MRV_ERR_ALLOC);
  if (consistent == 0) return f.Fail(MRV_ERR_PRIVKEY_DECODE);
  // Kept for later calls only once it passed the check above.
  lookup.Keep(rsa.get());
  return 0;
}

namespace {

// Decodes the DER certificate (after the set-up).
int DecodeCertificate(Frame &f, const unsigned char *cert, int certlen,
                      UniquePtr<X509> &x509) {
  UniquePtr<BIO> bio(BIO_new_mem_buf(cert, certlen));
  if (!bio) return f.Captured();
  x509.reset(d2i_X509_bio(bio.get(), nullptr));
  if (!x509) return f.Captured();
  return 0;
}

}  // namespace

int LoadCertificate(Frame &f, const unsigned char *cert, int certlen,
                    UniquePtr<X509> &x509) {
  if (FindCertificate(cert, certlen, &x509)) return 0;
  if (const int code = DecodeCertificate(f, cert, certlen, x509)) return code;
  KeepCertificate(cert, certlen, x509.get(), nullptr);
  return 0;
}

int LoadCertificateKey(Frame &f, const unsigned char *cert, int certlen,
                       UniquePtr<RSA> &rsa) {
  if (FindCertificateKey(cert, certlen, &rsa)) return 0;
  // Decoded afresh rather than taken from an entry kept without its key:
  // that certificate may have decoded without it (a key decoder that runs
  // out of memory does not fail the certificate's decode).
  UniquePtr<X509> x509;
  if (const int code = DecodeCertificateKey(f, cert, certlen, x509, rsa)) {
    return code;
  }
  KeepCertificate(cert, certlen, x509.get(), rsa.get());
  return 0;
}

int DecodeCertificateKey(Frame &f, const unsigned char *cert, int certlen,
                         UniquePtr<X509> &x509, UniquePtr<RSA> &rsa) {
  if (const int code = DecodeCertificate(f, cert, certlen, x509)) return code;
  UniquePtr<EVP_PKEY> pkey(X509_get_pubkey(x509.get()));
  if (!pkey) return f.Captured();
  rsa.reset(EVP_PKEY_get1_RSA(pkey.get()));
  if (!rsa) return f.Captured();
  return 0;
}

int Sha1Digest(Frame &f, const unsigned char *data, int len,
               unsigned char *digest) {
  UniquePtr<EVP_MD_CTX> ctx(EVP_MD_CTX_new());
  if (!ctx) return f.Captured();
  const EVP_MD *md = EVP_sha1();
  if (md == nullptr) return f.Captured();
  if (f.Step(EVP_DigestInit(ctx.get(), md)) != 1) return f.Captured();
  if (f.Step(EVP_DigestUpdate(ctx.get(), data, static_cast<size_t>(len))) !=
      1) {
    return f.Fail(MRV_ERR_DIGEST);
  }
  unsigned int produced = 0;
  if (f.Step(EVP_DigestFinal_ex(ctx.get(), digest, &produced)) != 1) {
    return f.Fail(MRV_ERR_DIGEST);
  }
  return 0;
}

int EncryptChunks(Frame &f, RsaCall encrypt, int failure,
                  const unsigned char *data, int len, RSA *rsa,
                  unsigned char *out, int *outlen) {
  const int k = RSA_size(rsa);
  const int m = k - 11;
  // No chunk fits a modulus of 11 bytes or less; rv is then left by the last
  // step that stored there.
  if (m <= 0) return MRV_ERR_ARGS;
  const size_t size = ChunkedEncryptSizeForModulus(static_cast<size_t>(len),
                                                   static_cast<size_t>(k));
  if (size > static_cast<size_t>(INT_MAX)) return MRV_ERR_ARGS;
  const int64_t chunks = static_cast<int64_t>(size) / k;
  *outlen = static_cast<int>(size);
  const unsigned char *in = data;
  unsigned char *pos = out;
  for (int64_t i = 0; i < chunks; ++i) {
    int chunk = m;
    if (i == chunks - 1 && len % m != 0) chunk = len % m;
    const int r = f.Step(encrypt(chunk, in, pos, rsa, RSA_PKCS1_PADDING));
    if (r <= 0) return f.Fail(failure);
    in += m;
    pos += r;
  }
  return 0;
}

int DecryptBlocks(Frame &f, RsaCall decrypt, int padding, int failure,
                  const unsigned char *data, int len, RSA *rsa,
                  unsigned char *out, int *outlen) {
  const int k = RSA_size(rsa);
  if (k <= 0) return f.Captured();
  const int blocks = len / k;
  *outlen = 0;
  std::memset(out, 0, static_cast<size_t>(blocks) * static_cast<size_t>(k));
  SecureBuffer block(static_cast<size_t>(k));
  if (!block.ok()) return MRV_ERR_ALLOC;
  // Every block is decrypted, also after one has failed, so that the time a
  // call takes does not tell which block failed. The outputs, rv and the
  // queued errors are those of the blocks up to the first failure: a block
  // after it is neither written nor counted, and its errors are removed.
  // What a good block queued goes too (OpenSSL's constant-time padding
  // check queues entries on success, flagged for clearing): over many
  // blocks they would fill the 16-entry queue and wrap it over the host's
  // entries and the frame's mark.
  int code = 0;
  const unsigned char *in = data;
  unsigned char *pos = out;
  for (int j = 0; j < blocks; ++j, in += k) {
    const bool marked = MarkErrorQueue();
    if (code != 0) {
      decrypt(k, in, block.data(), rsa, padding);
      DropSinceMark(marked);
      continue;
    }
    const int r = f.Step(decrypt(k, in, block.data(), rsa, padding));
    if (r <= 0) {
      // The block's own errors stay, reported as the call's.
      if (marked) ERR_clear_last_mark();
      code = f.Fail(failure);
      continue;
    }
    DropSinceMark(marked);
    std::memcpy(pos, block.data(), static_cast<size_t>(r));
    *outlen += r;
    pos += r;
  }
  return code;
}

}  // namespace mrv
