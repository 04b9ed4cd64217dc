// verifySign, getCertID, getPublicKey, publicEncryptCert and
// publicDecryptCert with arbitrary certificate, signature and data bytes.
//
// Input: [op][signature length, 2 bytes BE][signature]
//        [certificate length, 2 bytes BE][certificate][data ...]
// op % 5 picks the operation. The certificate is decoded here as well, and
// each output area is sized from what that certificate allows: the key's
// DER for getPublicKey, k * chunks and k * blocks for the chunked operations
// (none when the certificate has no RSA key), which must stay within the
// library's own output sizes; getCertID's area is the exact length the
// library renders (morvane_certid), so any write past it is caught.
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/sha.h>
#include <openssl/x509.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz_util.h"
#include "morvane_api.h"
#include "testing/ownership.h"

namespace {

// The subject lines as getCertID makes them from the one-line rendering
// "/C=AA/O=Org/CN=Name", or false where OpenSSL 3's X509_NAME_oneline is no
// sure guide: its escapes ("\/", "\xHH") and its "+" between the entries of
// one RDN, which the classic one-line form did not have; and no entry or
// over-long texts.
bool SubjectLines(X509 *x, std::string *lines) {
  X509_NAME *name = X509_get_subject_name(x);
  if (name == nullptr || X509_NAME_entry_count(name) < 1) return false;
  mrv::UniquePtr<char> one(X509_NAME_oneline(name, nullptr, 0));
  if (!one) return false;
  const std::string text = std::string(one.get()) + "/";
  if (text.find_first_of("\\+") != std::string::npos) return false;
  std::string out;
  size_t start = 0;
  for (size_t i = 1; i < text.size(); ++i) {
    if (text[i] == '=') {
      start = i + 1;
    } else if (text[i] == '/') {
      if (i < start) return false;
      if (i - start > 1023) return false;
      out += text.substr(start, i - start);
      out += "\r\n";
    }
  }
  if (out.size() > 1023 || out.size() < 2) return false;
  *lines = out.substr(0, out.size() - 2);
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fz::Reader rd(data, size);
  const uint8_t op = rd.Byte();
  size_t sn = 0, cn = 0, n = 0;
  const uint8_t *sp = rd.Take(rd.Len16(), &sn);
  const uint8_t *cp = rd.Take(rd.Len16(), &cn);
  const uint8_t *dp = rd.Rest(&n);
  fz::Area sig(sp, sn), cert(cp, cn), in(dp, n);

  const unsigned char *q = cp;
  mrv::UniquePtr<X509> x(cn ? d2i_X509(nullptr, &q, static_cast<long>(cn))
                            : nullptr);
  mrv::UniquePtr<EVP_PKEY> pkey(x ? X509_get_pubkey(x.get()) : nullptr);
  mrv::UniquePtr<RSA> rsa(pkey ? EVP_PKEY_get1_RSA(pkey.get()) : nullptr);
  const int k = rsa ? RSA_size(rsa.get()) : 0;
  int len = -12345;

  switch (op % 5) {
    case 0: {
      const int r = verifySign(in.get(), in.isize(), cert.get(), cert.isize(),
                               sig.get(), sig.isize());
      if (n == 0 || cn == 0) {
        fz::Expect(r == MRV_ERR_ARGS, "verifySign args", r);
        break;
      }
      if (!rsa) {
        fz::Expect(r != 0, "no RSA key, no match", r);
        break;
      }
      // What the signature block must match: SHA-1 digest, then zeros.
      unsigned char area[64] = {0};
      SHA1(dp, n, area);
      fz::Area block(static_cast<size_t>(k));
      const int b = RSA_public_decrypt(sig.isize(), sig.get(), block.get(),
                                       rsa.get(), RSA_PKCS1_PADDING);
      if (sn == 0)  // refused as an argument or failing to decrypt
        fz::Expect(r == MRV_ERR_ARGS || r == MRV_ERR_PUBLIC_DECRYPT,
                   "empty signature", r);
      else if (b <= 0)
        fz::Expect(r == MRV_ERR_PUBLIC_DECRYPT, "undecryptable signature", r);
      else if (b <= 64)
        fz::Expect((r == 0) == (std::memcmp(block.get(), area, b) == 0),
                   "match decided by the digest area", r, b);
      break;
    }
    case 1: {
      int need = -1;
      const int q = morvane_certid(cert.get(), cert.isize(), nullptr, 0, &need);
      fz::Expect(q == 0 || q == MRV_ERR_AREA_TOO_SMALL || need == -1,
                 "a failed sizing reports no length", q, need);
      fz::Area out(q == MRV_ERR_AREA_TOO_SMALL ? static_cast<size_t>(need) : 1);
      const int r = getCertID(cert.get(), cert.isize(), out.get(), &len);
      if (cn == 0) fz::Expect(r == MRV_ERR_ARGS, "getCertID args", r);
      fz::Expect((r == 0) == (q == 0 || q == MRV_ERR_AREA_TOO_SMALL),
                 "sizing and getCertID agree", r, q);
      if (r != 0) break;
      fz::Expect(len == (q == 0 ? 0 : need), "subject lines length", len, need);
      std::string want;
      if (x && SubjectLines(x.get(), &want))
        fz::Expect(static_cast<size_t>(len) == want.size() &&
                       std::memcmp(out.get(), want.data(), want.size()) == 0,
                   "subject lines", len, static_cast<long>(want.size()));
      break;
    }
    case 2: {
      const int der = rsa ? i2d_RSAPublicKey(rsa.get(), nullptr) : 0;
      fz::Area out(der > 0 ? static_cast<size_t>(der) : 0);
      const int r = getPublicKey(cert.get(), cert.isize(), out.get(), &len);
      if (cn == 0) fz::Expect(r == MRV_ERR_ARGS, "getPublicKey args", r);
      if (r != 0) break;
      fz::Expect(der > 0 && len == der, "public key length", len, der);
      unsigned char *w = nullptr;
      const int wn = i2d_RSAPublicKey(rsa.get(), &w);
      const mrv::UniquePtr<char> owner(reinterpret_cast<char *>(w));
      fz::Expect(wn == der && std::memcmp(w, out.get(), der) == 0,
                 "public key bytes", wn, der);
      break;
    }
    case 3: {
      fz::Area out(fz::ChunkedSize(k, n, cn));
      const int r = publicEncryptCert(in.get(), in.isize(), cert.get(),
                                      cert.isize(), out.get(), &len);
      if (n == 0 || cn == 0)
        fz::Expect(r == MRV_ERR_ARGS, "publicEncryptCert args", r);
      if (r == 0)
        fz::Expect(static_cast<size_t>(len) == out.size(), "encrypted length",
                   len, out.isize());
      break;
    }
    default: {
      fz::Area out(fz::WholeBlocksSize(k, n));
      const int r = publicDecryptCert(in.get(), in.isize(), cert.get(),
                                      cert.isize(), out.get(), &len);
      if (n == 0 || cn == 0)
        fz::Expect(r == MRV_ERR_ARGS, "publicDecryptCert args", r);
      if (r == 0)
        fz::Expect(len >= 0 && static_cast<size_t>(len) <= out.size(),
                   "decrypted length", len, out.isize());
      break;
    }
  }
  return 0;
}
