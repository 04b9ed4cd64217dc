// morvane.stub.php, which gives PHP 8 its argument information, declares
// exactly the functions of morvane_functions.h in the list's order: the same
// names, one parameter per place of the type string ('s' string, 'l' int),
// and array|int as the result of every function run by the row convention.
#include <gtest/gtest.h>

#include <fstream>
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
    // the PHP 8 module's own, declared after the list
    MRV_PHP8_FUNCTIONS(MRV_LISTED_OWN)
#undef MRV_LISTED_ROW
#undef MRV_LISTED_OWN
};

struct Declared {
  std::string name;
  std::vector<std::string> param_types;
  std::string result;
};

// "function NAME(TYPE $p, ...): RESULT {}", one declaration a line.
bool ReadDeclaration(const std::string &line, Declared *d) {
  const std::string start = "function ";
  const std::string end = " {}";
  const size_t open = line.find('(');
  const size_t close = line.find("): ");
  if (line.rfind(start, 0) != 0 || open == std::string::npos ||
      close == std::string::npos || close < open || line.size() < end.size() ||
      line.compare(line.size() - end.size(), end.size(), end) != 0) {
    return false;
  }
  d->name = line.substr(start.size(), open - start.size());
  d->result = line.substr(close + 3, line.size() - end.size() - close - 3);
  std::istringstream params(line.substr(open + 1, close - open - 1));
  std::string param;
  while (std::getline(params, param, ',')) {
    std::istringstream words(param);
    std::string type, variable, rest;
    if (!(words >> type >> variable) || (words >> rest) ||
        variable.size() < 2 || variable[0] != '$') {
      return false;
    }
    d->param_types.push_back(type);
  }
  return true;
}

std::vector<Declared> ReadStub(const std::string &path) {
  std::ifstream in(path);
  EXPECT_TRUE(in.good()) << path;
  std::vector<Declared> out;
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("function", 0) != 0) continue;
    Declared d;
    EXPECT_TRUE(ReadDeclaration(line, &d))
        << "a declaration this test cannot read: " << line;
    out.push_back(d);
  }
  return out;
}

TEST(Stub, DeclaresTheListedFunctions) {
  const std::vector<Declared> stub = ReadStub(MRV_STUB_PATH);
  ASSERT_EQ(stub.size(), kListed.size());
#define MRV_COUNT(...) +1
  ASSERT_EQ(0 MRV_PHP_FUNCTIONS(MRV_COUNT, MRV_COUNT), 15);
#undef MRV_COUNT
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
