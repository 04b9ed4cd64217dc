// Word arithmetic on big-endian byte strings: edge cases, aliasing, and the
// 8-byte fast path against a plain byte-by-byte reference.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "morvane_api.h"
#include "testing/bytes.h"

namespace {

using mrv::test::Bytes;
using mrv::test::FromHex;

// Fill for output areas before a call. Expectations cover the areas beyond len as well, so a byte
// written past the end replaces an EE and fails the comparison.
constexpr unsigned char kGuard = 0xEE;
// Room for two 8-byte words. No len in this test may exceed it: the table goes up to 12, the
// random test up to 16, where no guard bytes are left.
constexpr size_t kArea = 16;  // operand and output areas, guard included

// An operand area: the given bytes, then zero bytes up to kArea.
Bytes Operand(const std::string &hex) {
  // Padding matters because the rotations take an 8-byte source word even for a shorter len, and
  // MPIXor reads 8 bytes whatever len says. An empty string becomes 16 zero bytes, so an unused
  // operand still has a valid pointer.
  Bytes b = FromHex(hex);
  b.resize(kArea, 0);
  return b;
}

enum class Op { kAdd, kSub, kXor, kLShift, kRShift, kCopy };

// Gives the six functions one call shape so that a table row can drive any of them. The rotations
// and the copy ignore b; add, subtract and xor ignore count. Pointers are passed on unchanged, so
// out may be a or b.
void Apply(Op op, const unsigned char *a, const unsigned char *b,
           unsigned char *out, int count, int len) {
  switch (op) {
    case Op::kAdd:
      MPIAdd(a, b, out, len);
      break;
    case Op::kSub:
      MPISub(a, b, out, len);
      break;
    case Op::kXor:
      MPIXor(a, b, out, len);
      break;
    case Op::kLShift:
      MPILShift(a, out, count, len);
      break;
    case Op::kRShift:
      MPIRShift(a, out, count, len);
      break;
    case Op::kCopy:
      MPICopy(a, out, len);
      break;
  }
}

// One row of the edge table. The operands are hex of up to 16 bytes; expect must be exactly 32 hex
// digits, because vectors of different sizes never compare equal.
struct EdgeCase {
  const char *name;
  Op op;
  const char *a;
  const char *b;
  int count;
  int len;
  // The whole 16-byte output area afterwards; it starts as guard bytes.
  const char *expect;
};

// Worked rows: in AddCarriesAcrossBytes the last bytes 01 + ff leave 00 carry 1, then ff + 0f + 1
// leaves 0f carry 1, and the carry runs on until 00 + 00 + 1 stops it at byte 2.
// RShiftByMinusFourRotatesLeft derives 64 + 4 = 68, whose low six bits are 4, hence a left
// rotation by one hex digit.
const EdgeCase kEdgeCases[] = {
    {"AddCarryOutLost", Op::kAdd, "ffffffffffffffff", "0000000000000001", 0, 8,
     "0000000000000000eeeeeeeeeeeeeeee"},
    {"AddCarriesAcrossBytes", Op::kAdd, "00ff00ffffffff01", "0001000000000fff",
     0, 8, "0100010000000f00eeeeeeeeeeeeeeee"},
    {"AddThreeBytes", Op::kAdd, "0000ff", "000001", 0, 3,
     "000100eeeeeeeeeeeeeeeeeeeeeeeeee"},
    {"AddLengthZero", Op::kAdd, "01", "01", 0, 0,
     "eeeeeeeeeeeeeeeeeeeeeeeeeeeeeeee"},
    {"AddLengthNegative", Op::kAdd, "01", "01", 0, -1,
     "eeeeeeeeeeeeeeeeeeeeeeeeeeeeeeee"},
    {"SubBorrowOutLost", Op::kSub, "0000000000000000", "0000000000000001", 0, 8,
     "ffffffffffffffffeeeeeeeeeeeeeeee"},
    {"SubBorrowsAcrossBytes", Op::kSub, "0100000000000000", "0000000000000001",
     0, 8, "00ffffffffffffffeeeeeeeeeeeeeeee"},
    {"SubTwoBytes", Op::kSub, "0100", "0001", 0, 2,
     "00ffeeeeeeeeeeeeeeeeeeeeeeeeeeee"},
    {"SubLengthZero", Op::kSub, "01", "02", 0, 0,
     "eeeeeeeeeeeeeeeeeeeeeeeeeeeeeeee"},
    {"SubLengthNegative", Op::kSub, "01", "02", 0, -3,
     "eeeeeeeeeeeeeeeeeeeeeeeeeeeeeeee"},
    {"XorIgnoresLength", Op::kXor, "0123456789abcdef", "ffffffff00000000", 0, 3,
     "fedcba9889abcdefeeeeeeeeeeeeeeee"},
    {"LShiftByByte", Op::kLShift, "0102030405060708", "", 8, 8,
     "0203040506070801eeeeeeeeeeeeeeee"},
    {"LShiftByNibble", Op::kLShift, "0123456789abcdef", "", 4, 8,
     "123456789abcdef0eeeeeeeeeeeeeeee"},
    {"LShiftByTwelve", Op::kLShift, "0123456789abcdef", "", 12, 8,
     "3456789abcdef012eeeeeeeeeeeeeeee"},
    {"LShiftByZero", Op::kLShift, "0123456789abcdef", "", 0, 8,
     "0123456789abcdefeeeeeeeeeeeeeeee"},
    {"LShiftBySixtyFour", Op::kLShift, "0123456789abcdef", "", 64, 8,
     "0123456789abcdefeeeeeeeeeeeeeeee"},
    {"LShiftByMinusOneIsRightByOne", Op::kLShift, "0000000000000001", "", -1, 8,
     "8000000000000000eeeeeeeeeeeeeeee"},
    {"LShiftByMinusFour", Op::kLShift, "0123456789abcdef", "", -4, 8,
     "f0123456789abcdeeeeeeeeeeeeeeeee"},
    {"LShiftLengthFourFirstHalf", Op::kLShift, "0102030405060708", "", 8, 4,
     "02030405eeeeeeeeeeeeeeeeeeeeeeee"},
    {"LShiftLengthTwelveRepeats", Op::kLShift, "0102030405060708", "", 8, 12,
     "020304050607080102030405eeeeeeee"},
    {"LShiftLengthZero", Op::kLShift, "0102030405060708", "", 8, 0,
     "eeeeeeeeeeeeeeeeeeeeeeeeeeeeeeee"},
    {"LShiftLengthNegative", Op::kLShift, "0102030405060708", "", 8, -1,
     "eeeeeeeeeeeeeeeeeeeeeeeeeeeeeeee"},
    {"RShiftByOneIsLShiftBySixtyThree", Op::kRShift, "0123456789abcdef", "", 1,
     8, "8091a2b3c4d5e6f7eeeeeeeeeeeeeeee"},
    {"RShiftByZero", Op::kRShift, "0123456789abcdef", "", 0, 8,
     "0123456789abcdefeeeeeeeeeeeeeeee"},
    {"RShiftBySixtyFour", Op::kRShift, "0123456789abcdef", "", 64, 8,
     "0123456789abcdefeeeeeeeeeeeeeeee"},
    {"RShiftByMinusFourRotatesLeft", Op::kRShift, "0123456789abcdef", "", -4, 8,
     "123456789abcdef0eeeeeeeeeeeeeeee"},
    // 32 - 4 = 28 goes through the 8-byte rotation: no 4-byte rotation.
    {"RShiftLengthFour", Op::kRShift, "0123456789abcdef", "", 4, 4,
     "789abcdeeeeeeeeeeeeeeeeeeeeeeeee"},
    {"RShiftLengthZero", Op::kRShift, "0123456789abcdef", "", 1, 0,
     "eeeeeeeeeeeeeeeeeeeeeeeeeeeeeeee"},
    {"RShiftLengthNegative", Op::kRShift, "0123456789abcdef", "", 1, -2,
     "eeeeeeeeeeeeeeeeeeeeeeeeeeeeeeee"},
    {"CopySourceFirst", Op::kCopy, "0123456789abcdef", "", 0, 8,
     "0123456789abcdefeeeeeeeeeeeeeeee"},
    {"CopyThree", Op::kCopy, "0123456789abcdef", "", 0, 3,
     "012345eeeeeeeeeeeeeeeeeeeeeeeeee"},
    {"CopyLengthZero", Op::kCopy, "0123456789abcdef", "", 0, 0,
     "eeeeeeeeeeeeeeeeeeeeeeeeeeeeeeee"},
    {"CopyLengthNegative", Op::kCopy, "0123456789abcdef", "", 0, -8,
     "eeeeeeeeeeeeeeeeeeeeeeeeeeeeeeee"},
};

class MpiEdge : public testing::TestWithParam<EdgeCase> {};

TEST_P(MpiEdge, WritesExactlyTheExpectedBytes) {
  const EdgeCase &c = GetParam();
  const Bytes a = Operand(c.a), b = Operand(c.b);
  Bytes out(kArea, kGuard);
  Apply(c.op, a.data(), b.data(), out.data(), c.count, c.len);
  // Compares the whole area, so one check covers both the result and the untouched tail. For a len
  // of 0 or less every byte must still be the guard.
  EXPECT_EQ(out, FromHex(c.expect));
}

// The row's name becomes part of the test's name, so names must be unique within the table and
// hold only letters, digits and underscores, as GoogleTest requires.
INSTANTIATE_TEST_SUITE_P(Table, MpiEdge, testing::ValuesIn(kEdgeCases),
                         [](const testing::TestParamInfo<EdgeCase> &info) {
                           return std::string(info.param.name);
                         });

// The output may be either operand (the source, for the rotations): the
// result equals the one written to a separate area.
struct AliasCase {
  const char *name;
  Op op;
  int count;
  int len;
  bool out_is_first;  // else the second operand
};

// Every len here must be positive, since the test converts it to size_t to find how many bytes
// were written. Rotations need out_is_first true: their source is the first operand, so writing
// into the second would not alias anything.
const AliasCase kAliasCases[] = {
    {"AddIntoFirst", Op::kAdd, 0, 8, true},
    {"AddIntoSecond", Op::kAdd, 0, 8, false},
    {"AddIntoFirstLength5", Op::kAdd, 0, 5, true},
    {"SubIntoFirst", Op::kSub, 0, 8, true},
    {"SubIntoSecond", Op::kSub, 0, 8, false},
    {"SubIntoSecondLength3", Op::kSub, 0, 3, false},
    {"XorIntoFirst", Op::kXor, 0, 8, true},
    {"XorIntoSecond", Op::kXor, 0, 8, false},
    {"LShiftInPlace", Op::kLShift, 13, 8, true},
    {"LShiftInPlaceLength6", Op::kLShift, 21, 6, true},
    {"RShiftInPlace", Op::kRShift, 13, 8, true},
};

class MpiAlias : public testing::TestWithParam<AliasCase> {};

TEST_P(MpiAlias, InPlaceEqualsSeparateOutput) {
  const AliasCase &c = GetParam();
  // The fixed seed gives every run and every row the same operands, so a failing trial number can
  // be reproduced.
  std::mt19937 rng(7);
  for (int trial = 0; trial < 64; ++trial) {
    SCOPED_TRACE(trial);
    Bytes a(kArea), b(kArea);
    for (auto &x : a) x = static_cast<unsigned char>(rng());
    for (auto &x : b) x = static_cast<unsigned char>(rng());
    Bytes separate(kArea, kGuard);
    // This must run before the in-place call below, which overwrites one of the operands.
    Apply(c.op, a.data(), b.data(), separate.data(), c.count, c.len);

    Bytes &target = c.out_is_first ? a : b;
    // Starts from the operand's old bytes and replaces only the written ones. With len 5, bytes 5
    // to 15 must therefore keep their previous random values.
    Bytes expect = target;
    // MPIXor writes 8 bytes without reading len, so the count cannot be taken from the row for it.
    const size_t written = c.op == Op::kXor ? 8 : static_cast<size_t>(c.len);
    std::copy(separate.begin(), separate.begin() + written, expect.begin());
    Apply(c.op, a.data(), b.data(), target.data(), c.count, c.len);
    EXPECT_EQ(target, expect);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, MpiAlias, testing::ValuesIn(kAliasCases),
                         [](const testing::TestParamInfo<AliasCase> &info) {
                           return std::string(info.param.name);
                         });

// Plain references, one byte at a time, most significant byte at index 0.
Bytes RefAdd(const Bytes &a, const Bytes &b, int len) {
  Bytes out(len);
  unsigned carry = 0;
  for (int i = len - 1; i >= 0; --i) {
    // Holds the byte sum plus the incoming carry, at most ff + ff + 1 = 1ff, so the shift below
    // leaves 0 or 1. The carry out of byte 0 is dropped, which makes the sum modulo 2^(8 len).
    carry += a[i] + b[i];
    out[i] = static_cast<unsigned char>(carry);
    carry >>= 8;
  }
  return out;
}

Bytes RefSub(const Bytes &a, const Bytes &b, int len) {
  Bytes out(len);
  int borrow = 0;
  for (int i = len - 1; i >= 0; --i) {
    // Ranges from -256 to 255. For 0100 - 0001 the last byte gives -1, stored as ff with borrow 1;
    // the first gives 1 - 0 - 1 = 0, so the result is 00ff.
    const int d = a[i] - b[i] - borrow;
    out[i] = static_cast<unsigned char>(d & 0xFF);
    borrow = d < 0 ? 1 : 0;
  }
  return out;
}

// Bit by bit: bit t of the result (t = 0 the lowest bit of byte 7) is bit
// (t - count) mod 64 of the source.
Bytes RefRotate(const Bytes &src, int count) {
  auto bit = [&](int t) { return (src[7 - t / 8] >> (t % 8)) & 1; };
  Bytes out(8, 0);
  for (int t = 0; t < 64; ++t) {
    // The remainder of a negative number is negative or zero in C++, so 64 is added and the
    // remainder taken again. For t 0 and count 150: -150 % 64 = -22, then 42.
    const int from = ((t - count) % 64 + 64) % 64;
    // Bits are only ever set here, which relies on out starting as zeros.
    out[7 - t / 8] =
        static_cast<unsigned char>(out[7 - t / 8] | (bit(from) << (t % 8)));
  }
  return out;
}

TEST(MpiRandom, MatchesByteReference) {
  std::mt19937 rng(2024);
  for (int trial = 0; trial < 4000; ++trial) {
    SCOPED_TRACE(trial);
    // Even trials keep to the 8-byte length; odd ones draw 1 to 16.
    const int len = trial % 2 == 0 ? 8 : 1 + static_cast<int>(rng() % 16);
    Bytes a(kArea), b(kArea);
    for (auto &x : a) x = static_cast<unsigned char>(rng());
    for (auto &x : b) x = static_cast<unsigned char>(rng());
    // Operands with long runs of FF and 00 exercise carries and borrows.
    if (trial % 5 == 0) std::fill(a.begin() + 1, a.begin() + len, 0xFF);
    // Both fills start at byte 1, so byte 0 stays random, and for len 1 the range is empty.
    if (trial % 7 == 0) std::fill(b.begin() + 1, b.begin() + len, 0x00);

    Bytes out(kArea, kGuard);
    MPIAdd(a.data(), b.data(), out.data(), len);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + len), RefAdd(a, b, len));
    MPISub(a.data(), b.data(), out.data(), len);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + len), RefSub(a, b, len));
    // out is not refilled between the two calls, so this one check covers the tail after both the
    // addition and the subtraction.
    EXPECT_EQ(Bytes(out.begin() + len, out.end()), Bytes(kArea - len, kGuard));

    // Ranges from -150 to 149, which takes in negative counts and more than two full turns either
    // way.
    const int count = static_cast<int>(rng() % 300) - 150;
    Bytes rotated(kArea, kGuard);
    // The length stays 8 whatever len is, because RefRotate models only the full 8-byte word.
    MPILShift(a.data(), rotated.data(), count, 8);
    EXPECT_EQ(Bytes(rotated.begin(), rotated.begin() + 8), RefRotate(a, count));
    // Rotating right by count must equal rotating left by -count. For count 1 the function turns
    // left by 63, while the reference takes result bit 0 from source bit 1.
    MPIRShift(a.data(), rotated.data(), count, 8);
    EXPECT_EQ(Bytes(rotated.begin(), rotated.begin() + 8),
              RefRotate(a, -count));
  }
}

}  // namespace
