// The stand-in engine itself, against a module that misuses the engine
// interface one way per function: each misuse must show in the call's
// record, and a well-behaved call must show none.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "engine53/testing.h"

namespace php53test {
namespace {

using ::testing::HasSubstr;

// Calls functions of the probe module through php53::Engine and compares the last call's record
// with what each test expects. The parameterized suite checks the leak count and the fault text
// row by row; the other tests cover a key passed with a wrong length and the refusals that come as
// exceptions. Each test builds its engine as a local, which ends with the test, because the
// constructor throws while another engine exists.
struct ProbeCase {
  const char *fn;
  std::vector<Value> args;
  const char *fault;  // a fault the engine records, or "" for none
  size_t leaked_blocks;
};
void PrintTo(const ProbeCase &c, std::ostream *os) { *os << c.fn; }

class Probe : public ::testing::TestWithParam<ProbeCase> {};

TEST_P(Probe, EngineNoticesTheMisuse) {
  const ProbeCase &c = GetParam();
  php53::Engine e(MRV53_PROBE_PATH);
  e.Call(c.fn, c.args);
  const php53::CallRecord &r = e.last();
  EXPECT_EQ(r.leaked_blocks, c.leaked_blocks);
  // A row without a fault needs its own check: Contains fails on an empty list, even with an empty
  // text to look for.
  if (*c.fault == '\0') {
    EXPECT_THAT(r.faults, ::testing::IsEmpty());
  } else {
    EXPECT_THAT(r.faults, ::testing::Contains(HasSubstr(c.fault)));
  }
}

INSTANTIATE_TEST_SUITE_P(Engine53, Probe,
                         ::testing::ValuesIn(std::vector<ProbeCase>{
                             {"leak", {}, "", 1},
                             {"double_free", {}, "not live request memory", 0},
                             {"overrun", {}, "write past the end", 0},
                             {"static_string", {}, "not request memory", 0},
                             {"scribble", {S("abc")}, "argument 1 changed", 0},
                             {"echo", {S("abc"), L(5)}, "", 0},
                         }),
                         [](const auto &info) {
                           return std::string(info.param.fn);
                         });

TEST(Engine53Probe, KeyLengthWithoutTheZeroByteShortensTheKey) {
  php53::Engine e(MRV53_PROBE_PATH);
  Value r = e.Call("short_key", {});
  // The length 3 is taken to include a zero byte, so the entry lands under 2 bytes, "le", while
  // the record keeps the text "len".
  EXPECT_EQ(r, Value::Array({{"le", L(1)}}));
  ASSERT_EQ(e.last().assoc.size(), 1u);
  EXPECT_EQ(e.last().assoc[0].key_len, 3u);
  EXPECT_EQ(e.last().assoc[0].key, "len");
}

TEST(Engine53Probe, SecondEngineIsRefusedWhileOneRuns) {
  php53::Engine e(MRV53_PROBE_PATH);
  EXPECT_THROW(php53::Engine other(MRV53_PROBE_PATH), php53::EngineError);
  // The refused second engine must leave the first one usable.
  EXPECT_THROW(e.Call("no_such_function", {}), php53::EngineError);
  // The module registers "echo", so this passes only if the lookup ignores case.
  EXPECT_TRUE(e.HasFunction("ECHO"));
}

}  // namespace
}  // namespace php53test
