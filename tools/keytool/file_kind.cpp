// Telling what a file holds from its own bytes, so that a certificate or a
// plain key given where a sealed key belongs is named as what it is rather
// than taken for a sealed key under a wrong password.
#include <openssl/decoder.h>
#include <openssl/err.h>
#include <openssl/pem.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "internal.h"

namespace keytool {
namespace {

bool EndsWith(const std::string &s, const char *tail) {
  const size_t n = std::strlen(tail);
  return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

// The first PEM block's label (and whether its header marks it encrypted).
FileKind KindOfPemLabel(const std::string &label, bool encrypted_header) {
  if (label == "CERTIFICATE" || label == "X509 CERTIFICATE" ||
      label == "TRUSTED CERTIFICATE")
    return FileKind::kCertificate;
  if (label == "CERTIFICATE REQUEST" || label == "NEW CERTIFICATE REQUEST")
    return FileKind::kRequest;
  if (EndsWith(label, "PUBLIC KEY")) return FileKind::kPublicKey;
  if (label == "ENCRYPTED PRIVATE KEY") return FileKind::kEncryptedPrivateKey;
  if (EndsWith(label, "PRIVATE KEY"))
    return encrypted_header ? FileKind::kEncryptedPrivateKey
                            : FileKind::kPlainPrivateKey;
  return FileKind::kUnknown;
}

FileKind KindOfPem(const Secret &data) {
  mrv::UniquePtr<BIO> bio(
      BIO_new_mem_buf(data.Data(), static_cast<int>(data.Size())));
  char *name = nullptr, *header = nullptr;
  unsigned char *bytes = nullptr;
  long len = 0;
  const int ok = bio && PEM_read_bio(bio.get(), &name, &header, &bytes, &len);
  mrv::UniquePtr<char> name_owner(name), header_owner(header),
      bytes_owner(reinterpret_cast<char *>(bytes));
  ERR_clear_error();
  if (!ok) return FileKind::kUnknown;
  return KindOfPemLabel(name, header && std::strstr(header, "ENCRYPTED"));
}

template <typename T>
bool DecodesWhole(T *(*d2i)(T **, const unsigned char **, long),
                  const Secret &data) {
  const unsigned char *p = data.Data();
  const long len = static_cast<long>(data.Size());
  mrv::UniquePtr<T> object(d2i(nullptr, &p, len));
  ERR_clear_error();
  return object && p == data.Data() + len;
}

// A passphrase callback that gives none, noting that one was wanted.
int RefusePassphrase(char * /*buf*/, size_t /*size*/, size_t * /*len*/,
                     const OSSL_PARAM * /*params*/, void *asked) {
  *static_cast<bool *>(asked) = true;
  return 0;
}

// Whether OpenSSL's decoders find a key of `selection` in the DER data; an
// encrypted private key sets `encrypted` instead.
bool HoldsKey(const Secret &data, int selection, bool *encrypted) {
  EVP_PKEY *raw = nullptr;
  mrv::UniquePtr<OSSL_DECODER_CTX> dctx(OSSL_DECODER_CTX_new_for_pkey(
      &raw, "DER", nullptr, nullptr, selection, nullptr, nullptr));
  if (!dctx) return false;
  OSSL_DECODER_CTX_set_passphrase_cb(dctx.get(), RefusePassphrase, encrypted);
  const unsigned char *p = data.Data();
  size_t left = data.Size();
  const int ok = OSSL_DECODER_from_data(dctx.get(), &p, &left);
  mrv::UniquePtr<EVP_PKEY> pkey(raw);
  ERR_clear_error();
  return ok == 1 && pkey != nullptr;
}

FileKind KindOfDer(const Secret &data) {
  if (DecodesWhole(d2i_X509, data)) return FileKind::kCertificate;
  if (DecodesWhole(d2i_X509_REQ, data)) return FileKind::kRequest;
  bool encrypted = false;
  if (HoldsKey(data, EVP_PKEY_KEYPAIR, &encrypted))
    return FileKind::kPlainPrivateKey;
  if (encrypted) return FileKind::kEncryptedPrivateKey;
  if (HoldsKey(data, EVP_PKEY_PUBLIC_KEY, &encrypted))
    return FileKind::kPublicKey;
  return FileKind::kUnknown;
}

}  // namespace

FileDescription DescribeFile(const Secret &data) {
  FileDescription d;
  const char kBegin[] = "-----BEGIN ";
  d.pem = data.Size() >= sizeof kBegin - 1 &&
          std::search(data.Data(), data.Data() + data.Size(), kBegin,
                      kBegin + sizeof kBegin - 1) != data.Data() + data.Size();
  d.kind = d.pem ? KindOfPem(data) : KindOfDer(data);
  return d;
}

std::string KindName(const FileDescription &d) {
  const std::string form = d.pem ? "PEM" : "DER";
  switch (d.kind) {
    case FileKind::kCertificate:
      return "an X.509 certificate";
    case FileKind::kRequest:
      return "a PKCS#10 certificate request";
    case FileKind::kPublicKey:
      return "a " + form + " public key";
    case FileKind::kPlainPrivateKey:
      return "a plain " + form + " private key";
    case FileKind::kEncryptedPrivateKey:
      return "an encrypted " + form + " private key";
    case FileKind::kUnknown:
      break;
  }
  return "a file of unknown kind";
}

}  // namespace keytool
