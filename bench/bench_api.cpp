// Library-level benchmarks: every operation of libmorvane_api runs beside
// the bare OpenSSL (or plain C++) code that does the same work, in the same
// binary and the same run, so each figure can be read as a ratio.
//
// Benchmark names are "<operation>/ours" and "<operation>/base"; the table
// script pairs them. Keys and certificates are made at start-up with
// OpenSSL's API; before anything is timed, every pair is checked to produce
// the same bytes (or, for randomised padding, output that the other side
// decrypts), so each comparison is between equal work.
#include <benchmark/benchmark.h>
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/sha.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "frame/frame_calls.h"
#include "morvane_api.h"
#include "testing/cea64.h"
#include "testing/pki.h"

namespace {

using mrv::test::Bytes;
using mrv::test::Check;
using mrv::test::Pattern;

// One RSA key pair with its sealed private key and a self-signed
// certificate, both in the forms the library takes.
struct KeyPair {
  // The fixture owns the private RSA key, so it has to stay in the struct for as long as priv is
  // used.
  std::unique_ptr<mrv::test::RsaFixture> fixture;
  mrv::UniquePtr<RSA> pub_owner;
  // Borrowed from fixture and never freed on its own. Moving a KeyPair hands over the owning
  // pointers but leaves the RSA objects where they are, so priv and pub stay valid after the
  // assignments in main.
  RSA *priv = nullptr;  // decoded once, for the baselines
  RSA *pub = nullptr;   // taken from the decoded certificate
  Bytes sealed;
  Bytes cert;
  int k = 0;
};

// Passed as a C string to the sealed-key calls, and with strlen's 19 bytes, the terminator left
// out, to the cipher calls. Sealing and opening have to use the same text.
const char kPassword[] = "bench-password-0123";

KeyPair MakeKeyPair(int bits) {
  KeyPair kp;
  kp.fixture =
      mrv::test::MakeRsaFixture(bits, mrv::test::Subject("Bench", "Bench Key"));
  kp.priv = kp.fixture->rsa.get();
  kp.k = RSA_size(kp.priv);
  kp.sealed = mrv::test::Seal(kp.fixture->der, kPassword);
  kp.cert = kp.fixture->cert;

  // The baseline's public key comes out of the certificate once, as a
  // caller who caches it would have it.
  const unsigned char *q = kp.cert.data();
  // d2i_X509 moves the pointer it is given past what it has read, which is why it gets the copy q.
  mrv::UniquePtr<X509> back(
      d2i_X509(nullptr, &q, static_cast<long>(kp.cert.size())));
  Check(back != nullptr, "certificate decode");
  mrv::UniquePtr<EVP_PKEY> bpk(X509_get_pubkey(back.get()));
  Check(bpk != nullptr, "certificate key");
  // The get1 call returns a reference of its own, so pub_owner keeps the key alive after bpk and
  // back are released at the end of this function.
  kp.pub_owner.reset(EVP_PKEY_get1_RSA(bpk.get()));
  Check(kp.pub_owner != nullptr, "certificate RSA key");
  kp.pub = kp.pub_owner.get();
  return kp;
}

// Both point to static objects in main and are null until its set-up step assigns them. The
// benchmark functions and SelfCheck read them without a null check.
KeyPair *g_k1024;
KeyPair *g_k2048;

// ---- chunked RSA baselines -------------------------------------------------

using RsaFn = int (*)(int, const unsigned char *, unsigned char *, RSA *, int);

// Encrypts the input in pieces and packs the RSA blocks one after another. PKCS #1 v1.5 padding
// takes at least 11 bytes, so a 128-byte key carries 117 per block: 1024 bytes become eight full
// pieces and one of 88, nine blocks or 1152 bytes. The caller's area must hold that much. Empty
// input gives 0 without calling fn; a failing block gives -1.
int ChunkEncrypt(RsaFn fn, RSA *rsa, const Bytes &in, unsigned char *out) {
  const int k = RSA_size(rsa), m = k - 11, n = static_cast<int>(in.size());
  int total = 0;
  for (int off = 0; off < n; off += m) {
    const int len = n - off < m ? n - off : m;
    const int r = fn(len, in.data() + off, out + total, rsa, RSA_PKCS1_PADDING);
    if (r <= 0) return -1;
    total += r;
  }
  return total;
}

// The reverse of ChunkEncrypt: it opens one k-byte block after another and joins the plaintexts.
// For 1152 bytes and k = 128, b is 9. The division rounds down, so only whole blocks are read, and
// input shorter than k gives 0.
int ChunkDecrypt(RsaFn fn, RSA *rsa, const Bytes &in, unsigned char *out) {
  const int k = RSA_size(rsa), b = static_cast<int>(in.size()) / k;
  int total = 0;
  for (int j = 0; j < b; ++j) {
    // The plaintext of a block can be shorter than k, so out advances by the length the call
    // returned, while the input advances by k.
    const int r = fn(k, in.data() + j * k, out + total, rsa, RSA_PKCS1_PADDING);
    if (r <= 0) return -1;
    total += r;
  }
  return total;
}

// ---- the benchmarks --------------------------------------------------------

const Bytes &SignData() {
  // Built on the first call and then shared. SelfCheck makes that call, so building the data does
  // not fall into a timed loop.
  static const Bytes d = Pattern(1024, 1);
  return d;
}

// Times the whole library call, sealed key and password included. The 512-byte area holds the
// signature of either key: 128 bytes for 1024 bits, 256 for 2048.
void SignOurs(benchmark::State &st, const KeyPair *kp) {
  unsigned char out[512];
  int len = 0;
  for (auto _ : st) {
    if (sign(SignData().data(), static_cast<int>(SignData().size()),
             kp->sealed.data(), static_cast<int>(kp->sealed.size()), kPassword,
             out, &len) != 0)
      st.SkipWithError("sign failed");
    // Makes the compiler treat the output as used, so that it cannot drop the work being measured.
    benchmark::DoNotOptimize(out);
  }
}

// Pads and encrypts the bare 20-byte SHA-1 digest, with no DigestInfo structure around it.
// RSA_sign would add one and give other bytes, so it could not stand in here. The key is already
// decoded and is only borrowed.
void SignBase(benchmark::State &st, const KeyPair *kp) {
  unsigned char out[512], md[SHA_DIGEST_LENGTH];
  for (auto _ : st) {
    SHA1(SignData().data(), SignData().size(), md);
    if (RSA_private_encrypt(SHA_DIGEST_LENGTH, md, out, kp->priv,
                            RSA_PKCS1_PADDING) <= 0)
      st.SkipWithError("RSA_private_encrypt failed");
    benchmark::DoNotOptimize(out);
  }
}

// The same work with the key decoded from its DER inside the timed call,
// as the library must (it gets the key sealed, or the certificate, anew
// each call): shows what is left once decoding is counted on both sides.
RSA *DecodePrivate(const KeyPair &kp) {
  // The cipher's output is as long as its input, so the sealed length is also the size of the DER
  // area.
  Bytes der(kp.sealed.size());
  CEA_decrypt(kp.sealed.data(), der.data(), der.size(),
              reinterpret_cast<const unsigned char *>(kPassword),
              static_cast<int>(std::strlen(kPassword)));
  const unsigned char *p = der.data();
  // The DER header gives the length of the key, so the decoder stops at the end of the structure.
  // The result is null if the bytes do not parse; otherwise the caller owns it and releases it
  // with RSA_free.
  return d2i_RSAPrivateKey(nullptr, &p, static_cast<long>(der.size()));
}

RSA *DecodeCertKey(const KeyPair &kp) {
  const unsigned char *q = kp.cert.data();
  X509 *x = d2i_X509(nullptr, &q, static_cast<long>(kp.cert.size()));
  // Each step runs only if the one before it gave an object, so a failure anywhere ends as a null
  // result. The two free calls below accept null.
  EVP_PKEY *pk = x ? X509_get_pubkey(x) : nullptr;
  // Takes a separate reference, which lets the key outlive the certificate and the EVP_PKEY
  // released just below.
  RSA *r = pk ? EVP_PKEY_get1_RSA(pk) : nullptr;
  EVP_PKEY_free(pk);
  X509_free(x);
  return r;
}

void SignPerCall(benchmark::State &st, const KeyPair *kp) {
  unsigned char out[512], md[SHA_DIGEST_LENGTH];
  for (auto _ : st) {
    RSA *r = DecodePrivate(*kp);
    SHA1(SignData().data(), SignData().size(), md);
    // The null test comes first, so a key that failed to decode is reported and not passed on to
    // OpenSSL.
    if (!r || RSA_private_encrypt(SHA_DIGEST_LENGTH, md, out, r,
                                  RSA_PKCS1_PADDING) <= 0)
      st.SkipWithError("RSA_private_encrypt failed");
    // Inside the loop because DecodePrivate makes a new key in each iteration; releasing it is
    // part of the measured time.
    RSA_free(r);
    benchmark::DoNotOptimize(out);
  }
}

// The signature of SignData() under the 1024-bit key. SelfCheck fills it, and the verifySign
// benchmarks all read it, so SelfCheck has to run before them.
Bytes g_sig1024;

// Runs under whatever cache setting is in force when it is called: the default when registered
// directly, none for certificates when reached through VerifyUncached.
void VerifyOurs(benchmark::State &st) {
  const KeyPair &kp = *g_k1024;
  for (auto _ : st) {
    if (verifySign(SignData().data(), static_cast<int>(SignData().size()),
                   kp.cert.data(), static_cast<int>(kp.cert.size()),
                   g_sig1024.data(), static_cast<int>(g_sig1024.size())) != 0)
      st.SkipWithError("verifySign failed");
  }
}

// A setting of the caches for the length of one benchmark; the defaults
// (certificate cache on, sealed-key cache off) come back after it.
class CacheSetting {
 public:
  CacheSetting(int cert_entries, int key_entries) {
    Check(morvane_cache_config(cert_entries, key_entries, -1) == 0,
          "morvane_cache_config");
  }
  // Puts back fixed numbers, not the values found by the constructor. A change to the defaults has
  // to be repeated here, and an inner CacheSetting would undo an outer one.
  ~CacheSetting() { morvane_cache_config(256, 0, -1); }
};

// sign with the sealed-key cache on: every call after the first finds the
// unsealed key.
void SignKeyCache(benchmark::State &st, const KeyPair *kp) {
  // A named object, so it lives until SignOurs has returned. An unnamed temporary would be
  // destroyed at the end of this statement, and the loop would run with the defaults.
  CacheSetting caches(-1, 16);
  SignOurs(st, kp);
}

// verifySign with the certificate cache off: every call decodes.
void VerifyUncached(benchmark::State &st) {
  CacheSetting caches(0, -1);
  VerifyOurs(st);
}

// Recovers the signed block with the public key and compares it with a fresh SHA-1 digest, the
// counterpart of what SignBase encrypts.
void VerifyBase(benchmark::State &st) {
  const KeyPair &kp = *g_k1024;
  unsigned char block[512], md[SHA_DIGEST_LENGTH];
  for (auto _ : st) {
    SHA1(SignData().data(), SignData().size(), md);
    const int r =
        RSA_public_decrypt(static_cast<int>(g_sig1024.size()), g_sig1024.data(),
                           block, kp.pub, RSA_PKCS1_PADDING);
    // The length is compared first: a failed decryption returns -1, which memcmp would take as a
    // huge size.
    if (r != SHA_DIGEST_LENGTH || std::memcmp(block, md, r) != 0)
      st.SkipWithError("verification failed");
  }
}

void VerifyPerCall(benchmark::State &st) {
  const KeyPair &kp = *g_k1024;
  unsigned char block[512], md[SHA_DIGEST_LENGTH];
  for (auto _ : st) {
    RSA *pub = DecodeCertKey(kp);
    SHA1(SignData().data(), SignData().size(), md);
    // A null key gives -1, which takes the same failure path as a decryption error.
    const int r = pub ? RSA_public_decrypt(static_cast<int>(g_sig1024.size()),
                                           g_sig1024.data(), block, pub,
                                           RSA_PKCS1_PADDING)
                      : -1;
    if (r != SHA_DIGEST_LENGTH || std::memcmp(block, md, r) != 0)
      st.SkipWithError("verification failed");
    // RSA_free accepts null, so the failure path needs no branch of its own.
    RSA_free(pub);
  }
}

// Returns a reference to a static object, so the address taken with &KiB() at registration stays
// valid for the whole run.
const Bytes &KiB() {
  static const Bytes d = Pattern(1024, 2);
  return d;
}

// SelfCheck fills both before the benchmarks are registered. This one is nine blocks of 128 bytes,
// 1152 in all.
Bytes g_privenc;  // privateEncryptPwd of KiB() under the 1024-bit key
Bytes g_pubenc;   // publicEncryptCert of KiB() under the 1024-bit key

using SealedOp = int (*)(const unsigned char *, int, const unsigned char *, int,
                         const char *, unsigned char *, int *);
using CertOp = int (*)(const unsigned char *, int, const unsigned char *, int,
                       unsigned char *, int *);

// Shared by the two sealed-key operations, which have the same signature; op and in have to match,
// since decryption needs g_pubenc and not plain data.
void SealedOurs(benchmark::State &st, SealedOp op, const Bytes *in) {
  const KeyPair &kp = *g_k1024;
  static unsigned char out[4096];
  int len = 0;
  for (auto _ : st) {
    if (op(in->data(), static_cast<int>(in->size()), kp.sealed.data(),
           static_cast<int>(kp.sealed.size()), kPassword, out, &len) != 0)
      st.SkipWithError("operation failed");
    benchmark::DoNotOptimize(out);
  }
  // Counts the 1024 plaintext bytes in both directions. When decrypting, the input is longer than
  // that, but the rates of the two directions stay comparable.
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * 1024);
}

// The counterpart of SealedOurs for the operations that take a certificate: no password, and the
// 1024-bit certificate in place of the sealed key.
void CertOurs(benchmark::State &st, CertOp op, const Bytes *in) {
  const KeyPair &kp = *g_k1024;
  static unsigned char out[4096];
  int len = 0;
  for (auto _ : st) {
    if (op(in->data(), static_cast<int>(in->size()), kp.cert.data(),
           static_cast<int>(kp.cert.size()), out, &len) != 0)
      st.SkipWithError("operation failed");
    benchmark::DoNotOptimize(out);
  }
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * 1024);
}

// One baseline for all four chunked RSA operations. encrypt picks the loop, priv picks the key,
// and percall says whether the key is decoded in each iteration. fn has to agree with both flags:
// RSA_private_decrypt, for example, goes with encrypt = false and priv = true.
void RsaBase(benchmark::State &st, bool encrypt, RsaFn fn, bool priv,
             const Bytes *in, bool percall) {
  static unsigned char out[4096];
  for (auto _ : st) {
    // Ownership differs between the branches: the cached keys belong to the KeyPair, while a
    // decoded one belongs to this iteration.
    RSA *rsa = !percall
                   ? (priv ? g_k1024->priv : g_k1024->pub)
                   : (priv ? DecodePrivate(*g_k1024) : DecodeCertKey(*g_k1024));
    const int r = encrypt ? ChunkEncrypt(fn, rsa, *in, out)
                          : ChunkDecrypt(fn, rsa, *in, out);
    if (r < 0) st.SkipWithError("RSA loop failed");
    // Only a key decoded in this iteration is released. Freeing a cached one would leave the
    // KeyPair with a dangling pointer for the next iteration.
    if (percall) RSA_free(rsa);
    benchmark::DoNotOptimize(out);
  }
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * 1024);
}

// 3072 is a multiple of three, so the text is 3072 / 3 * 4 = 4096 characters with no "=" at the
// end. EVP_DecodeBlock counts padding as data bytes, so another length would make the two decoders
// differ.
const Bytes &B64Data() {
  static const Bytes d = Pattern(3072, 3);
  return d;
}
// Holds the encoded characters without a terminator, so its users pass the size along with the
// pointer.
Bytes g_b64text;

void B64EncOurs(benchmark::State &st) {
  static unsigned char out[8192];
  int len = 0;
  for (auto _ : st) {
    if (base64enc(B64Data().data(), static_cast<int>(B64Data().size()), out,
                  &len) != 0)
      st.SkipWithError("base64enc failed");
    benchmark::DoNotOptimize(out);
  }
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * 3072);
}

void B64EncBase(benchmark::State &st) {
  static unsigned char out[8192];
  for (auto _ : st) {
    EVP_EncodeBlock(out, B64Data().data(), static_cast<int>(B64Data().size()));
    benchmark::DoNotOptimize(out);
  }
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * 3072);
}

void B64DecOurs(benchmark::State &st) {
  static unsigned char out[8192];
  int len = 0;
  for (auto _ : st) {
    if (base64dec(reinterpret_cast<const char *>(g_b64text.data()),
                  static_cast<int>(g_b64text.size()), out, &len) != 0)
      st.SkipWithError("base64dec failed");
    benchmark::DoNotOptimize(out);
  }
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * 3072);
}

void B64DecBase(benchmark::State &st) {
  static unsigned char out[8192];
  for (auto _ : st) {
    EVP_DecodeBlock(out, g_b64text.data(), static_cast<int>(g_b64text.size()));
    benchmark::DoNotOptimize(out);
  }
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * 3072);
}

// Has to be 24 bytes, three DES keys of 8: EVP_CipherInit_ex takes no key length and reads as many
// bytes as the cipher needs.
const unsigned char kDesKey[24] = {
    0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef, 0xfe, 0xdc, 0xba, 0x98,
    0x76, 0x54, 0x32, 0x10, 0x13, 0x57, 0x9b, 0xdf, 0x02, 0x46, 0x8a, 0xce};
// 1032 bytes: 1024 is already a multiple of 8, so the padding adds a whole block.
Bytes g_desct;  // desEncrypt of KiB()

// Baseline: one cipher context and one fetched cipher, reused; each message
// re-initialised with the key and the fixed vector, as the library does.
struct DesBase {
  // Either member can be null after construction. Run does not test them; main does, before it
  // sets g_des.
  EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
  EVP_CIPHER *cipher = EVP_CIPHER_fetch(nullptr, "DES-EDE3-CBC", nullptr);
  unsigned char iv[8];
  DesBase() { std::memset(iv, MRV_DES_IV_FILL, sizeof iv); }
  // Returns the number of bytes written, or -1. Encrypting 1024 bytes gives 1024 from the update
  // and 8 from the final call, 1032 in all. Decrypting those gives 1024 from the update, which
  // holds the last block back, and 0 from the final call, which removes the padding.
  int Run(bool enc, const Bytes &in, unsigned char *out) {
    int n = 0, f = 0;
    // Needed for every message, although key and cipher stay the same: it sets the chaining value
    // back to iv. Without it a message would continue from the last block of the one before.
    if (EVP_CipherInit_ex(ctx, cipher, nullptr, kDesKey, iv, enc ? 1 : 0) != 1)
      return -1;
    if (EVP_CipherUpdate(ctx, out, &n, in.data(),
                         static_cast<int>(in.size())) != 1)
      return -1;
    // Writes behind the n bytes of the update. When decrypting, this is the call that fails if the
    // padding is wrong.
    if (EVP_CipherFinal_ex(ctx, out + n, &f) != 1) return -1;
    return n + f;
  }
};
DesBase *g_des;

// The library's own way through EVP, bare: a context and the cipher per
// message, and the data fed 8 bytes per update.
int DesSteps8(bool enc, const Bytes &in, unsigned char *out) {
  EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
  unsigned char iv[8];
  std::memset(iv, MRV_DES_IV_FILL, sizeof iv);
  // Stays -1 unless the context exists and the initialisation succeeds, so those failures need no
  // separate return.
  int total = -1, n = 0;
  if (ctx && EVP_CipherInit_ex(ctx, EVP_des_ede3_cbc(), nullptr, kDesKey, iv,
                               enc ? 1 : 0) == 1) {
    total = 0;
    for (size_t off = 0; off < in.size(); off += 8) {
      // The last step may be shorter than 8: 20 bytes go in as 8, 8 and 4.
      const int step = static_cast<int>(std::min<size_t>(8, in.size() - off));
      if (EVP_CipherUpdate(ctx, out + total, &n, in.data() + off, step) != 1) {
        total = -1;
        break;
      }
      // An update need not return what it was given: in decryption the first 8 bytes yield 0,
      // because a block is held back until more input arrives. Output therefore advances by n, not
      // by step.
      total += n;
    }
    // Skipped after a failed update, so that the -1 survives.
    if (total >= 0 && EVP_CipherFinal_ex(ctx, out + total, &n) == 1)
      total += n;
    else
      total = -1;
  }
  // Reached on every path, and it accepts null, so the context is released however the steps
  // ended.
  EVP_CIPHER_CTX_free(ctx);
  return total;
}

void DesSteps8Bench(benchmark::State &st, bool enc) {
  static unsigned char out[2048];
  // The ciphertext comes from desEncrypt itself; SelfCheck has shown it to equal the output of
  // DesBase::Run, so either side can decrypt it.
  const Bytes &in = enc ? KiB() : g_desct;
  for (auto _ : st) {
    if (DesSteps8(enc, in, out) < 0) st.SkipWithError("EVP DES failed");
    benchmark::DoNotOptimize(out);
  }
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * 1024);
}

void DesOurs(benchmark::State &st, bool enc) {
  static unsigned char out[2048];
  int len = 0;
  const Bytes &in = enc ? KiB() : g_desct;
  for (auto _ : st) {
    const int r = enc ? desEncrypt(in.data(), static_cast<int>(in.size()),
                                   kDesKey, 24, out, &len)
                      : desDecrypt(in.data(), static_cast<int>(in.size()),
                                   kDesKey, 24, out, &len);
    if (r != 0) st.SkipWithError("DES operation failed");
    benchmark::DoNotOptimize(out);
  }
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * 1024);
}

void DesBaseBench(benchmark::State &st, bool enc) {
  static unsigned char out[2048];
  const Bytes &in = enc ? KiB() : g_desct;
  for (auto _ : st) {
    if (g_des->Run(enc, in, out) < 0) st.SkipWithError("EVP DES failed");
    benchmark::DoNotOptimize(out);
  }
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * 1024);
}

const Bytes &CeaData(size_t n) {
  static const Bytes small = Pattern(1024, 4);
  static const Bytes big = Pattern(1 << 20, 5);
  // Any size other than 1024 gets the 1 MiB buffer, so n must be 1024 or at most 1048576. A larger
  // benchmark size needs a buffer of its own here, because the callers read n bytes.
  return n == small.size() ? small : big;
}

void CeaOurs(benchmark::State &st, size_t n) {
  const Bytes &in = CeaData(n);
  // The cipher does not change the length, so n bytes are enough. The area is allocated before the
  // loop and its cost is not timed.
  Bytes out(n);
  for (auto _ : st) {
    if (CEA_encrypt(in.data(), out.data(), n,
                    reinterpret_cast<const unsigned char *>(kPassword),
                    static_cast<int>(std::strlen(kPassword))) != 0)
      st.SkipWithError("CEA_encrypt failed");
    benchmark::DoNotOptimize(out.data());
  }
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) *
                       static_cast<int64_t>(n));
}

void CeaBase(benchmark::State &st, size_t n) {
  const Bytes &in = CeaData(n);
  Bytes out(n);
  for (auto _ : st) {
    cea64::Encrypt(in.data(), out.data(), n,
                   reinterpret_cast<const unsigned char *>(kPassword),
                   static_cast<int>(std::strlen(kPassword)));
    benchmark::DoNotOptimize(out.data());
  }
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) *
                       static_cast<int64_t>(n));
}

void GenOurs(benchmark::State &st) {
  unsigned char pub[1024], priv[1024];
  int publen = 0, privlen = 0;
  // A writable copy of the text in kPassword: the last argument is a char **, which cannot point
  // to a const array.
  char pw[] = "bench-password-0123";
  char *ppw = pw;
  for (auto _ : st) {
    if (genRSAKeyPwd(1024, "", pub, &publen, priv, &privlen, &ppw) != 0)
      st.SkipWithError("genRSAKeyPwd failed");
    benchmark::DoNotOptimize(priv);
  }
}

// Only generates the key pair, with public exponent 65537 (RSA_F4); nothing is encoded or sealed.
// The time depends on how long the search for primes takes and varies from one iteration to the
// next.
void GenBase(benchmark::State &st) {
  for (auto _ : st) {
    RSA *r = RSA_generate_key(1024, RSA_F4, nullptr, nullptr);
    if (r == nullptr) st.SkipWithError("RSA_generate_key failed");
    RSA_free(r);
  }
}

// The set-up and tear-down calls of the frame (frame/frame_calls.h), on
// their own and all of them each time: what the frame costs at the most. (On
// OpenSSL 3 the library skips the two error-string loaders that reinsert their
// tables on every call once they have run; frame_base64enc_3B shows what one
// real call adds.)
void FrameOnly(benchmark::State &st) {
// The frame macros apply this to each of their entries. arguments carries its own parentheses, so
// one entry expands to a complete call with its semicolon.
#define MRV_BENCH_CALL(function, arguments) function arguments;
  for (auto _ : st) {
    MRV_FRAME_LOADERS(MRV_BENCH_CALL)
    MRV_FRAME_STRING_LOADERS(MRV_BENCH_CALL)
    MRV_FRAME_TEARDOWN(MRV_BENCH_CALL)
  }
#undef MRV_BENCH_CALL
}

// The cheapest complete library call beside the same work done bare: shows
// what the frame adds to one call.
void B64SmallOurs(benchmark::State &st) {
  // Three bytes are one base64 group, four characters, so almost no encoding work hides the cost
  // of the call itself.
  const unsigned char in[3] = {1, 2, 3};
  unsigned char out[8];
  int len = 0;
  for (auto _ : st) {
    if (base64enc(in, 3, out, &len) != 0) st.SkipWithError("base64enc failed");
    benchmark::DoNotOptimize(out);
  }
}

void B64SmallBase(benchmark::State &st) {
  const unsigned char in[3] = {1, 2, 3};
  unsigned char out[8];
  for (auto _ : st) {
    EVP_EncodeBlock(out, in, 3);
    benchmark::DoNotOptimize(out);
  }
}

// ---- start-up checks: each pair does the same work -------------------------

void SelfCheck() {
  // Besides comparing, this fills g_sig1024, g_privenc, g_pubenc, g_b64text and g_desct. Each is
  // copied out of the shared area before a later call overwrites it, so the order of the steps
  // matters.
  const KeyPair &k1 = *g_k1024;
  unsigned char out[4096], ref[4096];
  int len = 0;

  for (const KeyPair *kp : {g_k1024, g_k2048}) {
    Check(sign(SignData().data(), static_cast<int>(SignData().size()),
               kp->sealed.data(), static_cast<int>(kp->sealed.size()),
               kPassword, out, &len) == 0,
          "sign");
    unsigned char md[SHA_DIGEST_LENGTH];
    SHA1(SignData().data(), SignData().size(), md);
    const int r = RSA_private_encrypt(20, md, ref, kp->priv, RSA_PKCS1_PADDING);
    // Byte equality can be asked for because private-key padding (type 1) is a fixed fill with
    // nothing random. The lengths are compared first, so that a -1 never reaches memcmp.
    Check(len == r && std::memcmp(out, ref, static_cast<size_t>(r)) == 0,
          "sign gives the bytes of SHA-1 + RSA_private_encrypt");
    // Only the 1024-bit signature is kept, as the verification benchmarks use that key alone.
    if (kp == g_k1024) g_sig1024.assign(out, out + len);
  }
  Check(verifySign(SignData().data(), static_cast<int>(SignData().size()),
                   k1.cert.data(), static_cast<int>(k1.cert.size()),
                   g_sig1024.data(), static_cast<int>(g_sig1024.size())) == 0,
        "verifySign");

  Check(privateEncryptPwd(KiB().data(), 1024, k1.sealed.data(),
                          static_cast<int>(k1.sealed.size()), kPassword, out,
                          &len) == 0,
        "privateEncryptPwd");
  g_privenc.assign(out, out + len);
  const int r = ChunkEncrypt(RSA_private_encrypt, k1.priv, KiB(), ref);
  Check(r == len && std::memcmp(out, ref, static_cast<size_t>(r)) == 0,
        "privateEncryptPwd gives the bytes of the RSA_private_encrypt loop");
  Check(publicEncryptCert(KiB().data(), 1024, k1.cert.data(),
                          static_cast<int>(k1.cert.size()), out, &len) == 0,
        "publicEncryptCert");
  g_pubenc.assign(out, out + len);
  // Public-key padding is random, so two encryptions of the same data differ and only the
  // recovered plaintext can be compared.
  Check(ChunkDecrypt(RSA_private_decrypt, k1.priv, g_pubenc, ref) == 1024 &&
            std::memcmp(ref, KiB().data(), 1024) == 0,
        "publicEncryptCert output opens with the RSA_private_decrypt loop");
  // Opens the library's own ciphertext. The && chain looks at len and out only after the call has
  // succeeded and set them.
  Check(privateDecryptPwd(g_pubenc.data(), static_cast<int>(g_pubenc.size()),
                          k1.sealed.data(), static_cast<int>(k1.sealed.size()),
                          kPassword, out, &len) == 0 &&
            len == 1024 && std::memcmp(out, KiB().data(), 1024) == 0,
        "privateDecryptPwd");
  Check(publicDecryptCert(g_privenc.data(), static_cast<int>(g_privenc.size()),
                          k1.cert.data(), static_cast<int>(k1.cert.size()), out,
                          &len) == 0 &&
            len == 1024 && std::memcmp(out, KiB().data(), 1024) == 0,
        "publicDecryptCert");

  Check(base64enc(B64Data().data(), 3072, out, &len) == 0, "base64enc");
  g_b64text.assign(out, out + len);
  const int e = EVP_EncodeBlock(ref, B64Data().data(), 3072);
  Check(e == len && std::memcmp(out, ref, static_cast<size_t>(e)) == 0,
        "base64enc gives the bytes of EVP_EncodeBlock");
  // The input length is passed by value before the call stores the new one through &len, so one
  // variable can serve as both. The text is read from the copy in g_b64text, since out is now the
  // destination.
  Check(base64dec(reinterpret_cast<const char *>(g_b64text.data()), len, out,
                  &len) == 0 &&
            len == 3072 && std::memcmp(out, B64Data().data(), 3072) == 0,
        "base64dec");

  Check(desEncrypt(KiB().data(), 1024, kDesKey, 24, out, &len) == 0,
        "desEncrypt");
  g_desct.assign(out, out + len);
  const int d = g_des->Run(true, KiB(), ref);
  Check(d == len && std::memcmp(out, ref, static_cast<size_t>(d)) == 0,
        "desEncrypt gives the bytes of the EVP loop");
  // Run puts its plaintext in ref and desDecrypt puts its own in out, so the last comparison sets
  // one against the other.
  Check(g_des->Run(false, g_desct, ref) == 1024 &&
            desDecrypt(g_desct.data(), static_cast<int>(g_desct.size()),
                       kDesKey, 24, out, &len) == 0 &&
            std::memcmp(out, ref, 1024) == 0,
        "desDecrypt gives the bytes of the EVP loop");

  const auto *pw = reinterpret_cast<const unsigned char *>(kPassword);
  const int pwlen = static_cast<int>(std::strlen(kPassword));
  // Mixes multiples of 16 (16, 1024, 1 MiB) with lengths that leave a rest: 17 leaves 1, 31 leaves
  // 15 and 1000 leaves 8. An error in handling the tail would show up there.
  for (size_t n : {size_t{16}, size_t{17}, size_t{31}, size_t{1024},
                   size_t{1000}, size_t{1} << 20}) {
    const Bytes in = Pattern(n, static_cast<unsigned>(n));
    Bytes a(n), b(n);
    // The two report success differently: CEA_encrypt returns 0, cea64::Encrypt returns a true
    // value.
    Check(CEA_encrypt(in.data(), a.data(), n, pw, pwlen) == 0 &&
              cea64::Encrypt(in.data(), b.data(), n, pw, pwlen) && a == b,
          "CEA_encrypt and the plain 64-bit cipher give the same bytes");
  }
}

}  // namespace

int main(int argc, char **argv) {
  // Static, because the registered benchmarks keep pointers to these objects and use them until
  // the run ends.
  static KeyPair k1, k2;
  static DesBase des;
  const int setup = mrv::test::RunMain("bench set-up failed", [&] {
    k1 = MakeKeyPair(1024);
    k2 = MakeKeyPair(2048);
    g_k1024 = &k1;
    g_k2048 = &k2;
    // Has to come before SelfCheck, which calls Run through g_des.
    Check(des.ctx && des.cipher, "DES-EDE3-CBC cipher");
    g_des = &des;
    SelfCheck();
    return 0;
  });
  // Nothing is registered or timed unless the whole set-up, SelfCheck included, returned 0.
  if (setup != 0) return 1;
  // Goes to stderr, so it does not mix with the report that the benchmark library prints to stdout
  // by default.
  std::fprintf(stderr,
               "start-up checks passed (sealed keys: %zu and %zu bytes)\n",
               k1.sealed.size(), k2.sealed.size());

  using benchmark::RegisterBenchmark;
  // The arguments after the function are stored now and handed over after the State on each run.
  // The key pointers therefore have to be set before this point.
  RegisterBenchmark("sign_1024/ours", SignOurs, g_k1024);
  RegisterBenchmark("sign_1024/base", SignBase, g_k1024);
  RegisterBenchmark("sign_1024/percall", SignPerCall, g_k1024);
  RegisterBenchmark("sign_2048/ours", SignOurs, g_k2048);
  RegisterBenchmark("sign_2048/base", SignBase, g_k2048);
  RegisterBenchmark("sign_2048/percall", SignPerCall, g_k2048);
  RegisterBenchmark("verifySign_1024/ours", VerifyOurs);
  RegisterBenchmark("verifySign_1024/base", VerifyBase);
  RegisterBenchmark("verifySign_1024/percall", VerifyPerCall);
  // The base is SignBase, not SignPerCall: with the unsealed key cached, the library no longer has
  // to decode it, and neither does this baseline.
  RegisterBenchmark("sign_1024_keycache/ours", SignKeyCache, g_k1024);
  RegisterBenchmark("sign_1024_keycache/base", SignBase, g_k1024);
  // Here the base is the per-call variant, since without the cache both sides decode the
  // certificate every time.
  RegisterBenchmark("verifySign_1024_uncached/ours", VerifyUncached);
  RegisterBenchmark("verifySign_1024_uncached/base", VerifyPerCall);
  RegisterBenchmark("privateEncryptPwd_1KiB/ours", SealedOurs,
                    privateEncryptPwd, &KiB());
  // The flags read: encrypt, with the private key, and, last, whether to decode the key in each
  // iteration.
  RegisterBenchmark("privateEncryptPwd_1KiB/base", RsaBase, true,
                    RSA_private_encrypt, true, &KiB(), false);
  RegisterBenchmark("privateEncryptPwd_1KiB/percall", RsaBase, true,
                    RSA_private_encrypt, true, &KiB(), true);
  RegisterBenchmark("privateDecryptPwd_1KiB/ours", SealedOurs,
                    privateDecryptPwd, &g_pubenc);
  RegisterBenchmark("privateDecryptPwd_1KiB/base", RsaBase, false,
                    RSA_private_decrypt, true, &g_pubenc, false);
  RegisterBenchmark("privateDecryptPwd_1KiB/percall", RsaBase, false,
                    RSA_private_decrypt, true, &g_pubenc, true);
  RegisterBenchmark("publicEncryptCert_1KiB/ours", CertOurs, publicEncryptCert,
                    &KiB());
  // The false after the function selects the key taken from the certificate.
  RegisterBenchmark("publicEncryptCert_1KiB/base", RsaBase, true,
                    RSA_public_encrypt, false, &KiB(), false);
  RegisterBenchmark("publicEncryptCert_1KiB/percall", RsaBase, true,
                    RSA_public_encrypt, false, &KiB(), true);
  RegisterBenchmark("publicDecryptCert_1KiB/ours", CertOurs, publicDecryptCert,
                    &g_privenc);
  RegisterBenchmark("publicDecryptCert_1KiB/base", RsaBase, false,
                    RSA_public_decrypt, false, &g_privenc, false);
  RegisterBenchmark("publicDecryptCert_1KiB/percall", RsaBase, false,
                    RSA_public_decrypt, false, &g_privenc, true);
  RegisterBenchmark("base64enc_3KiB/ours", B64EncOurs);
  RegisterBenchmark("base64enc_3KiB/base", B64EncBase);
  RegisterBenchmark("base64dec_3KiB/ours", B64DecOurs);
  RegisterBenchmark("base64dec_3KiB/base", B64DecBase);
  RegisterBenchmark("desEncrypt_1KiB/ours", DesOurs, true);
  RegisterBenchmark("desEncrypt_1KiB/base", DesBaseBench, true);
  RegisterBenchmark("desEncrypt_1KiB/steps8", DesSteps8Bench, true);
  RegisterBenchmark("desDecrypt_1KiB/ours", DesOurs, false);
  RegisterBenchmark("desDecrypt_1KiB/base", DesBaseBench, false);
  RegisterBenchmark("desDecrypt_1KiB/steps8", DesSteps8Bench, false);
  RegisterBenchmark("CEA_encrypt_1KiB/ours", CeaOurs, size_t{1024});
  RegisterBenchmark("CEA_encrypt_1KiB/base", CeaBase, size_t{1024});
  RegisterBenchmark("CEA_encrypt_1MiB/ours", CeaOurs, size_t{1} << 20);
  RegisterBenchmark("CEA_encrypt_1MiB/base", CeaBase, size_t{1} << 20);
  // A minimum of three seconds gives enough iterations to even out the varying time of the prime
  // search.
  RegisterBenchmark("genRSAKeyPwd_1024/ours", GenOurs)->MinTime(3.0);
  RegisterBenchmark("genRSAKeyPwd_1024/base", GenBase)->MinTime(3.0);
  RegisterBenchmark("frame_base64enc_3B/ours", B64SmallOurs);
  RegisterBenchmark("frame_base64enc_3B/base", B64SmallBase);
  RegisterBenchmark("frame_setup_teardown/only", FrameOnly);

  // Takes the flags it knows out of argc and argv. What is left over is reported as unrecognized
  // by the next call, and the program ends with 1 before it runs anything.
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
