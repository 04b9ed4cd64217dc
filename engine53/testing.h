// GoogleTest helpers for suites that run a module in the stand-in engine:
// argument values, and the checks every call through the engine must pass
// whatever its result.
#ifndef MORVANE_ENGINE53_TESTING_H
#define MORVANE_ENGINE53_TESTING_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine53/engine.h"

namespace php53test {

using php53::Value;

inline Value S(const std::string &bytes) { return Value::Str(bytes); }
inline Value B(const std::vector<unsigned char> &bytes) {
  return Value::Bytes(bytes);
}
inline Value L(long v) { return Value::Long(v); }

// What every call through the engine must get right, whatever its result:
// request memory balanced, keys handed over with their terminating zero
// counted, every hook successful. Output strings are handed over in request
// memory the module reserved before its library call (duplicate 0; the
// engine records a fault for any other memory).
inline void ExpectWellBehaved(const php53::Engine &e) {
  const php53::CallRecord &r = e.last();
  SCOPED_TRACE(r.function);
  EXPECT_EQ(r.leaked_blocks, 0u) << r.leaked_bytes << " bytes leaked";
  EXPECT_EQ(r.left_after_free, 0u);
  for (const std::string &f : r.faults) ADD_FAILURE() << "engine: " << f;
  for (const php53::AssocCall &a : r.assoc) {
    EXPECT_EQ(a.key_len, a.key.size() + 1) << a.key;
  }
  for (const auto &h : e.hook_results())
    EXPECT_EQ(h.second, SUCCESS) << h.first;
}

}  // namespace php53test

#endif  // MORVANE_ENGINE53_TESTING_H
