// selftest: the library's known-answer self-test, run now.
#include <cstdio>

#include "internal.h"

namespace keytool {
namespace {

// Prints the report and the OpenSSL version before looking at the code, so standard output tells
// what differed even when the command fails.
int Run(const Args &) {
  const int code = morvane_selftest();
  char report[512];
  morvane_selftest_report(report, sizeof report);
  std::printf("self-test: %s\n", report);
  std::printf("OpenSSL in use: %s\n", morvane_openssl_version());
  // A differing answer gets its own exit code, 7; any other error below ends with the general
  // cryptographic failure code.
  if (code == MRV_ERR_SELF_TEST) {
    Fail(kSelfTest, morvane_error_string(code));
  }
  if (code != MRV_OK) Fail(kCrypto, morvane_error_string(code));
  return kOk;
}

}  // namespace

// The option table is empty, and a password option is refused too: "selftest --password-env PW"
// exits with 1.
extern const Command kSelftest = {
    "selftest",
    "run the library's known-answer self-test",
    "Runs libmorvane_api's known-answer self-test against the libcrypto in\n"
    "use: each family (SHA-1, Triple-DES, Base64, RSA with a sealed test key,\n"
    "the certificate operations) computes answers made in advance with the\n"
    "openssl command. Prints the outcome (\"passed (5 families, T ms)\", what\n"
    "differed, or which families libcrypto refused and were not run) and the\n"
    "OpenSSL in use. Exits 0 when no answer differed, 7 when one did: the\n"
    "library's calls of that family then refuse with -24. Takes no key and\n"
    "no password.",
    Options{nullptr, 0},
    Run,
    false,
};

}  // namespace keytool
