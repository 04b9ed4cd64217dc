// The frame's set-up, tear-down and error capture, and `rv`.
#include "frame/frame.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>

#include <atomic>
#include <cstdint>

#include "compat/openssl_compat.h"
#include "frame/frame_calls.h"
#include "internal/ownership.h"
#include "morvane_api.h"

// rv: an int at the start of a 64-byte cache line of its own. Every call of
// every thread stores into it; data beside it in the same line (a flag each
// call reads, say) would be taken from every other core's cache at each of
// those stores. The line's other 60 bytes are padding, so no variable the
// linker places next can share it. (A program that reads rv directly gets
// its own copy of it where its linker puts it.)
__asm__(
    ".pushsection .data.morvane_rv,\"aw\",@progbits\n"
    ".balign 64\n"
    ".globl rv\n"
    ".type rv, @object\n"
    ".size rv, 4\n"
    "rv:\n"
    ".long 0\n"
    ".zero 60\n"
    ".popsection\n");

namespace mrv {
namespace {

// On OpenSSL 3 the algorithm tables and error strings, once loaded, stay
// loaded: EVP_cleanup and ERR_free_strings do nothing. Each
// ERR_load_<library>_strings call then only looks its first string up again
// under OpenSSL's one process-wide lock of the error strings; taken twelve
// times per call, that lock caps all threads of a process together at about
// a million set-ups a second, and ERR_load_BUF_strings and
// ERR_load_ERR_strings even insert their tables again every time (about
// 1.5 us each); the algorithm loaders return after their checks (about 240
// instructions for the four). So all sixteen run on the first set-up of the
// process only; the tables and strings are loaded at every set-up all the
// same. The flag every call reads sits on a cache line of its own, apart
// from rv, which every call writes.
struct alignas(64) SetUpState {
  std::atomic<bool> loaded{false};
};
SetUpState set_up;

}  // namespace

#define MRV_FRAME_CALL(function, arguments) function arguments;

void morvaneInit() {
  if (compat::kErrorStringsStayLoaded &&
      set_up.loaded.load(std::memory_order_acquire)) {
    return;
  }
  MRV_FRAME_LOADERS(MRV_FRAME_CALL)
  MRV_FRAME_STRING_LOADERS(MRV_FRAME_CALL)
  set_up.loaded.store(true, std::memory_order_release);
}

void morvaneFree() { MRV_FRAME_TEARDOWN(MRV_FRAME_CALL) }

#undef MRV_FRAME_CALL

// A store of the value rv already holds changes nothing a reader can see, so
// it is left out: threads whose calls end with the same value (every
// base64enc of 32 bytes stores 44) then only read rv's line, which their
// cores can share, instead of taking it from each other at every call. A
// store of another thread that comes between the load and the store left
// out is then the later one, as it might have been anyway.
void StoreRv(int value) {
  if (__atomic_load_n(&rv, __ATOMIC_RELAXED) != value) {
    __atomic_store_n(&rv, value, __ATOMIC_RELAXED);
  }
}

int ErrorValue() {
  return !compat::QueuedSinceMark()
             ? 0
             : static_cast<int>(static_cast<uint32_t>(ERR_peek_last_error()));
}

int GetErrorInfo() {
  const int value = ErrorValue();
  StoreRv(value);
  return value;
}

bool MarkErrorQueue() {
  // An empty queue, the usual case, takes no mark and has nothing flagged.
  if (ERR_set_mark() == 0) return false;
  // The mark just set comes off again and is set again once the peek has
  // removed the flagged entries at the top.
  ERR_clear_last_mark();
  ERR_peek_last_error();
  return ERR_set_mark() == 1;
}

void DropSinceMark(bool marked) {
  // Unmarked, the queue was empty before: whatever it holds now goes. An
  // empty one is left as it is (clearing it would still reset each of its
  // sixteen slots); setting a mark is how to tell that it is empty.
  if (marked) {
    ERR_pop_to_mark();
  } else if (ERR_set_mark() == 1) {
    ERR_clear_error();
  }
}

Frame::Frame() : marked_(MarkErrorQueue()) {}

// A failed call keeps what it queued, above whatever was queued before it.
//
// rv: the frame's latest value goes to rv in one atomic store here, before
// the call returns. Nothing reads rv while the call runs (neither the
// library nor OpenSSL), so rv holds at return what a store after every step
// would have left, and the process-wide line of rv is written once per call
// instead of once per step.
Frame::~Frame() {
  if (stored_) StoreRv(rv_);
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
// half of it. Wiping it with memset's wide stores costs a fraction of a
// microsecond (OPENSSL_cleanse's loop about 1.6), against about a hundred
// for a 1024-bit operation on a kept key.
__attribute__((noinline)) int WipeStackBelow(int result) {
  unsigned char area[32 * 1024];
  WipeBytes(area, sizeof area);
  return result;
}

}  // namespace mrv
