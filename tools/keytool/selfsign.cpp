// selfsign: a self-signed X.509 v3 certificate for a sealed key.
#include <openssl/bn.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "internal.h"

namespace keytool {
namespace {

const Option kOptions[] = {
    kKeyOption,
    {"--subject", Kind::kRequired, "/C=AA/O=Org/CN=Name",
     "the subject and issuer, written as for csr"},
    {"--days", Kind::kValue, "N",
     "validity from now, 1 to 36500 days (default 365)"},
    {"--serial", Kind::kValue, "N",
     "serial number, decimal or 0x-hex, positive, at most 159 bits (default: "
     "64 random bits)"},
    {"--pem", Kind::kFlag, "", "write PEM instead of DER"},
    {"--out", Kind::kRequired, "CERT",
     "the certificate; \"-\" is standard output"},
    kForceOption,
};

// Returns a serial that is positive in every case: random without --serial, otherwise parsed from
// decimal or 0x-hex text.
mrv::UniquePtr<BIGNUM> ParseSerial(const Args &args) {
  if (!args.Has("--serial")) {
    mrv::UniquePtr<BIGNUM> bn(BN_new());
    if (!bn || BN_rand(bn.get(), 64, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY) != 1)
      FailCrypto("cannot draw a serial number");
    // A random draw may be zero, which is no valid serial, so 1 takes its place.
    if (BN_is_zero(bn.get())) BN_one(bn.get());
    return bn;
  }
  BIGNUM *raw = nullptr;
  std::string s = args.Get("--serial");
  // A bare "0x" has size 2 and is treated as decimal; the parser then uses only the "0", one
  // character of two, and the value is refused below.
  bool hex = s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X');
  std::string digits = hex ? s.substr(2) : s;
  // Both parsers return how many characters they used. "0x2A" leaves "2A", uses 2 of 2 and gives
  // 42; decimal "12ab" uses 2 of 4 and is refused.
  int used =
      hex ? BN_hex2bn(&raw, digits.c_str()) : BN_dec2bn(&raw, digits.c_str());
  mrv::UniquePtr<BIGNUM> bn(raw);
  // The used <= 0 test must stay first: bn may be null then, and the BN_ calls after it would
  // dereference it. The 159-bit limit keeps the DER integer within 20 bytes, as its top bit is the
  // sign.
  if (used <= 0 || static_cast<size_t>(used) != digits.size() ||
      BN_is_negative(bn.get()) || BN_is_zero(bn.get()) ||
      BN_num_bits(bn.get()) > 159)
    args.Usage("--serial needs a positive number of at most 159 bits, not \"" +
               s + "\"");
  return bn;
}

long ParseDays(const Args &args) {
  if (!args.Has("--days")) return 365;
  std::string s = args.Get("--days");
  char *end = nullptr;
  errno = 0;
  long days = std::strtol(s.c_str(), &end, 10);
  // An empty value parses as 0 and fails days < 1. The sign test refuses "+30", which strtol would
  // accept. The upper bound also makes the later cast to int lossless.
  if (errno != 0 || *end != '\0' || s[0] == '-' || s[0] == '+' || days < 1 ||
      days > 36500)
    args.Usage("--days needs a number from 1 to 36500, not \"" + s + "\"");
  return days;
}

// The certificate is passed as both issuer and subject, so key identifiers are computed from its
// own key. That key must therefore be set before the first call.
void AddExtension(X509 *cert, int nid, const char *value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
  mrv::UniquePtr<X509_EXTENSION> ext(
      X509V3_EXT_conf_nid(nullptr, &ctx, nid, const_cast<char *>(value)));
  // X509_add_ext stores a copy, at the end because of -1, so ext still frees its own object.
  if (!ext || X509_add_ext(cert, ext.get(), -1) != 1)
    FailCrypto(std::string("cannot add the extension ") + OBJ_nid2sn(nid));
}

int Run(const Args &args) {
  // Subject, days and serial are parsed before OpenKeyInput, so mistakes in them are reported
  // without asking for a password.
  auto name = ParseSubject(args.Get("--subject"));
  Output out{args.Get("--out"), args.Has("--force")};
  long days = ParseDays(args);
  auto serial_bn = ParseSerial(args);
  KeyInput in = OpenKeyInput(args, &out);
  Unsealed u = Unseal(in.path, *in.password);

  mrv::UniquePtr<X509> cert(X509_new());
  mrv::UniquePtr<ASN1_INTEGER> serial(
      BN_to_ASN1_INTEGER(serial_bn.get(), nullptr));
  // The same name goes in as subject and issuer, which makes the certificate self-issued. Validity
  // starts now and ends the given number of days from now.
  if (!cert || !serial || X509_set_version(cert.get(), X509_VERSION_3) != 1 ||
      X509_set_serialNumber(cert.get(), serial.get()) != 1 ||
      X509_set_subject_name(cert.get(), name.get()) != 1 ||
      X509_set_issuer_name(cert.get(), name.get()) != 1 ||
      X509_gmtime_adj(X509_getm_notBefore(cert.get()), 0) == nullptr ||
      X509_time_adj_ex(X509_getm_notAfter(cert.get()), static_cast<int>(days),
                       0, nullptr) == nullptr ||
      X509_set_pubkey(cert.get(), u.pkey.get()) != 1)
    FailCrypto("cannot build the certificate");
  // Order matters: the authority key identifier is copied from the subject key identifier, which
  // must already be in the certificate.
  AddExtension(cert.get(), NID_basic_constraints, "critical,CA:TRUE");
  AddExtension(cert.get(), NID_subject_key_identifier, "hash");
  AddExtension(cert.get(), NID_authority_key_identifier, "keyid:always");
  // Signing comes last because the signature covers all fields and extensions. X509_sign returns
  // the signature's length, 128 for a 1024-bit key, so success is any positive value.
  if (X509_sign(cert.get(), u.pkey.get(), EVP_sha256()) <= 0)
    FailCrypto("cannot sign the certificate");

  auto der = Der(i2d_X509, cert.get(), "the certificate");
  if (args.Has("--pem"))
    WriteOutput(out.path, Pem("CERTIFICATE", *der), false, out.force);
  else
    WriteOutput(out.path, der->Data(), der->Size(), false, out.force);
  return kOk;
}

}  // namespace

extern const Command kSelfsign = {
    "selfsign",
    "write a self-signed X.509 v3 certificate for a sealed key",
    "Writes a self-signed X.509 v3 certificate for the key in SEALED, signed\n"
    "with it (SHA-256): DER by default, PEM with --pem.\n"
    "Extensions: basicConstraints critical CA:TRUE, subjectKeyIdentifier,\n"
    "authorityKeyIdentifier.",
    OptionsOf(kOptions),
    Run,
};

}  // namespace keytool
