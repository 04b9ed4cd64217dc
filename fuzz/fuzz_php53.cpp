// The PHP 5.3 module driven through the stand-in engine: any of its
// functions, called with arbitrary argument counts, types and values.
// Every call must leave the engine's request memory balanced and free of
// faults, and return what the calling convention allows: for verifySign an
// integer (-1 after an argument error, never NULL, which a loose check
// would take for 0), for confirm_morvane_compiled a string or NULL, for every
// other function an array (empty after an argument error, else exactly its
// keys, each length entry equal to its data) or, after a warning, an
// integer.
//
// Input: [function index][argument count] then per argument
//   [type] and its value: 0 null; 1 integer, 8 bytes BE; 2 double, 8 bytes;
//   3 boolean, 1 byte; 4 string, [length, 2 bytes BE][bytes]; 5 array of
//   one string entry, [length, 2 bytes BE][bytes].
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine53/engine.h"
#include "fuzz_util.h"
#include "morvane_functions.h"

using php53::Value;

namespace {

php53::Engine &TheEngine() {
  static php53::Engine *engine = new php53::Engine(MRV53_MODULE_PATH);
  return *engine;
}

Value ReadValue(fz::Reader &rd) {
  switch (rd.Byte() % 6) {
    case 0:
      return Value::Null();
    case 1: {
      uint64_t v = 0;
      for (int i = 0; i < 8; ++i) v = (v << 8) | rd.Byte();
      return Value::Long(static_cast<long>(v));
    }
    case 2: {
      uint64_t bits = 0;
      for (int i = 0; i < 8; ++i) bits = (bits << 8) | rd.Byte();
      double d;
      std::memcpy(&d, &bits, sizeof d);
      return Value::Double(d);
    }
    case 3:
      return Value::Bool(rd.Byte() & 1);
    case 4: {
      size_t n = 0;
      const uint8_t *p = rd.Take(rd.Len16(), &n);
      return Value::Str(std::string(reinterpret_cast<const char *>(p), n));
    }
    default: {
      size_t n = 0;
      const uint8_t *p = rd.Take(rd.Len16(), &n);
      return Value::Array({{"0", Value::Str(std::string(
                                     reinterpret_cast<const char *>(p), n))}});
    }
  }
}

// An "l" argument as the parser would read it, then cut to its low 32
// bits by the module: values above limit there are folded back below it,
// the others (negative, zero, wider than 32 bits) are kept as they are.
Value Bounded(const Value &v, int limit) {
  const auto low32 = [](long l) {
    return static_cast<int>(static_cast<uint32_t>(l));
  };
  const auto fold = [limit](int n) { return limit / 2 + n % (limit / 2 + 1); };
  switch (v.type()) {
    case Value::Type::kLong: {
      const int n = low32(v.lval());
      return n > limit ? Value::Long(fold(n)) : v;
    }
    case Value::Type::kDouble: {
      const double d = v.dval();
      // Out-of-range and non-finite values convert to whatever the engine
      // makes of them: keep them out.
      if (!(d > -9.0e18 && d < 9.0e18)) return Value::Double(0);
      const int n = low32(static_cast<long>(d));
      return n > limit ? Value::Double(fold(n)) : v;
    }
    case Value::Type::kString:
      // Numeric texts convert; keep only texts that cannot.
      return v.sval().find_first_of("0123456789") == std::string::npos
                 ? v
                 : Value::Str(std::to_string(limit));
    default:
      return v;
  }
}

struct Keys {
  std::string fn;
  std::vector<std::string> keys;
};

std::string Lower(std::string s) {
  for (char &c : s) c = static_cast<char>(std::tolower(c));
  return s;
}

// The result keys of every function of the module's list that returns an
// array.
#define MRV_KEYS_ROW(name, types, keys, ...) {Lower(#name), {MRV_KEYS(keys)}},
#define MRV_KEYS_OWN(...)
const std::vector<Keys> kKeys = {MRV_PHP_FUNCTIONS(MRV_KEYS_ROW, MRV_KEYS_OWN)};
#undef MRV_KEYS_ROW
#undef MRV_KEYS_OWN

void CheckResult(const std::string &fn, const Value &r,
                 const php53::CallRecord &rec) {
  const bool warned = !rec.warnings.empty();
  if (fn == "verifysign") {
    fz::Expect(r.is_long(), "verifySign gives an int");
    return;
  }
  if (fn == "confirm_morvane_compiled") {
    fz::Expect(r.is_null() || r.is_string(), "self-test gives a string");
    return;
  }
  const Keys *k = nullptr;
  for (const Keys &e : kKeys)
    if (fn == e.fn) k = &e;
  fz::Expect(k != nullptr, "known function");
  if (r.is_long()) {
    fz::Expect(warned && r.lval() != 0, "an integer comes with a warning",
               r.lval());
    return;
  }
  fz::Expect(r.is_array(), "an array or an integer");
  if (r.entries().empty()) return;  // argument error
  fz::Expect(r.Keys() == k->keys, "the function's keys in order");
  for (size_t i = 0; i + 1 < k->keys.size(); i += 2) {
    const Value &data = r[k->keys[i]];
    const Value &len = r[k->keys[i + 1]];
    fz::Expect(data.is_string() && len.is_long() &&
                   static_cast<long>(data.sval().size()) == len.lval(),
               "length entry equals its data", len.lval(),
               static_cast<long>(data.sval().size()));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  php53::Engine &engine = TheEngine();
  fz::Reader rd(data, size);
  const auto &table = engine.functions();
  const php53::FunctionInfo &f = table[rd.Byte() % table.size()];
  const std::string fn = Lower(f.name);
  const int argc = rd.Byte() % 5;
  std::vector<Value> args;
  for (int i = 0; i < argc; ++i) args.push_back(ReadValue(rd));

  // Key generation time grows with the cube of the size, genDESKey's time
  // and memory with the count (the module and the library each take an
  // area of that size): larger values are folded back. What absurd sizes
  // and counts do is recorded by robustness/badinput.php.
  if (!args.empty() && fn == "genrsakeypwd") args[0] = Bounded(args[0], 1024);
  if (!args.empty() && fn == "gendeskey") args[0] = Bounded(args[0], 1 << 20);

  const Value r = engine.Call(f.name, args);
  const php53::CallRecord &rec = engine.last();
  fz::Expect(rec.leaked_blocks == 0, "request memory leaked",
             static_cast<long>(rec.leaked_blocks),
             static_cast<long>(rec.leaked_bytes));
  fz::Expect(rec.left_after_free == 0, "request memory left after free",
             static_cast<long>(rec.left_after_free));
  if (!rec.faults.empty()) {
    for (const std::string &s : rec.faults)
      std::fprintf(stderr, "engine fault: %s\n", s.c_str());
    fz::Fail("engine faults", static_cast<long>(rec.faults.size()), 0);
  }
  CheckResult(fn, r, rec);
  return 0;
}
