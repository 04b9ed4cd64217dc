// The frame's set-up, tear-down and error capture, and `rv`.
#include "frame/frame.h"

#include <alloca.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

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

// The mark goes on the newest entry as it is, flagged for clearing or not.
// Nothing here reads the queue: every ERR_peek_* and ERR_get_* call first
// takes the flagged entries off its top, and the marks on them with them,
// so a peek would drop the mark a host set on a flagged entry (after a
// successful PKCS#1 decryption of its own, say), and the host's
// ERR_pop_to_mark would then empty its whole queue. Marks count: the frame's
// and the host's on one entry are taken off one at a time.
bool MarkErrorQueue() {
  // An empty queue, the usual case, takes no mark.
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

namespace {

// The guard: an entry of the frame's own on top of a queue that held
// entries when the call began, marked, with a mark on the host's newest
// entry below it. Every ERR_peek_* and ERR_get_* call, OpenSSL's own inside
// the call included (its decoders peek), first takes the entries flagged for
// clearing off the top of the queue, and the marks on them with them: a
// host's mark on such an entry (set after a successful PKCS#1 decryption of
// its own, say) would go, and the host's ERR_pop_to_mark would then empty its
// whole queue. Above the guard, which is not flagged, nothing of the host's
// is ever on top. A success takes the guard off again with its mark; a
// failure keeps what the call queued, so the queue is laid again without
// the guard (LiftGuard). Marks count: the frame's and the host's on one
// entry are taken off one at a time.
constexpr char kGuardFile[] = "morvane: the frame's guard";

void RaiseGuard() {
  ERR_new();
  ERR_set_debug(kGuardFile, 0, nullptr);
  ERR_set_error(ERR_LIB_NONE, 0, nullptr);
}

bool IsGuard(const char *file) {
  return file != nullptr && std::strcmp(file, kGuardFile) == 0;
}

bool GuardErrorQueue() {
  // An empty queue, the usual case, takes no guard.
  if (ERR_set_mark() == 0) return false;
  RaiseGuard();
  ERR_set_mark();
  return true;
}

// One entry, as ERR_get_error_all gives it, with its place in the queue
// (the entries above it) and the marks it carries.
struct QueuedEntry {
  unsigned long code;
  std::string file, func, data;
  int line;
  bool has_data;
  int position;
  int marks;
};

// After a failure: the queue as it was, without the guard and the frame's
// marks. Entries flagged for clearing go (every reader of the queue drops
// them), and a mark on one of them goes to the entry below it that stays.
void LiftGuard() {
  if (compat::EntriesSinceMark() < 0) {
    // Nothing can be counted: the marks go, the guard stays.
    ERR_clear_last_mark();
    ERR_clear_last_mark();
    return;
  }
  ERR_clear_last_mark();  // the frame's, on the guard
  ERR_clear_last_mark();  // the frame's, on the host's newest entry
  // Every mark left, by the entries above the one it is on, newest first.
  struct Place {
    int above;
  };
  std::vector<Place> marks;
  for (;;) {
    const int above = compat::EntriesSinceMark();
    if (ERR_clear_last_mark() == 0) break;
    marks.push_back({above});
  }
  // A second guard on top, so that taking the entries from the bottom never
  // takes one off the top as well.
  RaiseGuard();
  std::vector<QueuedEntry> entries;
  for (;;) {
    const char *file = nullptr, *func = nullptr, *data = nullptr;
    int line = 0, flags = 0;
    const unsigned long code =
        ERR_get_error_all(&file, &line, &func, &data, &flags);
    if (code == 0) break;
    const int above = compat::EntriesSinceMark();
    if (IsGuard(file)) {
      if (above == 0) break;  // the second one, the last
      continue;
    }
    const bool has_data = data != nullptr && (flags & ERR_TXT_STRING) != 0;
    entries.push_back({code, file != nullptr ? file : "",
                       func != nullptr ? func : "", has_data ? data : "", line,
                       has_data, above - 1, 0});
  }
  // The entries come oldest first: a mark goes to the newest entry at or
  // below its place.
  for (const Place place : marks) {
    for (auto e = entries.rbegin(); e != entries.rend(); ++e) {
      if (e->position >= place.above) {
        ++e->marks;
        break;
      }
    }
  }
  for (const QueuedEntry &e : entries) {
    ERR_new();
    ERR_set_debug(e.file.empty() ? nullptr : e.file.c_str(), e.line,
                  e.func.empty() ? nullptr : e.func.c_str());
    ERR_set_error(ERR_GET_LIB(e.code), ERR_GET_REASON(e.code), nullptr);
    if (e.has_data) ERR_add_error_data(1, e.data.c_str());
    for (int m = 0; m < e.marks; ++m) ERR_set_mark();
  }
}

}  // namespace

Frame::Frame() : marked_(GuardErrorQueue()) {}

Frame::Frame(RvStore rv)
    : publish_(rv == RvStore::kPublish), marked_(GuardErrorQueue()) {}

// A failed call keeps what it queued, above whatever was queued before it.
//
// rv: the frame's latest value goes to rv in one atomic store here, before
// the call returns. Nothing reads rv while the call runs (neither the
// library nor OpenSSL), so rv holds at return what a store after every step
// would have left, and the process-wide line of rv is written once per call
// instead of once per step.
Frame::~Frame() {
  if (stored_ && publish_) StoreRv(rv_);
  if (!done_ && marked_) LiftGuard();
}

int Frame::Done() {
  morvaneFree();
  // Only what this call queued goes; errors queued before it stay. With
  // nothing queued before the call, no mark was set and the queue empties.
  DropSinceMark(marked_);
  // The guard, down to the frame's mark on the host's newest entry.
  if (marked_) ERR_pop_to_mark();
  done_ = true;
  return MRV_OK;
}

namespace {

// 32 KiB: an RSA-4096 private-key operation of OpenSSL 3.0 uses well under
// half of it. Wiping it with memset's wide stores costs a fraction of a
// microsecond (docs/benchmarks.md), against about a hundred for a 1024-bit
// operation on a kept key.
constexpr size_t kWipeDepth = 32 * 1024;
// What the wipe leaves untouched at the low end of the thread's stack: room
// for memset's frame and for a signal handler the kernel may lay below the
// area meanwhile, as a call that ran that deep would have needed anyway. A
// call therefore needs no more stack than its own frames take plus this
// (docs/c.md); only on a thread left with less than this below the call's
// deepest frame is the lowest part of those frames not wiped.
constexpr size_t kStackReserve = 8 * 1024;

// The calling thread's stack, its lowest usable address and its end, from
// pthread_getattr_np, once per thread. Kept in a thread-local variable: an
// exception to passing state as arguments, since the wipe runs at the end of
// every private-key call, and on the main thread pthread_getattr_np reads
// /proc/self/maps (tens of microseconds, against about a microsecond for the
// wipe); a thread's stack never moves.
struct StackBounds {
  uintptr_t low = 0;
  uintptr_t high = 0;
  bool looked_up = false;
};
thread_local StackBounds thread_stack;

const StackBounds &ThreadStack() {
  StackBounds &s = thread_stack;
  if (!s.looked_up) {
    s.looked_up = true;
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
      void *addr = nullptr;
      size_t size = 0;
      if (pthread_attr_getstack(&attr, &addr, &size) == 0 && addr != nullptr) {
        s.low = reinterpret_cast<uintptr_t>(addr);
        s.high = s.low + size;
      }
      pthread_attr_destroy(&attr);
    }
  }
  return s;
}

// How deep below `from` the wipe may go: kWipeDepth, or less where the
// thread's stack ends sooner. A frame outside the thread's stack (a fiber's
// stack of its own, an alternate signal stack) has bounds the thread does
// not know: there the wipe keeps its full depth.
size_t WipeDepthBelow(uintptr_t from) {
  const StackBounds &s = ThreadStack();
  if (s.high == 0 || from <= s.low || from > s.high) return kWipeDepth;
  const size_t room = from - s.low;
  // The wipe's own frame lies between `from` and its area.
  constexpr size_t kFrames = 512;
  if (room <= kStackReserve + kFrames) return 0;
  return std::min(kWipeDepth, room - kStackReserve - kFrames);
}

// The area, in a frame of its own below the caller's.
__attribute__((noinline)) void WipeArea(size_t depth) {
  unsigned char *area = static_cast<unsigned char *>(alloca(depth));
  WipeBytes(area, depth);
}

}  // namespace

__attribute__((noinline)) int WipeStackBelow(int result) {
  const size_t depth =
      WipeDepthBelow(reinterpret_cast<uintptr_t>(__builtin_frame_address(0)));
  if (depth != 0) WipeArea(depth);
  return result;
}

}  // namespace mrv
