// morvane-keytool: brings existing RSA private keys into the sealed key form
// that libmorvane_api's private-key operations take (the PKCS#1 DER of the
// key, CEA_encrypt-ed in one piece under the password's bytes), and derives
// public keys, certificate requests and self-signed certificates from sealed
// keys.
//
// This file holds the list of commands, the tool's help and main(); each
// command has a file of its own (seal.cpp, genkey.cpp, ...).
//
// Secrets (passwords, plaintext key files, unsealed DER) live in wiped
// buffers; OpenSSL objects live in mrv::UniquePtr. OpenSSL's own heap blocks
// are wiped when it releases them (allocator.cpp), since its key decoders
// keep copies of the key.
#include <openssl/err.h>

#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <utility>

#include "internal.h"

namespace keytool {

[[noreturn]] void Fail(int code, std::string message) {
  throw Failure{code, std::move(message)};
}

std::string OpensslReason() {
  unsigned long e = ERR_peek_last_error();
  if (e == 0) return "";
  char buf[256];
  ERR_error_string_n(e, buf, sizeof buf);
  return std::string(": ") + buf;
}

[[noreturn]] void FailCrypto(const std::string &what) {
  std::string reason = OpensslReason();
  ERR_clear_error();
  Fail(kCrypto, what + reason);
}

void Warn(const std::string &message) {
  std::fprintf(stderr, "%s: warning: %s\n", kProg, message.c_str());
}

namespace {

const Command *const kCommands[] = {
    &kSeal, &kGenkey,   &kReseal,  &kPubkey,
    &kCsr,  &kSelfsign, &kInspect, &kSelftest,
};

const struct {
  int code;
  const char *meaning;
} kExitCodes[] = {
    {kOk, "success"},
    {kUsage, "usage error (bad option, subject or password source)"},
    {kFileError, "a file cannot be read or written, or exists without --force"},
    {kWrongPassword,
     "wrong password: the sealed key does not decode (also a wrong\n"
     "     passphrase for an encrypted input key, or a file that is no\n"
     "     sealed key)"},
    {kNotRsa, "the key is not an RSA private key"},
    {kKeySize, "the key size is out of range (512 to 4096 bits)"},
    {kCrypto, "other cryptographic failure"},
    {kSelfTest,
     "selftest: the libcrypto in use computes a known answer otherwise"},
};

void PrintExitCodes(FILE *to) {
  std::fputs("Exit codes:\n", to);
  for (const auto &e : kExitCodes)
    std::fprintf(to, "  %d  %s\n", e.code, e.meaning);
}

void PrintToolHelp(FILE *to) {
  std::fprintf(to,
               "Usage: %s COMMAND [OPTIONS]\n"
               "Makes RSA private keys in, or brings them into, the sealed "
               "key form of\n"
               "libmorvane_api and derives public keys, requests and "
               "certificates from\n"
               "sealed keys.\n"
               "\n"
               "Commands:\n",
               kProg);
  for (const Command *c : kCommands)
    std::fprintf(to, "  %-9s %s\n", c->name, c->summary);
  std::fprintf(
      to,
      "\n"
      "'%s COMMAND --help' describes each command.\n"
      "A sealed key is the PKCS#1 RSAPrivateKey DER of the key, "
      "CEA_encrypt-ed\n"
      "in one piece under the password's bytes: same length, no header.\n"
      "Files holding sealed keys are created with mode 0600. No command\n"
      "replaces an existing file unless --force is given.\n"
      "\n",
      kProg);
  PrintExitCodes(to);
}

bool WantsHelp(int argc, char **argv, int first) {
  for (int i = first; i < argc; ++i)
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0)
      return true;
  return false;
}

int Run(int argc, char **argv) {
  if (argc < 2) {
    PrintToolHelp(stderr);
    return kUsage;
  }
  std::string name = argv[1];
  if (name == "--help" || name == "-h" || name == "help") {
    PrintToolHelp(stdout);
    return kOk;
  }
  if (name == "--version") {
    std::printf("%s (%s)\n", kProg, MRV_VERSION);
    return kOk;
  }
  for (const Command *c : kCommands) {
    if (name != c->name) continue;
    if (WantsHelp(argc, argv, 2)) {
      PrintCommandHelp(*c);
      PrintExitCodes(stdout);
      return kOk;
    }
    return c->run(Args(*c, argc, argv, 2));
  }
  Fail(kUsage, "unknown command \"" + name + "\"\nTry '" + std::string(kProg) +
                   " --help'.");
}

}  // namespace
}  // namespace keytool

int main(int argc, char **argv) {
  using keytool::kProg;
  if (!keytool::WipingAllocatorInstalled()) {
    std::fprintf(stderr, "%s: cannot install OpenSSL's wiping allocator\n",
                 kProg);
    return keytool::kCrypto;
  }
  try {
    return keytool::Run(argc, argv);
  } catch (const keytool::Failure &f) {
    std::fprintf(stderr, "%s: %s\n", kProg, f.message.c_str());
    return f.code;
  } catch (const std::bad_alloc &) {
    std::fprintf(stderr, "%s: out of memory\n", kProg);
    return keytool::kCrypto;
  } catch (...) {
    std::fprintf(stderr, "%s: unexpected failure\n", kProg);
    return keytool::kCrypto;
  }
}
