// The stack wipe at the end of every private-key call, bounded by the
// calling thread's stack: its cost per call against the unbounded wipe it
// replaced, and the look-up of the thread's stack it saves by keeping the
// bounds per thread.
#include <benchmark/benchmark.h>
#include <pthread.h>

#include <cstring>

#include "frame/frame.h"
#include "internal/ownership.h"

namespace {

// The wipe as it was: 32 KiB below the caller, whatever the stack held.
__attribute__((noinline)) int WipeUnbounded(int result) {
  unsigned char area[32 * 1024];
  mrv::WipeBytes(area, sizeof area);
  return result;
}

void BM_WipeStackBelow(benchmark::State &st) {
  int r = 0;
  for (auto _ : st) benchmark::DoNotOptimize(r = mrv::WipeStackBelow(r));
}
BENCHMARK(BM_WipeStackBelow);

void BM_WipeUnbounded(benchmark::State &st) {
  int r = 0;
  for (auto _ : st) benchmark::DoNotOptimize(r = WipeUnbounded(r));
}
BENCHMARK(BM_WipeUnbounded);

// What each call would pay without the bounds kept per thread: the main
// thread's look-up reads /proc/self/maps, another thread's does not.
void LookUpStack() {
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) != 0) return;
  void *addr = nullptr;
  size_t size = 0;
  pthread_attr_getstack(&attr, &addr, &size);
  benchmark::DoNotOptimize(addr);
  pthread_attr_destroy(&attr);
}

void BM_StackLookUpMainThread(benchmark::State &st) {
  for (auto _ : st) LookUpStack();
}
BENCHMARK(BM_StackLookUpMainThread);

void *LookUpOnThread(void *arg) {
  auto *st = static_cast<benchmark::State *>(arg);
  for (auto _ : *st) LookUpStack();
  return nullptr;
}

void BM_StackLookUpOtherThread(benchmark::State &st) {
  pthread_t thread;
  if (pthread_create(&thread, nullptr, LookUpOnThread, &st) != 0) {
    st.SkipWithError("no thread");
    return;
  }
  pthread_join(thread, nullptr);
}
BENCHMARK(BM_StackLookUpOtherThread);

}  // namespace

BENCHMARK_MAIN();
