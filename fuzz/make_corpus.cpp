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

#include "morvane_functions.h"
#include "testing/pki.h"

namespace {

using mrv::test::Bytes;
using mrv::test::Check;
using mrv::test::Pattern;
using mrv::test::ToBytes;

// Output root; main sets it before WriteCorpora runs, because Write builds every path from it.
std::string g_out;

// The module's functions by their place in its function table, and the
// type string that gives each one's argument count.
enum class Fn : unsigned {
// Both macro arguments are the same here, so entries of either kind get an enumerator and none
// shifts the numbering of those after it.
#define MRV_CORPUS_FN(name, ...) name,
  MRV_PHP_FUNCTIONS(MRV_CORPUS_FN, MRV_CORPUS_FN)
#undef MRV_CORPUS_FN
};
// Expanded from the same list in the same order as Fn, so an Fn value is also the index of its
// type string.
const char *const kTypes[] = {
#define MRV_CORPUS_TYPES(name, types, ...) types,
    MRV_PHP_FUNCTIONS(MRV_CORPUS_TYPES, MRV_CORPUS_TYPES)
#undef MRV_CORPUS_TYPES
};

// Results of mkdir are ignored so that a second run into existing directories works; a directory
// that could not be made shows up as a failed open. Only the last two levels are created, so the
// parent of OUTDIR must exist. A seed of the same name is overwritten.
void Write(const std::string &target, const std::string &name, const Bytes &b) {
  const std::string dir = g_out + "/" + target;
  mkdir(g_out.c_str(), 0755);
  mkdir(dir.c_str(), 0755);
  FILE *f = std::fopen((dir + "/" + name).c_str(), "wb");
  Check(f != nullptr, "open");
  Check(std::fwrite(b.data(), 1, b.size(), f) == b.size(), "write");
  std::fclose(f);
}

// Builds one input by chained appends, each returning the frame itself. Taking .b from a temporary
// Frame inside a Write call is fine, since the temporary lives until that full expression ends.
struct Frame {
  Bytes b;
  Frame &U8(unsigned v) {
    b.push_back(static_cast<unsigned char>(v));
    return *this;
  }
  // High byte first, as Reader::Len16 reads it: 300 is stored as 0x01 0x2C. Lengths above 65535
  // would lose their upper bits and misalign the fields behind them.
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

// An empty result from the sealer counts as failure, so no seed is written with a missing key.
Bytes Seal(const Bytes &der, const std::string &pw) {
  Bytes s = mrv::test::ReferenceSeal(der, pw);
  Check(!s.empty(), "sealing");
  return s;
}

// PKCS#1 v1.5 padding needs at least 11 bytes, so a k-byte modulus carries k - 11 data bytes per
// block. With k = 128, 150 bytes split into 117 and 33 and give two blocks, 256 bytes. Set priv
// for blocks that the public key opens, clear it for blocks that the private key opens.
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

// The bare 20-byte digest is padded and encrypted, without the DigestInfo wrapper that RSA_sign
// would add. The sealed and cert targets compute their expected blocks over the bare digest too.
Bytes Signature(RSA *r, const Bytes &data) {
  unsigned char md[SHA_DIGEST_LENGTH];
  SHA1(data.data(), data.size(), md);
  Bytes s(static_cast<size_t>(RSA_size(r)));
  Check(RSA_private_encrypt(20, md, s.data(), r, RSA_PKCS1_PADDING) > 0,
        "signature");
  return s;
}

// EVP_EncodeBlock also writes a terminating zero that its return value leaves out. For "abc" the
// buffer has 5 bytes and the result is cut to 4.
Bytes Base64(const Bytes &in) {
  Bytes t(4 * ((in.size() + 2) / 3) + 1);
  const int n =
      EVP_EncodeBlock(t.data(), in.data(), static_cast<int>(in.size()));
  t.resize(static_cast<size_t>(n));
  return t;
}

// The key must hold at least 24 bytes, as the cipher reads that many without a length. Padding
// adds 1 to 8 bytes, hence the 8 spare: 43 bytes of input become 48.
Bytes Des(const Bytes &key, const Bytes &in) {
  mrv::UniquePtr<EVP_CIPHER_CTX> ctx(EVP_CIPHER_CTX_new());
  EVP_CIPHER_CTX *c = ctx.get();
  unsigned char iv[8];
  std::memset(iv, 0, sizeof iv);
  Bytes out(in.size() + 8);
  int n = 0, f = 0;
  Check(EVP_EncryptInit_ex(c, EVP_des_ede3_cbc(), nullptr, key.data(), iv) &&
            EVP_EncryptUpdate(c, out.data(), &n, in.data(),
                              static_cast<int>(in.size())) &&
            EVP_EncryptFinal_ex(c, out.data() + n, &f),
        "Triple-DES");
  out.resize(static_cast<size_t>(n + f));
  return out;
}

int WriteCorpora() {
  const std::string pw = "corpus-password";
  // These 43 bytes fit a single RSA chunk even under the 512-bit key, whose limit is 64 - 11 = 53.
  const Bytes data = ToBytes("The quick brown fox jumps over the lazy dog");

  // Base64 texts.
  Write("base64", "three", Base64(ToBytes("abc")));
  Write("base64", "pad2", Base64(ToBytes("a")));
  Write("base64", "pad1", Base64(ToBytes("ab")));
  Write("base64", "long", Base64(Pattern(300, 1)));
  // Line ends in the middle and at the end, and padding after a group that is already complete.
  Write("base64", "lineends", ToBytes("YWJj\r\nZGVm==\n\n\n"));
  Write("base64", "allpad", ToBytes("===="));

  // Triple-DES: [key length][key][data].
  const Bytes key24 = Pattern(24, 2);
  // The des target both decrypts and encrypts its data field, so this seed gets the decryption
  // going and the next one the round trip.
  Write("des", "ciphertext", Frame().U8(24).Raw(key24).Raw(Des(key24, data)).b);
  Write("des", "plaintext", Frame().U8(24).Raw(key24).Raw(data).b);
  Write("des", "shortkey", Frame().U8(5).Raw(ToBytes("short")).Raw(data).b);
  // The explicit length 5 keeps the bytes after the inner zero. The target then expects a
  // round-trip length of 2.
  Write("des", "zerobyte",
        Frame()
            .U8(30)
            .Raw(Pattern(30, 3))
            .Raw(ToBytes(std::string("ab\0cd", 5)))
            .b);

  // CEA: [key length][key][direction][buffer].
  Write("cea", "block", Frame().U8(1).U8(0x27).U8(0).Raw(Pattern(16, 4)).b);
  // One byte more than a block, the smallest buffer with a partial tail.
  Write("cea", "steal17",
        Frame().U8(7).Raw(Pattern(7, 5)).U8(1).Raw(Pattern(17, 6)).b);
  // The longest accepted key; the next seed is one byte over and must be refused.
  Write("cea", "key128",
        Frame().U8(128).Raw(Pattern(128, 7)).U8(0).Raw(Pattern(100, 8)).b);
  Write("cea", "key129",
        Frame().U8(129).Raw(Pattern(129, 9)).U8(2).Raw(Pattern(33, 10)).b);

  // Sealed keys: [op][pw length][pw][key length 16][key][data].
  const auto k1024 =
      mrv::test::MakeRsaFixture(1024, mrv::test::Subject("Org", "Name"));
  const auto k512 =
      mrv::test::MakeRsaFixture(512, mrv::test::Subject("Org", "Small"));
  RSA *r1024 = k1024->rsa.get();
  RSA *r512 = k512->rsa.get();
  const Bytes &der1024 = k1024->der, &der512 = k512->der;
  const Bytes sealed1024 = Seal(der1024, pw), sealed512 = Seal(der512, pw);
  // The password length takes one byte and the key length two, so pw must stay below 256 bytes.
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
  // Made with the public half, so that the private key in the same frame can open the two blocks.
  Write("sealed", "privdec1024",
        sealedFrame(2, sealed1024, RsaChunks(r1024, Pattern(150, 12), false)));
  Write("sealed", "sign512plain", sealedFrame(4 | 0, der512, data));
  Write("sealed", "privenc512plain", sealedFrame(4 | 1, der512, data));
  Write("sealed", "privdec512plain",
        sealedFrame(4 | 2, der512, RsaChunks(r512, data, false)));
  Write("sealed", "privdec512",
        sealedFrame(2, sealed512, RsaChunks(r512, data, false)));

  // Certificates: [op][sig length 16][sig][cert length 16][cert][data].
  const Bytes &cert = k1024->cert;
  const Bytes sig = Signature(r1024, data);
  // An empty signature still writes its two length bytes; without them the certificate would be
  // read as the signature.
  auto certFrame = [&](unsigned op, const Bytes &s, const Bytes &c,
                       const Bytes &in) {
    return Frame().U8(op).U16(s.size()).Raw(s).U16(c.size()).Raw(c).Raw(in).b;
  };
  Write("cert", "verify", certFrame(0, sig, cert, data));
  Write("cert", "certid", certFrame(1, {}, cert, {}));
  Write("cert", "pubkey", certFrame(2, {}, cert, {}));
  Write("cert", "pubenc", certFrame(3, {}, cert, Pattern(200, 13)));
  // Private-key blocks, because publicDecryptCert opens them with the certificate's public key.
  Write("cert", "pubdec",
        certFrame(4, {}, cert, RsaChunks(r1024, Pattern(150, 14), true)));
  // PHP 5.3 module calls: [function index][argument count][arguments].
  auto S = [](Frame &f, const Bytes &v) -> Frame & {
    return f.U8(4).U16(v.size()).Raw(v);
  };
  // Type 1, then eight bytes from the highest down: 512 becomes six zero bytes, 0x02, 0x00.
  auto L = [](Frame &f, long v) -> Frame & {
    f.U8(1);
    for (int i = 7; i >= 0; --i)
      f.U8(static_cast<unsigned>(v >> (8 * i)) & 0xff);
    return f;
  };
  // The type string has one character per argument, so its length is the count. The caller must
  // append that many values in parameter order; the target reads any that are missing as null.
  auto call = [](Fn fn) {
    const unsigned i = static_cast<unsigned>(fn);
    Frame f;
    f.U8(i).U8(static_cast<unsigned>(std::strlen(kTypes[i])));
    return f;
  };
  const Bytes pwb = ToBytes(pw);
  {
    Frame f = call(Fn::confirm_morvane_compiled);
    Write("php53", "confirm", S(f, ToBytes("morvane")).b);
  }
  {
    // A size of 512 is below the target's bound of 1024, so it reaches the module unchanged.
    Frame f = call(Fn::genRSAKeyPwd);
    L(f, 512);
    S(f, ToBytes(""));
    Write("php53", "genrsakeypwd", S(f, pwb).b);
  }
  {
    Frame f = call(Fn::sign);
    S(f, data);
    S(f, sealed1024);
    Write("php53", "sign", S(f, pwb).b);
  }
  {
    Frame f = call(Fn::verifySign);
    S(f, data);
    S(f, cert);
    Write("php53", "verifysign", S(f, sig).b);
  }
  {
    Frame f = call(Fn::base64enc);
    Write("php53", "base64enc", S(f, data).b);
  }
  {
    Frame f = call(Fn::base64dec);
    Write("php53", "base64dec", S(f, Base64(data)).b);
  }
  {
    Frame f = call(Fn::getCertID);
    Write("php53", "getcertid", S(f, cert).b);
  }
  {
    Frame f = call(Fn::getPublicKey);
    Write("php53", "getpublickey", S(f, cert).b);
  }
  {
    Frame f = call(Fn::privateEncryptPwd);
    S(f, data);
    S(f, sealed1024);
    Write("php53", "privateencryptpwd", S(f, pwb).b);
  }
  {
    Frame f = call(Fn::privateDecryptPwd);
    S(f, RsaChunks(r1024, data, false));
    S(f, sealed1024);
    Write("php53", "privatedecryptpwd", S(f, pwb).b);
  }
  {
    Frame f = call(Fn::publicEncryptCert);
    S(f, data);
    Write("php53", "publicencryptcert", S(f, cert).b);
  }
  {
    Frame f = call(Fn::publicDecryptCert);
    S(f, RsaChunks(r1024, data, true));
    Write("php53", "publicdecryptcert", S(f, cert).b);
  }
  {
    Frame f = call(Fn::desEncrypt);
    S(f, data);
    Write("php53", "desencrypt", S(f, key24).b);
  }
  {
    Frame f = call(Fn::desDecrypt);
    // Encrypted under the same key24 that is passed below, so the call can succeed.
    S(f, Des(key24, data));
    Write("php53", "desdecrypt", S(f, key24).b);
  }
  {
    Frame f = call(Fn::genDESKey);
    L(f, 8);
    Write("php53", "gendeskey", S(f, ToBytes("42")).b);
  }

  // A certificate without an RSA key takes the cert target down the branch where verifySign must
  // not report a match. The slash and equals sign in the name are the characters SubjectLines
  // splits at.
  mrv::UniquePtr<EVP_PKEY> ec(EVP_EC_gen("P-256"));
  Check(ec != nullptr, "EC key");
  const Bytes eccert = mrv::test::MakeCert(
      ec.get(), mrv::test::Subject("Org", "Elliptic/With=Odd"));
  Write("cert", "ec_certid", certFrame(1, {}, eccert, {}));
  Write("cert", "ec_verify", certFrame(0, sig, eccert, data));
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: fuzz_make_corpus OUTDIR\n");
    return 1;
  }
  g_out = argv[1];
  return mrv::test::RunMain("make_corpus", WriteCorpora);
}
