// Output areas and result sentinels: a call's output buffer filled with a
// known byte and its length with a sentinel, and a value no library step
// stores in rv, so a test sees exactly what a call wrote.
#ifndef MORVANE_TESTING_OUT_AREA_H
#define MORVANE_TESTING_OUT_AREA_H

#include <algorithm>
#include <cstddef>

#include "testing/bytes.h"

namespace mrv {
namespace test {

// A value that no library step stores in rv, to see whether a call left it.
constexpr int kRvSentinel = 0x5A5A5A5A;
// Fill byte of output buffers, to see which bytes a call wrote.
constexpr unsigned char kFill = 0xA5;

// A caller's output buffer and length, filled with kFill and a length
// sentinel.
struct OutArea {
  static constexpr int kLenSentinel = -7777;
  Bytes buf;
  int len = kLenSentinel;

  explicit OutArea(size_t size = 8192) : buf(size, kFill) {}
  unsigned char *data() { return buf.data(); }
  Bytes Data() const {
    size_t n = len < 0 ? 0 : static_cast<size_t>(len);
    return Bytes(buf.begin(), buf.begin() + std::min(n, buf.size()));
  }
  // True when no byte from off on was written.
  bool UnwrittenFrom(size_t off) const {
    for (size_t i = off; i < buf.size(); ++i)
      if (buf[i] != kFill) return false;
    return true;
  }
  bool Untouched() const { return len == kLenSentinel && UnwrittenFrom(0); }
};

}  // namespace test
}  // namespace mrv

#endif  // MORVANE_TESTING_OUT_AREA_H
