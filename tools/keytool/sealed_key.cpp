// Sealed keys: sealing DER under a password, and the strict unsealing the
// commands that work on a sealed key start with.
#include <openssl/err.h>

#include <string>

#include "internal.h"

namespace keytool {

Bytes Seal(const Secret &der, const Secret &pw) {
  const size_t len = der.Size();
  Bytes sealed(len);
  int rc = CEA_encrypt(der.Data(), sealed.data(), len, pw.Data(),
                       static_cast<int>(pw.Size()));
  if (rc != 0) Fail(kCrypto, "CEA_encrypt failed with " + std::to_string(rc));
  // The sealed bytes must give the DER back before they are written.
  Secret check(len);
  rc = CEA_decrypt(sealed.data(), check.Data(), len, pw.Data(),
                   static_cast<int>(pw.Size()));
  if (rc != 0 || CRYPTO_memcmp(check.Data(), der.Data(), len) != 0)
    Fail(kCrypto, "the sealed key does not unseal to its DER encoding");
  return sealed;
}

namespace {

// Why the unsealed bytes of `path` are no private key: a sealed public key,
// a file of another kind (named from its own bytes), or a wrong password.
[[noreturn]] void FailToUnseal(const std::string &path, const Secret &sealed,
                               const Secret &unsealed) {
  const long len = static_cast<long>(unsealed.Size());
  const unsigned char *p = unsealed.Data();
  mrv::UniquePtr<RSA> pub(d2i_RSAPublicKey(nullptr, &p, len));
  ERR_clear_error();
  if (pub && p == unsealed.Data() + len)
    Fail(kWrongPassword,
         path + " is a sealed public key; a sealed private key is needed");
  RefuseOtherKind(path, sealed);
  Fail(kWrongPassword, "wrong password for sealed key " + path);
}

}  // namespace

void RefuseOtherKind(const std::string &path, const Secret &data) {
  const FileDescription d = DescribeFile(data);
  switch (d.kind) {
    case FileKind::kPlainPrivateKey:
    case FileKind::kEncryptedPrivateKey:
      Fail(kWrongPassword,
           path + " is " + KindName(d) + ": seal it with `" + kProg + " seal`");
    case FileKind::kCertificate:
    case FileKind::kRequest:
    case FileKind::kPublicKey:
      Fail(kWrongPassword, path + " is " + KindName(d) + ", not a sealed key");
    case FileKind::kUnknown:
      break;
  }
}

// The library's unsealing, made strict: CEA_decrypt, then the bytes must
// decode as one RSA private key whose DER is exactly those bytes.
Unsealed Unseal(const std::string &path, const Secret &pw) {
  auto sealed = ReadFile(path);
  Unsealed u;
  u.sealed_len = sealed->Size();
  if (sealed->Size() < CEA_BLOCK_SIZE)
    Fail(kWrongPassword, path + " is no sealed key (" +
                             std::to_string(sealed->Size()) +
                             " bytes; sealed keys have at least 16)");
  u.der = std::make_unique<Secret>(sealed->Size());
  int rc = CEA_decrypt(sealed->Data(), u.der->Data(), sealed->Size(), pw.Data(),
                       static_cast<int>(pw.Size()));
  if (rc != 0) Fail(kCrypto, "CEA_decrypt failed with " + std::to_string(rc));
  u.der->SetSize(sealed->Size());
  const long len = static_cast<long>(u.der->Size());
  const unsigned char *p = u.der->Data();
  u.rsa.reset(d2i_RSAPrivateKey(nullptr, &p, len));
  bool exact = u.rsa && p == u.der->Data() + len;
  if (exact)
    exact =
        Der(i2d_RSAPrivateKey, u.rsa.get(), "the private key")->Equals(*u.der);
  if (!exact) {
    ERR_clear_error();
    FailToUnseal(path, *sealed, *u.der);
  }
  u.pkey.reset(EVP_PKEY_new());
  if (!u.pkey || EVP_PKEY_set1_RSA(u.pkey.get(), u.rsa.get()) != 1)
    FailCrypto("cannot use the unsealed key");
  return u;
}

KeyInput OpenKeyInput(const Args &args, const Output *out) {
  KeyInput in;
  in.path = args.Get("--key");
  if (out && SameFile(in.path, out->path))
    args.Usage("--out names the same file as --key");
  PasswordSource src = args.Source("");
  if (out) CheckOutput(out->path, out->force);
  in.password = ObtainPassword(src, "Password: ");
  return in;
}

SealedOutputs GetSealedOutputs(const Args &args) {
  SealedOutputs o;
  o.out = args.Get("--out");
  o.pubout = args.Get("--pubout");
  o.force = args.Has("--force");
  if (o.out == "-" || o.pubout == "-")
    args.Usage("sealed keys are not written to standard output");
  if (!o.pubout.empty() && SameFile(o.out, o.pubout))
    args.Usage("--out and --pubout name the same file");
  return o;
}

void CheckSealedOutputs(const SealedOutputs &o) {
  CheckOutput(o.out, o.force);
  if (!o.pubout.empty()) CheckOutput(o.pubout, o.force);
}

// Seals the private key, and with --pubout its PKCS#1 public key, under the
// password and writes them.
void SealAndWrite(const RSA *rsa, const Secret &pw, const SealedOutputs &o) {
  WarnAboutSealingPassword(pw);
  auto sealed = Seal(*Der(i2d_RSAPrivateKey, rsa, "the private key"), pw);
  Bytes sealed_pub;
  if (!o.pubout.empty())
    sealed_pub = Seal(*Der(i2d_RSAPublicKey, rsa, "the public key"), pw);
  WriteOutput(o.out, sealed, true, o.force);
  if (!o.pubout.empty()) WriteOutput(o.pubout, sealed_pub, true, o.force);
}

}  // namespace keytool
