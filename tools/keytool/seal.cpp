// seal: an existing RSA private key, sealed under a password.
#include "internal.h"

namespace keytool {
namespace {

const Option kOptions[] = {
    {"--in", Kind::kRequired, "KEY",
     "the RSA private key: PEM or DER, PKCS#1 or PKCS#8, plain or "
     "encrypted, 512 to 4096 bits"},
    {"--out", Kind::kRequired, "SEALED", "the sealed key (mode 0600)"},
    {"--pubout", Kind::kValue, "SEALEDPUB",
     "also the PKCS#1 RSAPublicKey DER, sealed under the same password"},
    {"--in-password-file", Kind::kValue, "FILE",
     "the passphrase of an encrypted KEY: the first line of FILE (asked for "
     "on the terminal otherwise)"},
    {"--in-password-env", Kind::kValue, "NAME",
     "the passphrase of an encrypted KEY: the environment variable NAME"},
    kForceOption,
};

int Run(const Args &args) {
  std::string in = args.Get("--in");
  SealedOutputs o = GetSealedOutputs(args);
  // SameFile compares files, not spellings: "./k.pem" matches "k.pem". --force does not lift this,
  // since the only copy of the plain key could be overwritten.
  if (SameFile(in, o.out)) args.Usage("--out names the same file as --in");
  if (SameFile(in, o.pubout))
    args.Usage("--pubout names the same file as --in");
  PasswordSource pw_src = args.Source("");
  PasswordSource in_src = args.Source("in-");
  // Both outputs are checked before the key is loaded, which may already ask for the passphrase of
  // an encrypted KEY.
  CheckSealedOutputs(o);

  // The key is loaded before the sealing password is obtained, so an unusable KEY ends the command
  // without that prompt.
  auto pkey = LoadPrivateKey(in, in_src);
  auto pw = ObtainPassword(
      pw_src, "Password for the sealed key: ", "Repeat the password: ");
  // The RSA pointer is borrowed, so pkey must outlive this call. SealAndWrite encodes it afresh as
  // PKCS#1 DER, whatever form KEY had.
  SealAndWrite(EVP_PKEY_get0_RSA(pkey.get()), *pw, o);
  return kOk;
}

}  // namespace

extern const Command kSeal = {
    "seal",
    "seal an RSA private key (PEM or DER, PKCS#1 or PKCS#8)",
    "Seals the RSA private key in KEY under the password into SEALED.\n"
    "privateEncryptPwd and privateDecryptPwd need a password of at most\n"
    "127 bytes; a warning says when the password is longer.",
    OptionsOf(kOptions),
    Run,
};

}  // namespace keytool
