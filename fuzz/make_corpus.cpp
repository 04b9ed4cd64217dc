// Writes the seed corpora of the fuzz targets from real inputs: RSA keys,
// sealed keys, certificates, signatures, chunked RSA blocks, Triple-DES
// ciphertexts, CEA buffers and Base64 texts, each in its target's framing.
// Made with OpenSSL and the plain CEA rendering only, so the seeds do not
// depend on the code under test.
//   fuzz_make_corpus OUTDIR      (writes OUTDIR/<target>/<name>)
#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/sha.h>
#include <openssl/x509.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "testing/cea64.h"

namespace {

using Bytes = std::vector<unsigned char>;
std::string g_out;

void Check(bool ok, const char *what) {
  if (!ok) {
    std::fprintf(stderr, "make_corpus: %s failed\n", what);
    std::exit(1);
  }
}

void Write(const std::string &target, const std::string &name, const Bytes &b) {
  const std::string dir = g_out + "/" + target;
  mkdir(g_out.c_str(), 0755);
  mkdir(dir.c_str(), 0755);
  FILE *f = std::fopen((dir + "/" + name).c_str(), "wb");
  Check(f != nullptr, "open");
  Check(std::fwrite(b.data(), 1, b.size(), f) == b.size(), "write");
  std::fclose(f);
}

struct Frame {
  Bytes b;
  Frame &U8(unsigned v) {
    b.push_back(static_cast<unsigned char>(v));
    return *this;
  }
  Frame &U16(size_t v) {
    b.push_back(static_cast<unsigned char>(v >> 8));
    b.push_back(static_cast<unsigned char>(v));
    return *this;
  }
  Frame &Raw(const Bytes &v) {
    b.insert(b.end(), v.begin(), v.end());
    return *this;
  }
  Frame &Raw(const std::string &v) {
    b.insert(b.end(), v.begin(), v.end());
    return *this;
  }
};

Bytes Str(const std::string &s) { return Bytes(s.begin(), s.end()); }

Bytes Pattern(size_t n, unsigned seed) {
  Bytes b(n);
  unsigned x = seed * 2654435761u + 7;
  for (auto &c : b) {
    x = x * 1103515245u + 12345u;
    c = static_cast<unsigned char>(x >> 16);
  }
  return b;
}

RSA *NewRsa(int bits) {
  BIGNUM *e = BN_new();
  RSA *r = RSA_new();
  Check(e && r && BN_set_word(e, RSA_F4) &&
            RSA_generate_key_ex(r, bits, e, nullptr) == 1,
        "RSA key generation");
  BN_free(e);
  return r;
}

Bytes PrivDer(RSA *r) {
  Bytes b(static_cast<size_t>(i2d_RSAPrivateKey(r, nullptr)));
  unsigned char *p = b.data();
  i2d_RSAPrivateKey(r, &p);
  return b;
}

Bytes Seal(const Bytes &der, const std::string &pw) {
  Bytes s(der.size());
  Check(cea64::Encrypt(der.data(), s.data(), der.size(),
                       reinterpret_cast<const unsigned char *>(pw.data()),
                       static_cast<int>(pw.size())),
        "sealing");
  return s;
}

Bytes CertFor(EVP_PKEY *pkey, const char *cn) {
  X509 *x = X509_new();
  X509_set_version(x, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(x), 7);
  X509_gmtime_adj(X509_getm_notBefore(x), 0);
  X509_gmtime_adj(X509_getm_notAfter(x), 3600L * 24 * 365);
  X509_NAME *name = X509_get_subject_name(x);
  auto add = [&](const char *f, const char *v) {
    X509_NAME_add_entry_by_txt(name, f, MBSTRING_ASC,
                               reinterpret_cast<const unsigned char *>(v), -1,
                               -1, 0);
  };
  add("C", "AA");
  add("O", "Org");
  add("CN", cn);
  X509_set_issuer_name(x, name);
  X509_set_pubkey(x, pkey);
  Check(X509_sign(x, pkey, EVP_sha256()) > 0, "certificate signature");
  Bytes b(static_cast<size_t>(i2d_X509(x, nullptr)));
  unsigned char *p = b.data();
  i2d_X509(x, &p);
  X509_free(x);
  return b;
}

Bytes RsaChunks(RSA *r, const Bytes &in, bool priv) {
  const int k = RSA_size(r), m = k - 11;
  Bytes out;
  for (size_t off = 0; off < in.size(); off += m) {
    const int len = static_cast<int>(std::min<size_t>(m, in.size() - off));
    Bytes blk(static_cast<size_t>(k));
    const int n = priv ? RSA_private_encrypt(len, in.data() + off, blk.data(),
                                             r, RSA_PKCS1_PADDING)
                       : RSA_public_encrypt(len, in.data() + off, blk.data(), r,
                                            RSA_PKCS1_PADDING);
    Check(n == k, "RSA chunk");
    out.insert(out.end(), blk.begin(), blk.end());
  }
  return out;
}

Bytes Signature(RSA *r, const Bytes &data) {
  unsigned char md[SHA_DIGEST_LENGTH];
  SHA1(data.data(), data.size(), md);
  Bytes s(static_cast<size_t>(RSA_size(r)));
  Check(RSA_private_encrypt(20, md, s.data(), r, RSA_PKCS1_PADDING) > 0,
        "signature");
  return s;
}

Bytes Base64(const Bytes &in) {
  Bytes t(4 * ((in.size() + 2) / 3) + 1);
  const int n =
      EVP_EncodeBlock(t.data(), in.data(), static_cast<int>(in.size()));
  t.resize(static_cast<size_t>(n));
  return t;
}

Bytes Des(const Bytes &key, const Bytes &in) {
  EVP_CIPHER_CTX *c = EVP_CIPHER_CTX_new();
  unsigned char iv[8];
  std::memset(iv, 0, sizeof iv);
  Bytes out(in.size() + 8);
  int n = 0, f = 0;
  Check(EVP_EncryptInit_ex(c, EVP_des_ede3_cbc(), nullptr, key.data(), iv) &&
            EVP_EncryptUpdate(c, out.data(), &n, in.data(),
                              static_cast<int>(in.size())) &&
            EVP_EncryptFinal_ex(c, out.data() + n, &f),
        "Triple-DES");
  EVP_CIPHER_CTX_free(c);
  out.resize(static_cast<size_t>(n + f));
  return out;
}

}  // namespace

int main(int argc, char **argv) {
  Check(argc == 2, "usage: fuzz_make_corpus OUTDIR");
  g_out = argv[1];
  const std::string pw = "corpus-password";
  const Bytes data = Str("The quick brown fox jumps over the lazy dog");

  // Base64 texts.
  Write("base64", "three", Base64(Str("abc")));
  Write("base64", "pad2", Base64(Str("a")));
  Write("base64", "pad1", Base64(Str("ab")));
  Write("base64", "long", Base64(Pattern(300, 1)));
  Write("base64", "lineends", Str("YWJj\r\nZGVm==\n\n\n"));
  Write("base64", "allpad", Str("===="));

  // Triple-DES: [key length][key][data].
  const Bytes key24 = Pattern(24, 2);
  Write("des", "ciphertext", Frame().U8(24).Raw(key24).Raw(Des(key24, data)).b);
  Write("des", "plaintext", Frame().U8(24).Raw(key24).Raw(data).b);
  Write("des", "shortkey", Frame().U8(5).Raw(Str("short")).Raw(data).b);
  Write(
      "des", "zerobyte",
      Frame().U8(30).Raw(Pattern(30, 3)).Raw(Str(std::string("ab\0cd", 5))).b);

  // CEA: [key length][key][direction][buffer].
  Write("cea", "block", Frame().U8(1).U8(0x27).U8(0).Raw(Pattern(16, 4)).b);
  Write("cea", "steal17",
        Frame().U8(7).Raw(Pattern(7, 5)).U8(1).Raw(Pattern(17, 6)).b);
  Write("cea", "key128",
        Frame().U8(128).Raw(Pattern(128, 7)).U8(0).Raw(Pattern(100, 8)).b);
  Write("cea", "key129",
        Frame().U8(129).Raw(Pattern(129, 9)).U8(2).Raw(Pattern(33, 10)).b);

  // Sealed keys: [op][pw length][pw][key length 16][key][data].
  RSA *r1024 = NewRsa(1024);
  RSA *r512 = NewRsa(512);
  const Bytes der1024 = PrivDer(r1024), der512 = PrivDer(r512);
  const Bytes sealed1024 = Seal(der1024, pw), sealed512 = Seal(der512, pw);
  auto sealedFrame = [&](unsigned op, const Bytes &key, const Bytes &in) {
    return Frame()
        .U8(op)
        .U8(static_cast<unsigned>(pw.size()))
        .Raw(pw)
        .U16(key.size())
        .Raw(key)
        .Raw(in)
        .b;
  };
  Write("sealed", "sign1024", sealedFrame(0, sealed1024, data));
  Write("sealed", "privenc1024", sealedFrame(1, sealed1024, Pattern(200, 11)));
  Write("sealed", "privdec1024",
        sealedFrame(2, sealed1024, RsaChunks(r1024, Pattern(150, 12), false)));
  Write("sealed", "sign512plain", sealedFrame(4 | 0, der512, data));
  Write("sealed", "privenc512plain", sealedFrame(4 | 1, der512, data));
  Write("sealed", "privdec512plain",
        sealedFrame(4 | 2, der512, RsaChunks(r512, data, false)));
  Write("sealed", "privdec512",
        sealedFrame(2, sealed512, RsaChunks(r512, data, false)));

  // Certificates: [op][sig length 16][sig][cert length 16][cert][data].
  EVP_PKEY *pk = EVP_PKEY_new();
  EVP_PKEY_set1_RSA(pk, r1024);
  const Bytes cert = CertFor(pk, "Name");
  const Bytes sig = Signature(r1024, data);
  auto certFrame = [&](unsigned op, const Bytes &s, const Bytes &c,
                       const Bytes &in) {
    return Frame().U8(op).U16(s.size()).Raw(s).U16(c.size()).Raw(c).Raw(in).b;
  };
  Write("cert", "verify", certFrame(0, sig, cert, data));
  Write("cert", "certid", certFrame(1, {}, cert, {}));
  Write("cert", "pubkey", certFrame(2, {}, cert, {}));
  Write("cert", "pubenc", certFrame(3, {}, cert, Pattern(200, 13)));
  Write("cert", "pubdec",
        certFrame(4, {}, cert, RsaChunks(r1024, Pattern(150, 14), true)));
  // PHP 5.3 module calls: [function index][argument count][arguments].
  auto S = [](Frame &f, const Bytes &v) -> Frame & {
    return f.U8(4).U16(v.size()).Raw(v);
  };
  auto L = [](Frame &f, long v) -> Frame & {
    f.U8(1);
    for (int i = 7; i >= 0; --i)
      f.U8(static_cast<unsigned>(v >> (8 * i)) & 0xff);
    return f;
  };
  auto call = [](unsigned fn, unsigned argc) {
    Frame f;
    f.U8(fn).U8(argc);
    return f;
  };
  const Bytes pwb = Str(pw);
  {
    Frame f = call(0, 1);
    Write("php53", "confirm", S(f, Str("morvane")).b);
  }
  {
    Frame f = call(1, 3);
    L(f, 512);
    S(f, Str(""));
    Write("php53", "genrsakeypwd", S(f, pwb).b);
  }
  {
    Frame f = call(2, 3);
    S(f, data);
    S(f, sealed1024);
    Write("php53", "sign", S(f, pwb).b);
  }
  {
    Frame f = call(3, 3);
    S(f, data);
    S(f, cert);
    Write("php53", "verifysign", S(f, sig).b);
  }
  {
    Frame f = call(4, 1);
    Write("php53", "base64enc", S(f, data).b);
  }
  {
    Frame f = call(5, 1);
    Write("php53", "base64dec", S(f, Base64(data)).b);
  }
  {
    Frame f = call(6, 1);
    Write("php53", "getcertid", S(f, cert).b);
  }
  {
    Frame f = call(7, 1);
    Write("php53", "getpublickey", S(f, cert).b);
  }
  {
    Frame f = call(8, 3);
    S(f, data);
    S(f, sealed1024);
    Write("php53", "privateencryptpwd", S(f, pwb).b);
  }
  {
    Frame f = call(9, 3);
    S(f, RsaChunks(r1024, data, false));
    S(f, sealed1024);
    Write("php53", "privatedecryptpwd", S(f, pwb).b);
  }
  {
    Frame f = call(10, 2);
    S(f, data);
    Write("php53", "publicencryptcert", S(f, cert).b);
  }
  {
    Frame f = call(11, 2);
    S(f, RsaChunks(r1024, data, true));
    Write("php53", "publicdecryptcert", S(f, cert).b);
  }
  {
    Frame f = call(12, 2);
    S(f, data);
    Write("php53", "desencrypt", S(f, key24).b);
  }
  {
    Frame f = call(13, 2);
    S(f, Des(key24, data));
    Write("php53", "desdecrypt", S(f, key24).b);
  }
  {
    Frame f = call(14, 2);
    L(f, 8);
    Write("php53", "gendeskey", S(f, Str("42")).b);
  }

  EVP_PKEY *ec = EVP_EC_gen("P-256");
  Check(ec != nullptr, "EC key");
  const Bytes eccert = CertFor(ec, "Elliptic/With=Odd");
  Write("cert", "ec_certid", certFrame(1, {}, eccert, {}));
  Write("cert", "ec_verify", certFrame(0, sig, eccert, data));
  EVP_PKEY_free(ec);
  EVP_PKEY_free(pk);
  RSA_free(r1024);
  RSA_free(r512);
  return 0;
}
