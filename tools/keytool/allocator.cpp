// OpenSSL's heap, wiped: OpenSSL 3.0's key decoders (der2key, the
// PrivateKeyInfo and PEM stages) each read the whole key into a heap block
// of their own and release it with OPENSSL_free, unwiped, so after "seal"
// the freed heap held the DER of the key (d, p, q) once per stage. These
// allocator functions wipe every block OpenSSL releases or moves, whatever
// path allocated it.
#include <malloc.h>
#include <openssl/crypto.h>

#include <cstdlib>
#include <cstring>

#include "internal.h"

namespace keytool {
namespace {

void *WipingMalloc(size_t n, const char * /*file*/, int /*line*/) {
  return std::malloc(n);
}

void WipingFree(void *p, const char * /*file*/, int /*line*/) {
  if (p == nullptr) return;
  OPENSSL_cleanse(p, malloc_usable_size(p));
  std::free(p);
}

void *WipingRealloc(void *p, size_t n, const char *file, int line) {
  if (p == nullptr) return std::malloc(n);
  if (n == 0) {
    WipingFree(p, file, line);
    return nullptr;
  }
  const size_t old = malloc_usable_size(p);
  void *q = std::malloc(n);
  if (q == nullptr) return nullptr;
  std::memcpy(q, p, old < n ? old : n);
  WipingFree(p, file, line);
  return q;
}

// OpenSSL takes allocator functions only before its first allocation, and
// constructors that run before main may already allocate (a statically
// linked libcrypto's own set-up does): the functions go in from the first
// constructor of all. main() refuses to run when they could not.
bool installed = false;

__attribute__((constructor(101))) void InstallWipingAllocator() {
  installed =
      CRYPTO_set_mem_functions(WipingMalloc, WipingRealloc, WipingFree) == 1;
}

}  // namespace

bool WipingAllocatorInstalled() { return installed; }

}  // namespace keytool
