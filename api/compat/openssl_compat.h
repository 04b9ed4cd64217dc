// Internal to libmorvane_api: every difference between the OpenSSL releases
// the library runs on, at one place.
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
//     whose layout is that of 3.0 and 3.1 only (see ErrorsSinceMark);
//   - the error strings: from 3.0 on they stay loaded once loaded
//     (kErrorStringsStayLoaded).
#ifndef MORVANE_COMPAT_OPENSSL_COMPAT_H
#define MORVANE_COMPAT_OPENSSL_COMPAT_H

#include <openssl/opensslv.h>

// The oldest OpenSSL the library builds against (the build files ask for
// the same).
static_assert(OPENSSL_VERSION_NUMBER >= 0x30000000L,
              "libmorvane_api needs OpenSSL 3.0 or later");

namespace mrv {
namespace compat {

// OpenSSL_version_num() of the libcrypto the library is running with.
unsigned long RunningVersion();

// True when the running libcrypto is `version` (0xMNN00000 form) or later.
bool RunningAtLeast(unsigned long version);

// 3.2: RSA_PKCS1_NO_IMPLICIT_REJECT_PADDING, OpenSSL's value (8), also when
// the headers the library was built with predate it.
constexpr int kNoImplicitRejectPadding = 8;

// The padding for PKCS#1 v1.5 decryption with a private key, which must fail
// on bad padding rather than hand out substitute bytes: plain
// RSA_PKCS1_PADDING before 3.2 (no implicit rejection there, and 3.0/3.1
// refuse the newer value as an unknown padding), the padding without
// implicit rejection from 3.2 on.
int PrivateDecryptPadding();

// Whether the calling thread's error queue holds an entry above its newest
// mark (any entry, when none is marked) that is not flagged for clearing:
// OpenSSL's constant-time checks queue entries on success too and flag them
// so, and they are no error. The flagged entries at the top of the queue go
// first (what OpenSSL's own ERR_peek_* calls do); the queue is otherwise
// left as it is. Running on 3.2 or later, ERR_count_to_mark then counts the
// rest, which counts flagged entries too: the flagged ones still below
// others do not change the answer. That function is called directly when
// the headers have it, otherwise looked up in the libcrypto the library is
// linked to (the object that holds OpenSSL_version's text), never in the
// process's global scope, where another libcrypto may come first. On 3.0
// and 3.1 the thread's ERR_STATE is read, skipping flagged entries: its
// layout there is that of the headers of those releases. Should a 3.2 or
// later libcrypto not export the function, the answer is whether the queue
// holds any entry at all: an error queued before the call may then be taken
// for the call's own.
bool QueuedSinceMark();

// 3.0: ERR_free_strings does nothing and loaded error strings stay loaded.
constexpr bool kErrorStringsStayLoaded = true;

}  // namespace compat
}  // namespace mrv

#endif  // MORVANE_COMPAT_OPENSSL_COMPAT_H
