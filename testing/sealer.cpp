/*
 * Encrypts and decrypts key bytes under a password, through the library or through a reference
 * cipher, so that tests can compare the two. Each result has the length of its input. The library
 * pair hands a failure to Check, while the reference pair returns it as an empty result.
 */
#include "testing/sealer.h"

#include "morvane_api.h"
#include "testing/cea64.h"
#include "testing/check.h"

namespace mrv {
namespace test {
namespace {

const unsigned char *Key(const std::string &password) {
  return reinterpret_cast<const unsigned char *>(password.data());
}
// Taken from size(), not from a terminator, so a zero byte inside the password counts.
int KeyLen(const std::string &password) {
  return static_cast<int>(password.size());
}

}  // namespace

Bytes Seal(const Bytes &der, const std::string &password) {
  Bytes out(der.size());
  Check(CEA_encrypt(der.data(), out.data(), der.size(), Key(password),
                    KeyLen(password)) == 0,
        "CEA_encrypt");
  return out;
}

Bytes Unseal(const Bytes &sealed, const std::string &password) {
  Bytes out(sealed.size());
  Check(CEA_decrypt(sealed.data(), out.data(), sealed.size(), Key(password),
                    KeyLen(password)) == 0,
        "CEA_decrypt");
  return out;
}

Bytes ReferenceSeal(const Bytes &der, const std::string &password) {
  Bytes out(der.size());
  // An empty input gives an empty result too, even when the cipher succeeds.
  if (!cea64::Encrypt(der.data(), out.data(), der.size(), Key(password),
                      KeyLen(password)))
    return Bytes();
  return out;
}

Bytes ReferenceUnseal(const Bytes &sealed, const std::string &password) {
  Bytes out(sealed.size());
  if (!cea64::Decrypt(sealed.data(), out.data(), sealed.size(), Key(password),
                      KeyLen(password)))
    return Bytes();
  return out;
}

}  // namespace test
}  // namespace mrv
