// inspect: whether a sealed key decodes under a password, and what it is.
#include <openssl/bn.h>

#include <cstdio>

#include "internal.h"

namespace keytool {
namespace {

const Option kOptions[] = {
    kKeyOption,
};

int Run(const Args &args) {
  KeyInput in = OpenKeyInput(args, nullptr);
  std::printf("sealed key: %s\n", in.path.c_str());
  Unsealed u;
  try {
    u = Unseal(in.path, *in.password);
  } catch (const Failure &f) {
    if (f.code == kWrongPassword) {
      std::printf("decodes: no\n");
      std::fflush(stdout);
    }
    throw;
  }
  const BIGNUM *e = nullptr;
  RSA_get0_key(u.rsa.get(), nullptr, &e, nullptr);
  mrv::UniquePtr<char> e_dec(BN_bn2dec(e));
  mrv::UniquePtr<char> e_hex(BN_bn2hex(e));
  if (!e_dec || !e_hex) FailCrypto("cannot print the exponent");
  const char *use = "sign, privateEncryptPwd, privateDecryptPwd";
  if (in.password->Size() > kMaxDataPassword)
    use = "sign (the password is longer than 127 bytes)";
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
    "tell whether a sealed key decodes, and its size",
    "Tells on standard output whether SEALED decodes as an RSA private key\n"
    "under the password and, if it does, its modulus size, its public\n"
    "exponent and which library operations can use it; if it does not, and\n"
    "SEALED is a file of another kind (a certificate, a plain key), which.\n"
    "Exit code 0: it decodes; 3: it does not.",
    OptionsOf(kOptions),
    Run,
};

}  // namespace keytool
