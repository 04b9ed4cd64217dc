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

#include "cache/key_cache.h"
#include "morvane_api.h"

namespace mrv {

// Loads OpenSSL's tables and error strings.
void morvaneInit();

// Tears OpenSSL down after a successful operation and empties the calling
// thread's error queue.
void morvaneFree();

// The newest entry of the calling thread's error queue (left queued), low
// 32 bits, also stored in rv. 0 when the queue is empty.
int GetErrorInfo();

class Frame {
 public:
  // Loads OpenSSL's tables and error strings.
  void Setup() { morvaneInit(); }

  // Stores a step's result in rv and hands it back for testing.
  int Step(int result) {
    Store(result);
    return result;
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

  // Success: tears OpenSSL down and returns 0.
  int Done() {
    morvaneFree();
    return MRV_OK;
  }

 private:
  void Store(int result) { rv = result; }
  int Capture() { return GetErrorInfo(); }
};

// Runs an operation's body so that no C++ exception crosses the C interface.
// A key the call takes from the sealed-key cache, or unseals for it, is kept
// only when the call returns 0.
template <typename Body>
int Guarded(Body &&body) noexcept {
  KeyCallScope key_call;
  try {
    return key_call.End(body());
  } catch (const std::bad_alloc &) {
    return MRV_ERR_ALLOC;
  } catch (...) {
    return MRV_ERR_NO_ERROR_VALUE;
  }
}

}  // namespace mrv

#endif  // MORVANE_FRAME_FRAME_H
