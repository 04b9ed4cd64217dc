// Whether the stack below the caller still holds some bytes: a call that
// just returned left its frames there, and a deeper frame laid over them
// sees what they left. For tests that check secrets are not left behind.
#ifndef MORVANE_TESTING_STACK_PROBE_H
#define MORVANE_TESTING_STACK_PROBE_H

#include <string.h>

#include <cstddef>

namespace mrv {
namespace test {

// True when the 256 KiB below the caller's frame hold the n bytes at p. The
// probe's bytes are what earlier frames left (the asm makes the compiler
// take them as written).
__attribute__((noinline)) inline bool StackBelowHolds(const void *p, size_t n) {
  unsigned char probe[256 * 1024];
  asm volatile("" : : "r"(probe) : "memory");
  return memmem(probe, sizeof probe, p, n) != nullptr;
}

}  // namespace test
}  // namespace mrv

#endif  // MORVANE_TESTING_STACK_PROBE_H
