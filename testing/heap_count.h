// What the heap holds, counted by the allocator, and checks run in a child
// process: to see how much a step keeps allocated (not the resident size,
// which the allocator's free lists and the page cache blur), in a process
// whose heap no other test has touched since the fork.
#ifndef MORVANE_TESTING_HEAP_COUNT_H
#define MORVANE_TESTING_HEAP_COUNT_H

#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "testing/emulator.h"

namespace mrv {
namespace test {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define MRV_TEST_SANITIZER_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define MRV_TEST_SANITIZER_HEAP 1
#endif
#endif
#if defined(MRV_TEST_SANITIZER_HEAP)
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

// Bytes in allocated chunks, their headers included, over every arena and
// the chunks mapped on their own; under a sanitizer, which replaces the
// allocator, the bytes it has handed out.
inline size_t HeapInUse() {
#if defined(MRV_TEST_SANITIZER_HEAP)
  return __sanitizer_get_current_allocated_bytes();
#else
#if defined(__GLIBC__) && __GLIBC_PREREQ(2, 33)
  const struct mallinfo2 m = mallinfo2();
#else
  const struct mallinfo m = mallinfo();
#endif
  return static_cast<size_t>(m.uordblks) + static_cast<size_t>(m.hblkhd);
#endif
}

// Set in the copy of the test binary that ExpectInChild starts.
constexpr char kFreshHeapVariable[] = "MRV_TEST_FRESH_HEAP";

// Starts this binary again for the current test alone, with glibc's
// per-thread cache of freed blocks off: blocks in that cache count as in
// use, and a block taken from it counts as nothing, so with it on, what a
// step keeps is counted short or long by what earlier steps freed. Does not
// return.
[[noreturn]] inline void RunAgainWithoutThreadCache() {
  const ::testing::TestInfo *t =
      ::testing::UnitTest::GetInstance()->current_test_info();
  std::string filter =
      std::string("--gtest_filter=") + t->test_suite_name() + "." + t->name();
  std::string tunables = "glibc.malloc.tcache_count=0";
  if (const char *old = std::getenv("GLIBC_TUNABLES")) {
    tunables = std::string(old) + ":" + tunables;
  }
  setenv("GLIBC_TUNABLES", tunables.c_str(), 1);
  setenv(kFreshHeapVariable, "1", 1);
  char self[] = "/proc/self/exe";
  char *argv[] = {self, &filter[0], nullptr};
  std::fflush(nullptr);
  mrv::test::ExecProgram(self, argv);
  std::perror("execv /proc/self/exe");
  _exit(2);
}

// Runs body in a forked child; its assertions print there, and a failing
// one fails the calling test here. Call it with no other thread running.
// Outside the sanitizers, the child is a new start of this binary for this
// test (RunAgainWithoutThreadCache), which runs body in a child of its own.
template <typename Body>
void ExpectInChild(Body body) {
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
#if !defined(MRV_TEST_SANITIZER_HEAP) && defined(__GLIBC__)
    if (std::getenv(kFreshHeapVariable) == nullptr)
      RunAgainWithoutThreadCache();
#endif
    body();
    std::fflush(nullptr);
    _exit(::testing::Test::HasFailure() ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << "the child failed (status " << status << ")";
}

}  // namespace test
}  // namespace mrv

#endif  // MORVANE_TESTING_HEAP_COUNT_H
