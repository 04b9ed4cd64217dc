// csr: a PKCS#10 certificate request signed with a sealed key.
#include <openssl/pem.h>
#include <openssl/x509.h>

#include "internal.h"

namespace keytool {
namespace {

// Only --subject is marked required here, so Args refuses the command without it; Rows appends the
// password options for a command that takes a password.
const Option kOptions[] = {
    kKeyOption,
    {"--subject", Kind::kRequired, "/C=../O=../CN=..",
     "the subject, as described below"},
    {"--out", Kind::kValue, "FILE",
     "the request; \"-\" (the default) is standard output"},
    kForceOption,
};

// Parses the subject and settles the output before the key is opened and unsealed, then builds,
// signs and writes the request in memory first, so a failure up to there leaves no output file.
int Run(const Args &args) {
  auto name = ParseSubject(args.Get("--subject"));
  Output out{args.Has("--out") ? args.Get("--out") : "-", args.Has("--force")};
  KeyInput in = OpenKeyInput(args, &out);
  Unsealed u = Unseal(in.path, *in.password);
  mrv::UniquePtr<X509_REQ> req(X509_REQ_new());
  // Version 0 is how PKCS#10 encodes v1. Only the public half of the key goes into the request.
  if (!req || X509_REQ_set_version(req.get(), 0) != 1 ||
      X509_REQ_set_subject_name(req.get(), name.get()) != 1 ||
      X509_REQ_set_pubkey(req.get(), u.pkey.get()) != 1)
    FailCrypto("cannot build the request");
  // Signing comes last because the signature covers the version, subject and public key set above.
  // Success returns the signature's length, hence the test for <= 0.
  if (X509_REQ_sign(req.get(), u.pkey.get(), EVP_sha256()) <= 0)
    FailCrypto("cannot sign the request");
  mrv::UniquePtr<BIO> bio(BIO_new(BIO_s_mem()));
  if (!bio || PEM_write_bio_X509_REQ(bio.get(), req.get()) != 1)
    FailCrypto("cannot write the request");
  // Passing false for secret permits standard output and gives a file mode 0644 less the umask.
  WriteOutput(out.path, BioBytes(bio.get()), false, out.force);
  return kOk;
}

}  // namespace

extern const Command kCsr = {
    "csr",
    "write a PKCS#10 request signed by a sealed key",
    "Writes a PKCS#10 certificate request (PEM) for the key in SEALED,\n"
    "signed with it (SHA-256).\n"
    "Subject: /TYPE=value entries in order (C, ST, L, O, OU, CN, emailAddress\n"
    "or any OpenSSL attribute name); a backslash makes the next character\n"
    "literal, so \"\\/\" is a slash inside a value.",
    OptionsOf(kOptions),
    Run,
};

}  // namespace keytool
