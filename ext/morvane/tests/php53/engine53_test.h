// Shared pieces of the suites that run the morvane module in the stand-in
// engine: the function table as PHP sees it, and a fixture with a fresh
// engine per test whose Call() checks what every call must get right.
#ifndef MORVANE_EXT_MORVANE_TESTS_PHP53_ENGINE53_TEST_H
#define MORVANE_EXT_MORVANE_TESTS_PHP53_ENGINE53_TEST_H

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine53/testing.h"
#include "morvane_functions.h"

namespace php53test {

// What a function returns when its arguments do not parse: an empty array
// (the crypto functions), NULL (the self-test) or the integer -1
// (verifySign, whose NULL a loose check would take for 0).
enum class ArgErrorValue { kEmptyArray, kNull, kMinusOne };

// The module's functions in table order with their type strings, from the
// module's list, and what they return when the arguments do not parse.
struct Function {
  const char *name;
  const char *types;
  ArgErrorValue on_arg_error;
};

// The functions with a handler of their own: verifySign gives -1, the
// self-test NULL.
inline ArgErrorValue OwnArgErrorValue(const std::string &name) {
  return name == "verifySign" ? ArgErrorValue::kMinusOne : ArgErrorValue::kNull;
}

inline const std::vector<Function> &Functions() {
#define MRV_TEST_ROW(name, types, ...) \
  {#name, types, ArgErrorValue::kEmptyArray},
#define MRV_TEST_OWN(name, types, ...) {#name, types, OwnArgErrorValue(#name)},
  static const std::vector<Function> f = {
      MRV_PHP_FUNCTIONS(MRV_TEST_ROW, MRV_TEST_OWN)};
#undef MRV_TEST_ROW
#undef MRV_TEST_OWN
  return f;
}

class Morvane53 : public ::testing::Test {
 protected:
  void SetUp() override {
    engine_ = std::make_unique<php53::Engine>(MRV53_MODULE_PATH);
  }
  void TearDown() override {
    engine_.reset();
    EXPECT_EQ(php53::Engine::last_shutdown_result(), SUCCESS);
  }

  Value Call(const std::string &name, const std::vector<Value> &args) {
    Value r = engine_->Call(name, args);
    ExpectWellBehaved(*engine_);
    return r;
  }

  // The output of a successful call: exactly the keys `key` and `len_key`
  // in that order, no warning, and the length equal to the bytes' count.
  std::string Data(const Value &r, const std::string &key,
                   const std::string &len_key = "len") {
    EXPECT_TRUE(engine_->warnings().empty())
        << engine_->warnings().front().Text();
    if (!r.is_array() || r.Keys() != std::vector<std::string>{key, len_key} ||
        !r[key].is_string() || !r[len_key].is_long()) {
      ADD_FAILURE() << "not an array of \"" << key << "\" and \"" << len_key
                    << "\": " << r;
      return std::string();
    }
    EXPECT_EQ(r[len_key].lval(), static_cast<long>(r[key].sval().size()));
    return r[key].sval();
  }

  // Exactly one warning, raised by `function` at E_WARNING, reading
  // `message`.
  void ExpectWarning(const std::string &function, const std::string &message) {
    const auto &w = engine_->warnings();
    ASSERT_EQ(w.size(), 1u);
    EXPECT_EQ(w[0].level, E_WARNING);
    EXPECT_EQ(w[0].function, function);
    EXPECT_EQ(w[0].message, message);
  }

  std::unique_ptr<php53::Engine> engine_;
};

}  // namespace php53test

#endif  // MORVANE_EXT_MORVANE_TESTS_PHP53_ENGINE53_TEST_H
