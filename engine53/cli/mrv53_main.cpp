// mrv53: calls one function of the morvane PHP 5.3 module through the
// stand-in engine and prints the result the way var_dump does.
//
//   mrv53 [--module PATH] FUNC ARG...
//   mrv53 [--module PATH] --info | --functions
//
// Each ARG is s:text, x:hexbytes, f:path (the file's bytes), l:123, d:1.5,
// b:1 or b:0, n (null) or a (an empty array). Warnings go to standard error,
// the result to standard output.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "engine53/engine.h"

#ifndef MRV53_DEFAULT_MODULE
// Turns the command line into one engine run: it picks the module, loads it, then lists its
// functions, prints its information table, or converts the remaining arguments to Values and calls
// the named function. The module is loaded before the arguments are parsed, so a refused module is
// reported ahead of a malformed argument. Leaving the try block destroys the engine, which runs
// the module's shutdown hook and unloads it.
#define MRV53_DEFAULT_MODULE "morvane.so"
#endif

namespace {

// Exit status for a missing command or a malformed argument; asking for help exits with 0.
constexpr int kUsage = 2;
// Exit status when the engine throws or when the call recorded faults. PHP warnings alone leave
// the status at 0.
constexpr int kEngine = 3;

void Usage() {
  std::fprintf(stderr,
               "usage: mrv53 [--module PATH] FUNC ARG...\n"
               "       mrv53 [--module PATH] --info | --functions\n"
               "ARG: s:text x:hexbytes f:path l:integer d:float b:0|1 n a\n"
               "default module: %s\n",
               MRV53_DEFAULT_MODULE);
}

bool HexBytes(const std::string &hex, std::string *out) {
  // Two digits make one byte, so "0a41" gives the bytes 10 and 65. An odd count is refused, and an
  // empty string gives an empty result.
  if (hex.size() % 2 != 0) return false;
  out->clear();
  for (size_t i = 0; i < hex.size(); i += 2) {
    char pair[3] = {hex[i], hex[i + 1], '\0'};
    char *end = nullptr;
    long b = std::strtol(pair, &end, 16);
    // strtol stops at the first character it cannot use, so "4g" ends after one digit and is
    // refused. Bytes already appended stay in out, which callers must ignore on failure.
    if (end != pair + 2) return false;
    out->push_back(static_cast<char>(b));
  }
  return true;
}

bool ParseArg(const std::string &arg, php53::Value *v, std::string *error) {
  if (arg == "n") {
    *v = php53::Value::Null();
    return true;
  }
  if (arg == "a") {
    *v = php53::Value::Array();
    return true;
  }
  // The bare n and a are handled above because they have no colon. "s:" passes this test and
  // yields an empty string.
  if (arg.size() < 2 || arg[1] != ':') {
    *error = "argument \"" + arg + "\": no type prefix";
    return false;
  }
  const std::string text = arg.substr(2);
  char *end = nullptr;
  // A case that accepts its text returns from inside the switch; one that rejects it breaks out to
  // the shared message below.
  switch (arg[0]) {
    case 's':
      *v = php53::Value::Str(text);
      return true;
    case 'x': {
      std::string bytes;
      if (!HexBytes(text, &bytes)) {
        *error = "argument \"" + arg + "\": not hex bytes";
        return false;
      }
      *v = php53::Value::Str(bytes);
      return true;
    }
    case 'f': {
      std::ifstream f(text, std::ios::binary);
      if (!f) {
        *error = "cannot read " + text;
        return false;
      }
      *v = php53::Value::Str(std::string(std::istreambuf_iterator<char>(f),
                                         std::istreambuf_iterator<char>()));
      return true;
    }
    case 'l': {
      // Base 0 follows C prefixes: "10" is 10, "0x10" is 16 and "010" is 8.
      long l = std::strtol(text.c_str(), &end, 0);
      // Empty text needs its own test, because end would then already point at the terminating
      // zero and look like a complete parse.
      if (text.empty() || *end != '\0') break;
      *v = php53::Value::Long(l);
      return true;
    }
    case 'd': {
      double d = std::strtod(text.c_str(), &end);
      if (text.empty() || *end != '\0') break;
      *v = php53::Value::Double(d);
      return true;
    }
    case 'b':
      if (text != "0" && text != "1") break;
      *v = php53::Value::Bool(text == "1");
      return true;
    default:
      break;
  }
  *error = "argument \"" + arg + "\": not understood";
  return false;
}

}  // namespace

int main(int argc, char **argv) {
  std::string module = MRV53_DEFAULT_MODULE;
  int i = 1;
  // The option is recognised only as the first argument and only with a path after it.
  if (i + 1 < argc && std::strcmp(argv[i], "--module") == 0) {
    module = argv[i + 1];
    i += 2;
  }
  if (i >= argc) {
    Usage();
    return kUsage;
  }
  // The increment leaves i at the first ARG, where the loop further down starts.
  const std::string what = argv[i++];
  if (what == "--help" || what == "-h") {
    Usage();
    return 0;
  }
  try {
    php53::Engine engine(module);
    if (what == "--functions") {
      for (const auto &f : engine.functions()) std::cout << f.name << "\n";
      return 0;
    }
    if (what == "--info") {
      for (const auto &c : engine.Info()) {
        switch (c.kind) {
          case php53::InfoCall::Kind::kStart:
            std::cout << "table start\n";
            break;
          case php53::InfoCall::Kind::kHeader:
            std::cout << "header";
            for (const auto &cell : c.cells) std::cout << " | " << cell;
            std::cout << "\n";
            break;
          case php53::InfoCall::Kind::kEnd:
            std::cout << "table end\n";
            break;
        }
      }
      return 0;
    }
    std::vector<php53::Value> args;
    for (; i < argc; ++i) {
      php53::Value v;
      std::string error;
      if (!ParseArg(argv[i], &v, &error)) {
        std::fprintf(stderr, "mrv53: %s\n", error.c_str());
        Usage();
        return kUsage;
      }
      args.push_back(v);
    }
    php53::Value result = engine.Call(what, args);
    for (const auto &w : engine.warnings()) {
      std::cerr << w.Text() << "\n";
    }
    // Faults are misuse noticed by the engine, not PHP messages, so they get their own prefix. The
    // result is still printed after them.
    for (const auto &f : engine.last().faults) {
      std::cerr << "engine: " << f << "\n";
    }
    std::cout << result.Dump() << "\n";
    return engine.last().faults.empty() ? 0 : kEngine;
  } catch (const php53::EngineError &e) {
    std::fprintf(stderr, "mrv53: %s\n", e.what());
    return kEngine;
  }
}
