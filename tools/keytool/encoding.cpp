// Encoded outputs: the bytes of a memory BIO, and DER wrapped as PEM.
#include <openssl/pem.h>

#include "internal.h"

namespace keytool {

Bytes BioBytes(BIO *bio) {
  char *p = nullptr;
  long n = BIO_get_mem_data(bio, &p);
  if (n < 0 || (n > 0 && p == nullptr)) FailCrypto("cannot read memory BIO");
  return Bytes(p, p + n);
}

Bytes Pem(const char *label, const Secret &der) {
  mrv::UniquePtr<BIO> bio(BIO_new(BIO_s_mem()));
  if (!bio || PEM_write_bio(bio.get(), label, "", der.Data(),
                            static_cast<long>(der.Size())) <= 0)
    FailCrypto("cannot write PEM");
  return BioBytes(bio.get());
}

}  // namespace keytool
