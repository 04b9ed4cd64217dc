// Lengths of 0 or less, down to INT_MIN, write nothing in any of the word
// operations that take a length (MPIXor always writes its 8 bytes).
#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "morvane_api.h"

namespace {

constexpr unsigned char kGuard = 0xEE;
constexpr int kLengths[] = {0, -1, -8, -9, INT_MIN + 1, INT_MIN};

TEST(Regression, MpiNonPositiveLengthWritesNothing) {
  const std::vector<unsigned char> a(16, 0x5A), b(16, 0xA5);
  for (const int len : kLengths) {
    SCOPED_TRACE(len);
    std::vector<unsigned char> out(16, kGuard);
    MPIAdd(a.data(), b.data(), out.data(), len);
    MPISub(a.data(), b.data(), out.data(), len);
    MPILShift(a.data(), out.data(), 3, len);
    MPIRShift(a.data(), out.data(), 3, len);
    MPICopy(a.data(), out.data(), len);
    EXPECT_EQ(out, std::vector<unsigned char>(16, kGuard));
  }
}

}  // namespace
