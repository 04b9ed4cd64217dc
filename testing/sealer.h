// Sealed keys: a private key's DER under CEA with a password, through the
// library (Seal, Unseal) or through the plain reference cipher of
// testing/cea64.h (ReferenceSeal, ReferenceUnseal), which does not depend
// on the code under test.
#ifndef MORVANE_TESTING_SEALER_H
#define MORVANE_TESTING_SEALER_H

#include <string>

#include "testing/bytes.h"

namespace mrv {
namespace test {

Bytes Seal(const Bytes &der, const std::string &password);
Bytes Unseal(const Bytes &sealed, const std::string &password);

// Empty when the password is no valid CEA key.
Bytes ReferenceSeal(const Bytes &der, const std::string &password);
Bytes ReferenceUnseal(const Bytes &sealed, const std::string &password);

}  // namespace test
}  // namespace mrv

#endif  // MORVANE_TESTING_SEALER_H
