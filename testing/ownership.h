// Ownership of OpenSSL objects in test code: the library's mrv::UniquePtr,
// plus deleters for the types only tests and tools create.
#ifndef MORVANE_TESTING_OWNERSHIP_H
#define MORVANE_TESTING_OWNERSHIP_H

#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include "mrv_internal.h"

namespace mrv {

#define MRV_TESTING_DELETER(type, free_fn)         \
  template <>                                      \
  struct Deleter<type> {                           \
    void operator()(type *p) const { free_fn(p); } \
  }

MRV_TESTING_DELETER(BN_CTX, BN_CTX_free);
MRV_TESTING_DELETER(EVP_PKEY_CTX, EVP_PKEY_CTX_free);
MRV_TESTING_DELETER(X509_NAME, X509_NAME_free);

#undef MRV_TESTING_DELETER

}  // namespace mrv

#endif  // MORVANE_TESTING_OWNERSHIP_H
