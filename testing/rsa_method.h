// OpenSSL's default RSA method replaced for the time a test needs it: keys
// made meanwhile (the keys the library decodes and generates among them) use
// a copy of OpenSSL's own method in which the test may replace the private-
// key operations or key generation, to count them or make them fail.
#ifndef MORVANE_TESTING_RSA_METHOD_H
#define MORVANE_TESTING_RSA_METHOD_H

#include <openssl/rsa.h>

#include "testing/check.h"

namespace mrv {
namespace test {

class ScopedRsaMethod {
 public:
  ScopedRsaMethod()
      : saved_(RSA_get_default_method()),
        method_(RSA_meth_dup(RSA_PKCS1_OpenSSL())) {
    Check(method_ != nullptr, "RSA_meth_dup");
    RSA_set_default_method(method_);
  }
  ~ScopedRsaMethod() {
    RSA_set_default_method(saved_);
    RSA_meth_free(method_);
  }
  ScopedRsaMethod(const ScopedRsaMethod &) = delete;
  ScopedRsaMethod &operator=(const ScopedRsaMethod &) = delete;

  RSA_METHOD *get() { return method_; }

  // OpenSSL's own operations, for hooks that call through.
  static const RSA_METHOD *Original() { return RSA_PKCS1_OpenSSL(); }

 private:
  const RSA_METHOD *saved_;
  RSA_METHOD *method_;
};

}  // namespace test
}  // namespace mrv

#endif  // MORVANE_TESTING_RSA_METHOD_H
