// genkey: a new RSA key, made in memory and written only sealed.
#include <openssl/evp.h>

#include <string>

#include "internal.h"

namespace keytool {
namespace {

// Equal to kRecommendedBits, so a run without --bits draws no size warning.
const int kDefaultBits = 2048;
const int kRecommendedBits = 2048;  // a warning below

// The range and default in the --bits help are typed by hand and must follow kMinBits, kMaxBits
// and kDefaultBits.
const Option kOptions[] = {
    {"--bits", Kind::kValue, "N",
     "the modulus size, 512 to 4096 (default 2048)"},
    {"--out", Kind::kRequired, "SEALED", "the sealed key (mode 0600)"},
    {"--pubout", Kind::kValue, "SEALEDPUB",
     "also the PKCS#1 RSAPublicKey DER, sealed under the same password, as "
     "genRSAKeyPwd hands it out"},
    kForceOption,
};

// --bits: a whole number; one outside 512..4096 is a key size error.
int ParseBits(const Args &args) {
  if (!args.Has("--bits")) return kDefaultBits;
  std::string s = args.Get("--bits");
  // A leading minus is kept out of the digit check, so "-5" counts as a number out of range and
  // ends with kKeySize, while "", "-" and "2k" are usage errors.
  const size_t sign = s[0] == '-' ? 1 : 0;
  if (s.size() == sign ||
      s.find_first_not_of("0123456789", sign) != std::string::npos)
    args.Usage("--bits needs a number, not \"" + s + "\"");
  // The length test comes before std::stoi, which throws on a number too large for int:
  // "99999999999" stops at its 11 characters. Leading zeros count as well, so "0512" passes as 512
  // but "00512" is refused.
  const bool in_range = sign == 0 && s.size() <= 4 &&
                        std::stoi(s) >= kMinBits && std::stoi(s) <= kMaxBits;
  if (!in_range)
    Fail(kKeySize, "--bits " + s + ": keys have " + std::to_string(kMinBits) +
                       " to " + std::to_string(kMaxBits) + " bits");
  return std::stoi(s);
}

mrv::UniquePtr<EVP_PKEY> GenerateKey(int bits) {
  mrv::UniquePtr<EVP_PKEY_CTX> ctx(
      EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
  EVP_PKEY *raw = nullptr;
  if (!ctx || EVP_PKEY_keygen_init(ctx.get()) != 1 ||
      EVP_PKEY_CTX_set_rsa_keygen_bits(ctx.get(), bits) != 1 ||
      EVP_PKEY_generate(ctx.get(), &raw) != 1)
    FailCrypto("cannot generate a " + std::to_string(bits) + "-bit RSA key");
  // The new key does not depend on ctx, which is freed on return; the caller becomes its owner.
  return mrv::UniquePtr<EVP_PKEY>(raw);
}

int Run(const Args &args) {
  int bits = ParseBits(args);
  SealedOutputs o = GetSealedOutputs(args);
  PasswordSource pw_src = args.Source("");
  // Runs before the password prompt and the key generation, so a refused output path costs
  // neither.
  CheckSealedOutputs(o);
  if (bits < kRecommendedBits)
    Warn("a " + std::to_string(bits) + "-bit key is below the " +
         std::to_string(kRecommendedBits) +
         " bits recommended for RSA; 512-bit keys are factored in hours");
  auto pw = ObtainPassword(
      pw_src, "Password for the sealed key: ", "Repeat the password: ");
  auto pkey = GenerateKey(bits);
  // Borrowed from pkey, which must therefore stay alive until SealAndWrite returns.
  const RSA *rsa = EVP_PKEY_get0_RSA(pkey.get());
  if (rsa == nullptr) FailCrypto("cannot use the generated key");
  SealAndWrite(rsa, *pw, o);
  return kOk;
}

}  // namespace

extern const Command kGenkey = {
    "genkey",
    "generate an RSA key and write it sealed only",
    "Generates an RSA key of N bits (public exponent 65537) in memory and\n"
    "writes it only sealed, under the password, into SEALED: the plain key\n"
    "never reaches a file. A warning says when N is below 2048 (such keys\n"
    "are within reach of factoring).",
    OptionsOf(kOptions),
    Run,
};

}  // namespace keytool
