// inspect: opens a sealed key with its password and prints what it holds.
#include <openssl/bn.h>

#include <cstdio>

#include "internal.h"

namespace keytool {
namespace {

const Option kOptions[] = {
    kKeyOption,
};

// A certificate, a request or a plain key is told from its bytes, before
// any password is asked for.
void RefuseOtherKindUnasked(const std::string &path) {
  auto data = ReadFile(path);
  if (DescribeFile(*data).kind == FileKind::kUnknown) return;
  std::printf("sealed key: %s\ndecodes: no\n", path.c_str());
  // Flushed before RefuseOtherKind throws, so the verdict is out ahead of the error message that
  // main() prints.
  std::fflush(stdout);
  RefuseOtherKind(path, *data);
}

int Run(const Args &args) {
  RefuseOtherKindUnasked(args.Get("--key"));
  // Null because this command writes no file, which leaves no output path to check.
  KeyInput in = OpenKeyInput(args, nullptr);
  std::printf("sealed key: %s\n", in.path.c_str());
  Unsealed u;
  try {
    u = Unseal(in.path, *in.password);
  } catch (const Failure &f) {
    // Only a wrong password is a verdict on the key; other failures pass without a "decodes" line.
    // The bare throw hands on the same Failure, with its code and message.
    if (f.code == kWrongPassword) {
      std::printf("decodes: no\n");
      std::fflush(stdout);
    }
    throw;
  }
  // e still belongs to u.rsa. The two strings made from it are separate allocations, null on
  // failure, and a null must not reach %s below.
  const BIGNUM *e = nullptr;
  RSA_get0_key(u.rsa.get(), nullptr, &e, nullptr);
  mrv::UniquePtr<char> e_dec(BN_bn2dec(e));
  mrv::UniquePtr<char> e_hex(BN_bn2hex(e));
  if (!e_dec || !e_hex) FailCrypto("cannot print the exponent");
  // kMaxDataPassword is below kMaxPassword: a 128-byte password can still open the key but is too
  // long for the two data functions.
  const char *use = "sign, privateEncryptPwd, privateDecryptPwd";
  if (in.password->Size() > kMaxDataPassword)
    use = "sign (the password is longer than 127 bytes)";
  // An exponent of 65537 prints as "65537 (0x010001)", since BN_bn2hex writes whole bytes.
  std::printf(
      "length: %zu bytes\n"
      "decodes: yes\n"
      "modulus bits: %d\n"
      "public exponent: %s (0x%s)\n"
      "library operations: %s\n",
      u.sealed_len, EVP_PKEY_get_bits(u.pkey.get()), e_dec.get(), e_hex.get(),
      use);
  return kOk;
}

}  // namespace

extern const Command kInspect = {
    "inspect",
    "open a sealed key and print its size",
    "Opens SEALED with the password and prints whether that worked and, if\n"
    "so, the key's modulus size, its public exponent and the functions that\n"
    "can use it; if not, and SEALED is another kind of file (a certificate,\n"
    "a request, a public or plain private key), it names that kind, without\n"
    "asking for a password.\n"
    "Exit code 0: it opens; 3: it does not.",
    OptionsOf(kOptions),
    Run,
};

}  // namespace keytool
