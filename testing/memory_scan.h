// Whether a process still holds a secret number anywhere in its writable
// memory: for tests that check key material is not left behind.
#ifndef MORVANE_TESTING_MEMORY_SCAN_H
#define MORVANE_TESTING_MEMORY_SCAN_H

#include <string>
#include <vector>

namespace mrv {
namespace test {

// How many 16-byte runs of the numbers (each given as big-endian
// hexadecimal digits) the writable memory of this process holds, in
// big-endian order (as DER holds them) or as an OpenSSL BIGNUM's words on
// a host of either byte order (little-endian words: the reverse order;
// big-endian words, as on s390x), at any of the numbers' 8-byte offsets. The
// scanner keeps each number only in 8-byte pieces held apart, so its own memory
// holds no such run. -1 when the memory cannot be read (/proc/self/mem).
// `where`: all of it, only the main thread's stack, or all but that stack.
enum class Memory { kAll, kStack, kAllButStack };

// The sanitizers' allocators map large regions that the scan would read
// whole (and keep freed blocks apart for long): there it is not run.
constexpr bool MemoryScanUsable() {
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

int CopiesInMemory(const std::vector<std::string> &hex_numbers,
                   Memory where = Memory::kAll);

}  // namespace test
}  // namespace mrv

#endif  // MORVANE_TESTING_MEMORY_SCAN_H
