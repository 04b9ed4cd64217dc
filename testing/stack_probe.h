// Whether the stack below the caller still holds some bytes: a call that
// just returned left its frames there, and a deeper frame laid over them
// sees what they left. For tests that check secrets are not left behind.
#ifndef MORVANE_TESTING_STACK_PROBE_H
#define MORVANE_TESTING_STACK_PROBE_H

#include <string.h>

#include <cstddef>
#include <vector>

namespace mrv {
namespace test {

// The sanitizers move frames to stacks of their own (ASan's fake stacks for
// use after return), where neither a call's frames nor the probe's lie on
// the thread's stack: the probe tells nothing there.
constexpr bool StackProbeUsable() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  return false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
  return false;
#else
  return true;
#endif
#else
  return true;
#endif
}

// A copy of the 256 KiB below the caller's frame. The probe's bytes are what
// earlier frames left (the asm makes the compiler take them as written); the
// copy is made by calls below the probe, which do not overlay it.
__attribute__((noinline)) inline std::vector<unsigned char> StackBelow() {
  unsigned char probe[256 * 1024];
  asm volatile("" : : "r"(probe) : "memory");
  return std::vector<unsigned char>(probe, probe + sizeof probe);
}

inline bool Holds(const std::vector<unsigned char> &area, const void *p,
                  size_t n) {
  return memmem(area.data(), area.size(), p, n) != nullptr;
}

// True when the 256 KiB below the caller's frame hold the n bytes at p.
inline bool StackBelowHolds(const void *p, size_t n) {
  return Holds(StackBelow(), p, n);
}

}  // namespace test
}  // namespace mrv

#endif  // MORVANE_TESTING_STACK_PROBE_H
