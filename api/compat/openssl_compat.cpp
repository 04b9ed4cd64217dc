// The differences between OpenSSL releases, decided by the running libcrypto.
//
// The library is compiled against OpenSSL 3.0 or later and runs on any 3.x
// libcrypto at least as new as its headers. A Debian upgrade keeps a built
// library and replaces its libcrypto (3.0 by 3.5), so whatever changed
// between 3.0 and the newest 3.x is decided when the library runs, from the
// version of the libcrypto it is linked to (OpenSSL_version_num(), bound to
// that libcrypto; a static build links its own, so it is the compiled-in
// version there), never from the headers alone:
//   - PKCS#1 v1.5 decryption with a private key: 3.2 added implicit
//     rejection (bad padding gives substitute bytes instead of an error),
//     on by default for RSA_PKCS1_PADDING; PrivateDecryptPadding() turns it
//     off where it exists;
//   - counting the error-queue entries above a mark: 3.2 added
//     ERR_count_to_mark; before it the count reads the thread's ERR_STATE,
//     whose layout is that of 3.0 and 3.1 only (see QueuedSinceMark);
//   - the error strings: from 3.0 on they stay loaded once loaded
//     (kErrorStringsStayLoaded).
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

// 3.0 and 3.1 only: the entries of the thread's error state above its
// newest mark, in the layout of their headers, as 3.2's ERR_count_to_mark
// counts them.
int CountAllInErrState() {
  const ERR_STATE *es = ERR_get_state();
  if (es == nullptr) return 0;
  int count = 0;
  for (int i = es->top; i != es->bottom && es->err_marks[i] == 0;
       i = i > 0 ? i - 1 : ERR_NUM_ERRORS - 1) {
    ++count;
  }
  return count;
}

// The same, counting only the entries not flagged for clearing.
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

// 3.2 and later: whether count, ERR_count_to_mark, counts an entry above
// the mark that is not flagged for clearing (see QueuedSinceMark).
[[maybe_unused]] bool CountedSinceMark(int (*count)()) {
  if (count() == 0) return false;
  ERR_peek_last_error();
  return count() > 0;
}

}  // namespace

unsigned long RunningVersion() { return OpenSSL_version_num(); }

bool RunningAtLeast(unsigned long version) {
  return RunningVersion() >= version;
}

int PrivateDecryptPadding() {
  return RunningAtLeast(k3_2) ? kNoImplicitRejectPadding : RSA_PKCS1_PADDING;
}

// Nothing above the mark gives false without reading the queue: a peek
// takes the flagged entries off the top, and a mark on one of them (the
// frame's, or the host's below it) with them. Running on 3.2 or later,
// ERR_count_to_mark counts what lies above the mark, flagged entries too;
// when it counts some, the peek takes the flagged ones off the top down to
// the newest that stays, and the count is taken again (should every entry
// above the mark be flagged and the marked one too, the peek goes on through
// that one, as every peek of OpenSSL's own does). That function is called
// directly when the headers have it, otherwise looked up in the libcrypto
// the library is linked to (the object that holds OpenSSL_version's text),
// never in the process's global scope, where another libcrypto may come
// first. On 3.0 and 3.1 the thread's ERR_STATE is read, skipping flagged
// entries, and nothing is peeked: its layout there is that of the headers of
// those releases. Should a 3.2 or later libcrypto not export the function,
// the answer is whether the queue holds any entry at all: an error queued
// before the call may then be taken for the call's own.
bool QueuedSinceMark() {
#if OPENSSL_VERSION_NUMBER >= 0x30200000L
  return CountedSinceMark(ERR_count_to_mark);
#elif defined(MRV_LIBCRYPTO_LINKED_IN)
  // A libcrypto linked into the library (the portable build) is the release
  // of its headers, and nothing of it can be looked up at run time.
  return CountInErrState() > 0;
#else
  if (!RunningAtLeast(k3_2)) return CountInErrState() > 0;
  static const CountToMark count_to_mark = FindCountToMark();
  if (count_to_mark == nullptr) return ERR_peek_last_error() != 0;
  return CountedSinceMark(count_to_mark);
#endif
}

int EntriesSinceMark() {
#if OPENSSL_VERSION_NUMBER >= 0x30200000L
  return ERR_count_to_mark();
#elif defined(MRV_LIBCRYPTO_LINKED_IN)
  return CountAllInErrState();
#else
  if (!RunningAtLeast(k3_2)) return CountAllInErrState();
  static const CountToMark count_to_mark = FindCountToMark();
  return count_to_mark != nullptr ? count_to_mark() : -1;
#endif
}

}  // namespace compat
}  // namespace mrv
