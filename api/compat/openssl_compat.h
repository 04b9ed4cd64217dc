// Internal to libmorvane_api: every difference between the OpenSSL releases
// the library runs on, at one place.
// Which differences, and why each is decided by the running libcrypto:
// openssl_compat.cpp.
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
// left as it is. How it counts on each release: openssl_compat.cpp.
bool QueuedSinceMark();

// The entries of the calling thread's error queue above its newest mark
// (every entry, when none is marked), flagged ones included; the queue is
// left as it is. -1 when a 3.2 or later libcrypto does not export
// ERR_count_to_mark, and the entries cannot be counted.
int EntriesSinceMark();

// 3.0: ERR_free_strings does nothing and loaded error strings stay loaded.
constexpr bool kErrorStringsStayLoaded = true;

}  // namespace compat
}  // namespace mrv

#endif  // MORVANE_COMPAT_OPENSSL_COMPAT_H
