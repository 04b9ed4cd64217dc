// pubkey: the public key of a sealed key, as SubjectPublicKeyInfo or PKCS#1.
#include <openssl/x509.h>

#include "internal.h"

namespace keytool {
namespace {

const Option kOptions[] = {
    kKeyOption,
    {"--format", Kind::kValue, "pkcs1|spki",
     "spki (X.509 SubjectPublicKeyInfo, \"PUBLIC KEY\", the default) or pkcs1 "
     "(RSAPublicKey, \"RSA PUBLIC KEY\", the form getPublicKey hands out)"},
    {"--pem", Kind::kFlag, "", "write PEM (the default)"},
    {"--der", Kind::kFlag, "", "write DER"},
    {"--out", Kind::kRequired, "FILE",
     "the public key; \"-\" is standard output"},
    kForceOption,
};

// Options are checked first, so a bad --format, or --pem together with --der, is reported before a
// password is asked for or the key is read.
int Run(const Args &args) {
  Output out{args.Get("--out"), args.Has("--force")};
  std::string format = args.Has("--format") ? args.Get("--format") : "spki";
  if (format != "spki" && format != "pkcs1")
    args.Usage("--format is pkcs1 or spki, not \"" + format + "\"");
  if (args.Has("--pem") && args.Has("--der"))
    args.Usage("--pem and --der exclude each other");
  // Passing &out makes OpenKeyInput refuse an --out that names the key file, even with --force,
  // and check the output before it obtains the password.
  KeyInput in = OpenKeyInput(args, &out);
  Unsealed u = Unseal(in.path, *in.password);
  const bool pkcs1 = format == "pkcs1";
  // PKCS#1 holds just modulus and exponent, so it is encoded from the RSA object; SPKI adds an
  // algorithm identifier and is encoded from the EVP_PKEY wrapping the same key.
  auto der = pkcs1 ? Der(i2d_RSAPublicKey, u.rsa.get(), "the public key")
                   : Der(i2d_PUBKEY, u.pkey.get(), "the public key");
  // PEM is the default, so --pem matters only in the conflict check above.
  if (args.Has("--der"))
    WriteOutput(out.path, der->Data(), der->Size(), false, out.force);
  else
    WriteOutput(out.path, Pem(pkcs1 ? "RSA PUBLIC KEY" : "PUBLIC KEY", *der),
                false, out.force);
  return kOk;
}

}  // namespace

extern const Command kPubkey = {
    "pubkey",
    "write the public key of a sealed key",
    "Writes the public key of SEALED, as PEM or DER.",
    OptionsOf(kOptions),
    Run,
};

}  // namespace keytool
