// The differences between OpenSSL releases, decided by the running libcrypto.
#include "compat/openssl_compat.h"

#include <dlfcn.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/rsa.h>

namespace mrv {
namespace compat {
namespace {

constexpr unsigned long k3_2 = 0x30200000L;

#ifdef RSA_PKCS1_NO_IMPLICIT_REJECT_PADDING
static_assert(RSA_PKCS1_NO_IMPLICIT_REJECT_PADDING == kNoImplicitRejectPadding,
              "OpenSSL's value of RSA_PKCS1_NO_IMPLICIT_REJECT_PADDING");
#endif

#if OPENSSL_VERSION_NUMBER < 0x30200000L
#ifndef MRV_LIBCRYPTO_LINKED_IN
using CountToMark = int (*)();

// ERR_count_to_mark of the libcrypto the library is linked to, or null. That
// libcrypto is the object holding the text OpenSSL_version returns (an
// address in its read-only data; a function's address could be a program's
// stub instead). A libcrypto linked into the library or the program, which
// exports nothing, gives null, as does one that predates the function.
CountToMark FindCountToMark() {
  Dl_info info{};
  if (dladdr(OpenSSL_version(OPENSSL_VERSION), &info) == 0 ||
      info.dli_fname == nullptr || info.dli_fname[0] == '\0') {
    return nullptr;
  }
  // Already loaded, as the library's dependency: this only takes a reference
  // to it, which is given back at once (the library's own keeps it loaded).
  void *libcrypto = dlopen(info.dli_fname, RTLD_LAZY | RTLD_NOLOAD);
  if (libcrypto == nullptr) return nullptr;
  void *found = dlvsym(libcrypto, "ERR_count_to_mark", "OPENSSL_3.2.0");
  if (found == nullptr) found = dlsym(libcrypto, "ERR_count_to_mark");
  dlclose(libcrypto);
  return reinterpret_cast<CountToMark>(found);
}
#endif

// 3.0 and 3.1 only: the thread's error state in the layout of their headers,
// counted as 3.2's ERR_count_to_mark counts.
int CountInErrState() {
  const ERR_STATE *es = ERR_get_state();
  if (es == nullptr) return 0;
  int count = 0;
  for (int i = es->top; i != es->bottom && es->err_marks[i] == 0;
       i = i > 0 ? i - 1 : ERR_NUM_ERRORS - 1) {
    if ((es->err_flags[i] & ERR_FLAG_CLEAR) == 0) ++count;
  }
  return count;
}
#endif

}  // namespace

unsigned long RunningVersion() { return OpenSSL_version_num(); }

bool RunningAtLeast(unsigned long version) {
  return RunningVersion() >= version;
}

int PrivateDecryptPadding() {
  return RunningAtLeast(k3_2) ? kNoImplicitRejectPadding : RSA_PKCS1_PADDING;
}

bool QueuedSinceMark() {
  if (ERR_peek_last_error() == 0) return false;
#if OPENSSL_VERSION_NUMBER >= 0x30200000L
  return ERR_count_to_mark() > 0;
#elif defined(MRV_LIBCRYPTO_LINKED_IN)
  // A libcrypto linked into the library (the portable build) is the release
  // of its headers, and nothing of it can be looked up at run time.
  return CountInErrState() > 0;
#else
  if (!RunningAtLeast(k3_2)) return CountInErrState() > 0;
  static const CountToMark count_to_mark = FindCountToMark();
  return count_to_mark == nullptr || count_to_mark() > 0;
#endif
}

}  // namespace compat
}  // namespace mrv
