// The frame's set-up, tear-down and error capture, and `rv`.
#include "frame/frame.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>

#include <atomic>
#include <cstdint>

#include "compat/openssl_compat.h"
#include "frame/frame_calls.h"
#include "morvane_api.h"

int rv = 0;

namespace mrv {
namespace {

// On OpenSSL 3 the error strings, once loaded, stay loaded: ERR_free_strings
// does nothing. Each ERR_load_<library>_strings call then only looks its
// first string up again under OpenSSL's one process-wide lock of the error
// strings; taken twelve times per call, that lock caps all threads of a
// process together at about a million set-ups a second, and
// ERR_load_BUF_strings and ERR_load_ERR_strings even insert their tables
// again every time (about 1.5 us each). So those twelve run on the first
// set-up of the process only; the strings are loaded at every set-up all the
// same. The algorithm loaders and ERR_load_crypto_strings return at once
// after their first run, without a lock, and run every time.
std::atomic<bool> strings_stay_loaded{false};

}  // namespace

#define MRV_FRAME_CALL(function, arguments) function arguments;

void morvaneInit() {
  MRV_FRAME_LOADERS(MRV_FRAME_CALL)
  if (compat::kErrorStringsStayLoaded &&
      strings_stay_loaded.load(std::memory_order_acquire)) {
    return;
  }
  MRV_FRAME_STRING_LOADERS(MRV_FRAME_CALL)
  strings_stay_loaded.store(true, std::memory_order_release);
}

void morvaneFree() { MRV_FRAME_TEARDOWN(MRV_FRAME_CALL) }

#undef MRV_FRAME_CALL

void StoreRv(int value) { __atomic_store_n(&rv, value, __ATOMIC_RELAXED); }

int GetErrorInfo() {
  const int value =
      !compat::QueuedSinceMark()
          ? 0
          : static_cast<int>(static_cast<uint32_t>(ERR_peek_last_error()));
  StoreRv(value);
  return value;
}

bool MarkErrorQueue() {
  ERR_peek_last_error();
  return ERR_set_mark() == 1;
}

void DropSinceMark(bool marked) {
  if (marked) {
    ERR_pop_to_mark();
  } else {
    ERR_clear_error();
  }
}

Frame::Frame() : marked_(MarkErrorQueue()) {}

// A failed call keeps what it queued, above whatever was queued before it.
Frame::~Frame() {
  if (!done_ && marked_) ERR_clear_last_mark();
}

int Frame::Done() {
  morvaneFree();
  // Only what this call queued goes; errors queued before it stay. With
  // nothing queued before the call, no mark was set and the queue empties.
  DropSinceMark(marked_);
  done_ = true;
  return MRV_OK;
}

// 32 KiB: an RSA-4096 private-key operation of OpenSSL 3.0 uses well under
// half of it. Wiping it costs about a microsecond, against hundreds for the
// operation.
__attribute__((noinline)) int WipeStackBelow(int result) {
  unsigned char area[32 * 1024];
  OPENSSL_cleanse(area, sizeof area);
  return result;
}

}  // namespace mrv
