// Internal to libmorvane_api: the known-answer self-test.
//
// Once per process, at the first call of any operation, every family of the
// library computes answers fixed in advance (selftest/known_answers.h) through
// the steps and OpenSSL calls its operations use. A family whose answer came
// out different refuses every later call with MRV_ERR_SELF_TEST; a family
// whose answer libcrypto refused to compute (a configuration that disallows
// SHA-1, Triple-DES or small RSA keys) is "not run" and its calls go on as
// without the self-test. The run leaves rv, the calling thread's error queue
// and both caches as it found them, and logs nothing.
//
// Threads that call while the run is under way wait for it. A forked child
// keeps a finished verdict; one forked while the first run was under way
// runs its own at its first call.
#ifndef MORVANE_SELFTEST_SELFTEST_H
#define MORVANE_SELFTEST_SELFTEST_H

namespace mrv {
namespace selftest {

// The families, as bits of a mask.
enum Family : unsigned {
  kSha1 = 1u << 0,
  kTripleDes = 1u << 1,
  kBase64 = 1u << 2,
  kRsa = 1u << 3,
  kCertificate = 1u << 4,
};
constexpr int kFamilyCount = 5;

// Runs the self-test when the process has not yet finished one (waiting for
// one under way), then MRV_ERR_SELF_TEST when a family of `families`
// computed one of its answers otherwise, 0 when not. Gate(0) only makes sure
// that the run has been made.
int Gate(unsigned families) noexcept;

// The text of MRV_ERR_SELF_TEST: the first family whose answer differed,
// and which answer; a static text, never null.
const char *RefusalText() noexcept;

// For tests: the count of runs that finished in this process, and a
// function the run calls as it starts (null: none).
unsigned long FinishedRuns() noexcept;
extern void (*run_starting_for_tests)();

}  // namespace selftest
}  // namespace mrv

#endif  // MORVANE_SELFTEST_SELFTEST_H
