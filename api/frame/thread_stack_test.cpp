// The private-key calls on threads with small stacks: the stack wipe at the
// end of each call stays within the thread's stack.
#include <alloca.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <openssl/rsa.h>
#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "morvane_api.h"
#include "testing/bytes.h"
#include "testing/pki.h"
#include "testing/stack_probe.h"

namespace {

using mrv::test::Bytes;
using mrv::test::KeyA;
using mrv::test::kPassword;
using mrv::test::Len;

struct StackCase {
  const char *name;
  std::function<int()> call;
};

std::ostream &operator<<(std::ostream &os, const StackCase &c) {
  return os << c.name;
}

struct Run {
  const StackCase *c;
  size_t taken;  // stack the thread's own frames hold before the call
  int result;
};

// The call below `taken` bytes of frames of the caller's (a host's).
__attribute__((noinline)) int CallBelow(const Run &r) {
  volatile unsigned char *frames =
      static_cast<unsigned char *>(alloca(r.taken + 1));
  frames[0] = 1;
  frames[r.taken] = 1;
  return r.c->call() + frames[0] - 1;
}

void *RunCall(void *arg) {
  auto *r = static_cast<Run *>(arg);
  r->result = CallBelow(*r);
  return nullptr;
}

// Whether the call returns 0 on a thread of its own with a stack of `size`
// bytes, `taken` of them by the thread's frames before the call, in a child
// process (a call that overruns the stack ends the child).
bool RunsOnStack(const StackCase &c, size_t size, size_t taken = 0) {
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    if (pthread_attr_setstacksize(&attr, size) != 0) _exit(3);
    Run run{&c, taken, -1};
    pthread_t thread;
    if (pthread_create(&thread, &attr, RunCall, &run) != 0) _exit(4);
    pthread_join(thread, nullptr);
    _exit(run.result == 0 ? 0 : 1);
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

class ThreadStack : public ::testing::TestWithParam<StackCase> {};

// Regression: the wipe cleared 32 KiB below the call whatever the thread's
// stack held, so each private-key call needed about 40 KiB of stack below
// its caller: on a 48 KiB thread stack whose frames (an embedded engine's)
// held 24 KiB before the call, it ran past the stack's end and crashed. It
// now stops 8 KiB above that end. The smallest stack a call runs on is
// therefore what its own frames take (within a page); the call runs there,
// 8 KiB above it and on 48 KiB below 24 KiB of frames.
TEST_P(ThreadStack, PrivateKeyCallRunsOnASmallThreadStack) {
  if (!mrv::test::StackProbeUsable()) GTEST_SKIP() << "sanitizer stacks";
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  const size_t smallest = std::max<size_t>(PTHREAD_STACK_MIN, 4 * page);
  if (smallest > 32 * 1024) {
    GTEST_SKIP() << "threads here take at least " << smallest
                 << " bytes of stack";
  }
  // Keys and fixtures made before any child runs.
  ASSERT_EQ(0, GetParam().call());

  EXPECT_TRUE(RunsOnStack(GetParam(), 48 * 1024));
  EXPECT_TRUE(RunsOnStack(GetParam(), 48 * 1024, 24 * 1024));
  // The smallest stack, to a page, between `smallest` and 48 KiB.
  size_t lo = smallest, hi = 48 * 1024;
  if (RunsOnStack(GetParam(), lo)) {
    hi = lo;
  } else {
    while (hi - lo > page) {
      const size_t mid = (lo + hi) / 2 / page * page;
      (RunsOnStack(GetParam(), mid) ? hi : lo) = mid;
    }
  }
  std::printf("[ stack    ] %s runs on a thread stack of %zu KiB\n",
              GetParam().name, hi / 1024);
  EXPECT_TRUE(RunsOnStack(GetParam(), hi + 8 * 1024));
}

const StackCase kStackCases[] = {
    {"sign",
     [] {
       const Bytes key = KeyA().Sealed();
       unsigned char out[512];
       int len = 0;
       return sign(key.data(), 20, key.data(), Len(key), kPassword, out, &len);
     }},
    {"privateEncryptPwd",
     [] {
       const Bytes key = KeyA().Sealed();
       const Bytes data = mrv::test::Pattern(300, 1);
       std::vector<unsigned char> out(1024);
       int len = 0;
       return privateEncryptPwd(data.data(), Len(data), key.data(), Len(key),
                                kPassword, out.data(), &len);
     }},
    {"morvane_private_encrypt_pwd",
     [] {
       const Bytes key = KeyA().Sealed();
       const Bytes data = mrv::test::Pattern(300, 1);
       std::vector<unsigned char> out(1024);
       int len = 0;
       return morvane_private_encrypt_pwd(data.data(), Len(data), key.data(),
                                          Len(key), kPassword, out.data(),
                                          static_cast<int>(out.size()), &len);
     }},
    {"privateDecryptPwd",
     [] {
       const Bytes key = KeyA().Sealed();
       static const Bytes cipher = mrv::test::RsaPeerPieces(
           RSA_public_encrypt, mrv::test::Pattern(300, 2), 117,
           KeyA().rsa.get());
       std::vector<unsigned char> out(cipher.size());
       int len = 0;
       return privateDecryptPwd(cipher.data(), Len(cipher), key.data(),
                                Len(key), kPassword, out.data(), &len);
     }},
    {"genRSAKeyPwd",
     [] {
       char password[] = "thread stack";
       char *pw = password;
       std::vector<unsigned char> pub(4096), priv(4096);
       int publen = 0, privlen = 0;
       return genRSAKeyPwd(1024, "", pub.data(), &publen, priv.data(), &privlen,
                           &pw);
     }},
};

INSTANTIATE_TEST_SUITE_P(Regression, ThreadStack,
                         ::testing::ValuesIn(kStackCases),
                         [](const ::testing::TestParamInfo<StackCase> &info) {
                           return std::string(info.param.name);
                         });

}  // namespace
