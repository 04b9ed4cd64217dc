// morvane.stub.php, which gives PHP 8 its argument information, declares
// exactly the functions of morvane_functions.h in the list's order: the same
// names, one parameter per place of the type string ('s' string, 'l' int),
// and array|int as the result of every function run by the row convention.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "morvane_functions.h"

namespace {

struct Listed {
  std::string name;
  std::string types;
  bool row;
};

const std::vector<Listed> kListed = {
#define MRV_LISTED_ROW(name, types, ...) {#name, types, true},
#define MRV_LISTED_OWN(name, types, ...) {#name, types, false},
    MRV_PHP_FUNCTIONS(MRV_LISTED_ROW, MRV_LISTED_OWN)
#undef MRV_LISTED_ROW
#undef MRV_LISTED_OWN
};

struct Declared {
  std::string name;
  std::vector<std::string> param_types;
  std::string result;
};

std::vector<Declared> ReadStub(const std::string &path) {
  std::ifstream in(path);
  EXPECT_TRUE(in.good()) << path;
  const std::regex function(R"(^function (\w+)\(([^)]*)\): ([\w|]+) \{\}$)");
  const std::regex param(R"((\w+) \$\w+)");
  std::vector<Declared> out;
  std::string line;
  while (std::getline(in, line)) {
    std::smatch m;
    if (!std::regex_match(line, m, function)) {
      EXPECT_EQ(line.rfind("function", 0), std::string::npos)
          << "a declaration this test cannot read: " << line;
      continue;
    }
    Declared d{m[1], {}, m[3]};
    const std::string params = m[2];
    for (std::sregex_iterator p(params.begin(), params.end(), param), end;
         p != end; ++p) {
      d.param_types.push_back((*p)[1]);
    }
    out.push_back(d);
  }
  return out;
}

TEST(Stub, DeclaresTheListedFunctions) {
  const std::vector<Declared> stub = ReadStub(MRV_STUB_PATH);
  ASSERT_EQ(stub.size(), kListed.size());
  ASSERT_EQ(kListed.size(), 15u);
  for (size_t i = 0; i < kListed.size(); ++i) {
    const Listed &f = kListed[i];
    const Declared &d = stub[i];
    SCOPED_TRACE(f.name);
    EXPECT_EQ(d.name, f.name);
    std::vector<std::string> want;
    for (char c : f.types) want.push_back(c == 'l' ? "int" : "string");
    for (char c : f.types) EXPECT_TRUE(c == 'l' || c == 's') << f.types;
    EXPECT_EQ(d.param_types, want);
    if (f.row) {
      EXPECT_EQ(d.result, "array|int");
    }
  }
}

}  // namespace
