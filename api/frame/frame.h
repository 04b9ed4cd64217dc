// Internal to libmorvane_api: the frame every OpenSSL operation runs on.
//
// Every operation reads as its steps on one Frame: argument check, (unseal),
// set-up, steps whose tested OpenSSL results land in `rv` as they return, a
// captured error value on failure, and on success the outputs, the release
// of every object (RAII) and the tear-down. Guarded() keeps C++ exceptions
// from crossing the C interface.
#ifndef MORVANE_FRAME_FRAME_H
#define MORVANE_FRAME_FRAME_H

#include <new>

#include "morvane_api.h"

namespace mrv {

// Loads OpenSSL's tables and error strings. On the OpenSSL releases the
// library runs on they stay loaded once loaded (the tear-down does not
// unload them), so only the first call of the process loads them; every
// later call finds them loaded and returns at once.
void morvaneInit();

// Tears OpenSSL down after a successful operation.
void morvaneFree();

// Stores a value in rv. Calls may run in several threads at once; every
// store is atomic, so rv holds the value of the latest store, whichever
// thread made it.
void StoreRv(int value);

// The newest entry this call queued on the calling thread's error queue (left
// queued), low 32 bits, also stored in rv. 0 when the call queued nothing:
// entries below the frame's mark, queued by earlier calls or by the host,
// never count.
int GetErrorInfo();

// The error value GetErrorInfo captures, without storing it in rv.
int ErrorValue();

// Marks the calling thread's error queue for a stretch of work whose entries
// are to be dropped after it (DropSinceMark), on its newest entry as it is.
// False when the queue is empty: nothing is marked, and the stretch's
// entries are then all there will be.
bool MarkErrorQueue();

// Removes what was queued since MarkErrorQueue returned `marked`, and that
// mark.
void DropSinceMark(bool marked);

// A call's frame marks the calling thread's error queue when it is made,
// above a guard entry of its own when the queue holds entries (frame.cpp).
// Captures read only what was queued since; a successful call removes what
// it queued (Done) and a failed one leaves it queued, above the entries that
// were there before the call. Each step's result and each captured error
// value is the frame's latest value, which goes to rv when the frame ends,
// before the call returns (why once: frame.cpp).
//
// A frame made with RvStore::kLeave stores nothing in rv: the library's own
// work inside a call (checking its known answers) leaves rv to the callers.
enum class RvStore { kPublish, kLeave };

class Frame {
 public:
  Frame();
  explicit Frame(RvStore rv);
  ~Frame();
  Frame(const Frame &) = delete;
  Frame &operator=(const Frame &) = delete;

  // Loads OpenSSL's tables and error strings.
  void Setup() { morvaneInit(); }

  // Keeps a step's result for rv and hands it back for testing.
  int Step(int result) {
    Store(result);
    return result;
  }

  // Captures the error value for rv and returns it.
  int Capture() {
    const int value = ErrorValue();
    Store(value);
    return value;
  }

  // Captures the error value and returns it; a failure never returns 0, so
  // an empty error queue gives MRV_ERR_NO_ERROR_VALUE (rv still holds 0).
  int Captured() {
    const int value = Capture();
    return value != 0 ? value : MRV_ERR_NO_ERROR_VALUE;
  }

  // Captures the error value into rv and returns the library's own code.
  int Fail(int code) {
    Capture();
    return code;
  }

  // Success: tears OpenSSL down, removes what the call queued and returns 0.
  int Done();

 private:
  void Store(int value) {
    rv_ = value;
    stored_ = true;
  }

  int rv_ = 0;
  bool stored_ = false;  // rv_ goes to rv when the frame ends
  bool publish_ = true;  // false: rv_ goes nowhere
  bool marked_ = false;  // the queue held entries at entry, now marked
  bool done_ = false;
};

// Runs an operation's body so that no C++ exception crosses the C interface.
template <typename Body>
int Guarded(Body &&body) noexcept {
  try {
    return body();
  } catch (const std::bad_alloc &) {
    return MRV_ERR_ALLOC;
  } catch (...) {
    return MRV_ERR_NO_ERROR_VALUE;
  }
}

// Overwrites the stack below the caller's frame, as deep as the private-key
// operations of the library and OpenSSL reach, but never past the calling
// thread's stack (its bounds are kept per thread: frame.cpp), and returns
// `result`.
int WipeStackBelow(int result);

// Guarded() for a body that handles private keys (their unsealed bytes, the
// plaintexts they decrypt): the frames of the library and of OpenSSL that the
// body used can still hold them after they returned, so the stack they took
// is overwritten before the call returns (its cost: docs/benchmarks.md).
template <typename Body>
int GuardedSecret(Body &&body) noexcept {
  return WipeStackBelow(Guarded(static_cast<Body &&>(body)));
}

}  // namespace mrv

#endif  // MORVANE_FRAME_FRAME_H
