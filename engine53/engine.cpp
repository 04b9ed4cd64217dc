// The stand-in PHP 5.3 engine: module loading, the engine calls a module
// makes, request memory with tracking, and the Value model.
#include "engine53_standin.h"

#include <dlfcn.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <new>
#include <set>

// The engine's array: string keys to values, in insertion order. Modules
// only see a HashTable pointer.
struct _hashtable {
  std::vector<std::pair<std::string, zval>> entries;
};

namespace php53 {
namespace {

constexpr int kModulePersistent = 1;
constexpr int kModuleNumber = 1;
constexpr size_t kMaxFunctions = 4096;
// Every request block is followed by guard bytes, checked when it is freed.
constexpr size_t kGuard = 16;
constexpr unsigned char kGuardByte = 0xFD;

// The engine's process-wide state; the engine calls reach it from C.
struct State {
  Engine *engine = nullptr;
  // Live request memory: block address to requested size.
  std::map<void *, size_t> live;
  // Where warnings, faults and call counts go; null outside calls, hooks
  // and the information hook.
  CallRecord *rec = nullptr;
  // The PHP function whose handler is running.
  bool in_call = false;
  std::string function;
  const std::vector<Value> *args = nullptr;
  // The bytes handed to the module for string arguments, and the string
  // forms of converted ones; stable for the whole call.
  std::vector<std::string> arg_bytes;
  std::deque<std::string> converted;
  std::vector<InfoCall> *info = nullptr;
};

State g;
int g_shutdown_result = SUCCESS;

void Fault(const std::string &what) {
  if (g.rec != nullptr) {
    g.rec->faults.push_back(what);
  } else {
    std::fprintf(stderr, "php53 stand-in: %s\n", what.c_str());
  }
}

std::string Format(const char *format, va_list ap) {
  va_list copy;
  va_copy(copy, ap);
  int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (n < 0) return std::string();
  std::string out(static_cast<size_t>(n) + 1, '\0');
  std::vsnprintf(&out[0], out.size(), format, ap);
  out.resize(static_cast<size_t>(n));
  return out;
}

std::string Printf(const char *format, ...)
    __attribute__((format(printf, 1, 2)));
std::string Printf(const char *format, ...) {
  va_list ap;
  va_start(ap, format);
  std::string s = Format(format, ap);
  va_end(ap);
  return s;
}

void Raise(int level, const std::string &message) {
  Warning w;
  w.level = level;
  w.function = g.in_call ? g.function : std::string();
  w.message = message;
  if (g.rec != nullptr) {
    g.rec->warnings.push_back(w);
  } else {
    std::fprintf(stderr, "%s\n", w.Text().c_str());
  }
}

// ---- Request memory ------------------------------------------------------

void *Emalloc(size_t size) {
  unsigned char *p = static_cast<unsigned char *>(std::malloc(size + kGuard));
  if (p == nullptr) {
    Fault(Printf("out of memory for %zu bytes", size));
    return nullptr;
  }
  std::memset(p + size, kGuardByte, kGuard);
  g.live[p] = size;
  return p;
}

void Efree(void *ptr) {
  auto it = g.live.find(ptr);
  if (it == g.live.end()) {
    Fault(Printf("efree of %p, which is not live request memory", ptr));
    return;
  }
  const unsigned char *p = static_cast<const unsigned char *>(ptr);
  for (size_t i = 0; i < kGuard; ++i) {
    if (p[it->second + i] != kGuardByte) {
      Fault(Printf("write past the end of a request block of %zu bytes",
                   it->second));
      break;
    }
  }
  g.live.erase(it);
  std::free(ptr);
}

bool IsLive(const void *ptr) {
  return g.live.count(const_cast<void *>(ptr)) != 0;
}

HashTable *NewHashTable() {
  void *mem = Emalloc(sizeof(HashTable));
  if (mem == nullptr) return nullptr;
  return new (mem) HashTable();
}

void DestroyZval(zval *z);

void DestroyHashTable(HashTable *ht) {
  if (!IsLive(ht)) {
    Fault("an array whose table is not live request memory");
    return;
  }
  for (auto &e : ht->entries) DestroyZval(&e.second);
  ht->~HashTable();
  Efree(ht);
}

// The engine's value destructor; scalars own nothing.
void DestroyZval(zval *z) {
  switch (z->type) {
    case IS_STRING:
      Efree(z->value.str.val);
      break;
    case IS_ARRAY:
      DestroyHashTable(z->value.ht);
      break;
    default:
      break;
  }
}

// The request blocks a value owns.
void Collect(const zval &z, std::set<void *> *owned) {
  if (z.type == IS_STRING) {
    if (!IsLive(z.value.str.val)) {
      Fault("a string whose bytes are not request memory");
      return;
    }
    owned->insert(z.value.str.val);
  } else if (z.type == IS_ARRAY) {
    if (!IsLive(z.value.ht)) {
      Fault("an array whose table is not live request memory");
      return;
    }
    owned->insert(z.value.ht);
    for (const auto &e : z.value.ht->entries) Collect(e.second, owned);
  }
}

Value ToValue(const zval &z) {
  switch (z.type) {
    case IS_NULL:
      return Value::Null();
    case IS_LONG:
      return Value::Long(z.value.lval);
    case IS_DOUBLE:
      return Value::Double(z.value.dval);
    case IS_BOOL:
      return Value::Bool(z.value.lval != 0);
    case IS_STRING: {
      const char *p = z.value.str.val;
      int len = z.value.str.len;
      if (len < 0 || p == nullptr) {
        Fault(Printf("a string of length %d at %p", len, p));
        return Value::Null();
      }
      auto it = g.live.find(const_cast<char *>(p));
      if (it != g.live.end() &&
          (it->second <= static_cast<size_t>(len) || p[len] != '\0')) {
        Fault("a string that is not followed by a zero byte");
      }
      return Value::Str(std::string(p, static_cast<size_t>(len)));
    }
    case IS_ARRAY: {
      Value a = Value::Array();
      if (z.value.ht == nullptr) {
        Fault("an array without a table");
        return a;
      }
      for (const auto &e : z.value.ht->entries) {
        a.Set(e.first, ToValue(e.second));
      }
      return a;
    }
    default:
      Fault(Printf("a value of type %d", z.type));
      return Value::Null();
  }
}

// ---- Conversions of the argument parser ------------------------------------

// PHP's string form of a float: precision 14, %G style, with at least one
// digit after the point in the exponent form and no padding of the exponent.
std::string DoubleString(double d) {
  if (std::isnan(d)) return "NAN";
  if (std::isinf(d)) return d < 0 ? "-INF" : "INF";
  std::string s = Printf("%.14G", d);
  size_t e = s.find('E');
  if (e == std::string::npos) return s;
  std::string mantissa = s.substr(0, e);
  if (mantissa.find('.') == std::string::npos) mantissa += ".0";
  std::string exp = s.substr(e + 1);  // sign and digits
  char sign = exp[0];
  std::string digits = exp.substr(1);
  while (digits.size() > 1 && digits[0] == '0') digits.erase(0, 1);
  return mantissa + "E" + sign + digits;
}

std::string StringForm(const Value &v) {
  switch (v.type()) {
    case Value::Type::kNull:
      return std::string();
    case Value::Type::kBool:
      return v.bval() ? "1" : "";
    case Value::Type::kLong:
      return std::to_string(v.lval());
    case Value::Type::kDouble:
      return DoubleString(v.dval());
    default:
      return v.sval();
  }
}

long SaturatedLong(double d) {
  if (std::isnan(d)) return 0;
  if (d >= static_cast<double>(LONG_MAX)) return LONG_MAX;
  if (d <= static_cast<double>(LONG_MIN)) return LONG_MIN;
  return static_cast<long>(d);
}

// A numeric string: optional leading white space, then a decimal integer, a
// hexadecimal integer (0x...) or a decimal float. Anything after the number
// is accepted with a notice. Integers that overflow a long read as floats.
struct Numeric {
  int type = 0;  // 0 (not numeric), IS_LONG or IS_DOUBLE
  long l = 0;
  double d = 0;
  bool trailing = false;
};

Numeric ReadNumeric(const std::string &s) {
  Numeric n;
  size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' ||
                          s[i] == '\r' || s[i] == '\v' || s[i] == '\f')) {
    ++i;
  }
  const char *start = s.c_str() + i;
  char *end = nullptr;
  if (s.size() - i > 2 && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X') &&
      std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
    errno = 0;
    unsigned long long u = std::strtoull(start, &end, 16);
    if (errno == ERANGE || u > static_cast<unsigned long long>(LONG_MAX)) {
      n.type = IS_DOUBLE;
      n.d = static_cast<double>(u);
    } else {
      n.type = IS_LONG;
      n.l = static_cast<long>(u);
    }
  } else {
    size_t j = i;
    if (j < s.size() && (s[j] == '+' || s[j] == '-')) ++j;
    size_t digits = j;
    while (j < s.size() && std::isdigit(static_cast<unsigned char>(s[j]))) ++j;
    bool int_digits = j > digits;
    bool frac_digits = false;
    bool is_float = false;
    if (j < s.size() && s[j] == '.') {
      size_t k = j + 1;
      while (k < s.size() && std::isdigit(static_cast<unsigned char>(s[k]))) {
        ++k;
      }
      frac_digits = k > j + 1;
      if (int_digits || frac_digits) {
        is_float = true;
        j = k;
      }
    }
    if (!int_digits && !frac_digits) return n;
    if (j < s.size() && (s[j] == 'e' || s[j] == 'E')) {
      size_t k = j + 1;
      if (k < s.size() && (s[k] == '+' || s[k] == '-')) ++k;
      if (k < s.size() && std::isdigit(static_cast<unsigned char>(s[k]))) {
        is_float = true;
      }
    }
    errno = 0;
    if (!is_float) {
      long l = std::strtol(start, &end, 10);
      if (errno == ERANGE) {
        is_float = true;
      } else {
        n.type = IS_LONG;
        n.l = l;
      }
    }
    if (is_float) {
      n.type = IS_DOUBLE;
      n.d = std::strtod(start, &end);
    }
  }
  n.trailing = end != nullptr && *end != '\0';
  // A zero byte inside the string also counts as trailing data.
  if (end != nullptr && static_cast<size_t>(end - s.c_str()) < s.size()) {
    n.trailing = true;
  }
  return n;
}

bool Truth(const Value &v) {
  switch (v.type()) {
    case Value::Type::kNull:
      return false;
    case Value::Type::kLong:
    case Value::Type::kBool:
      return v.lval() != 0;
    case Value::Type::kDouble:
      return v.dval() != 0;
    case Value::Type::kString:
      return !(v.sval().empty() || v.sval() == "0");
    case Value::Type::kArray:
      return !v.entries().empty();
  }
  return false;
}

void ArgTypeWarning(int position, const char *expected, const Value &given) {
  Raise(E_WARNING,
        Printf("%s() expects parameter %d to be %s, %s given",
               g.function.c_str(), position, expected, TypeName(given)));
}

// Reads a long or a double from a numeric argument; false when the value
// cannot be one.
bool NumberArg(const Value &v, long *l, double *d, bool *is_long) {
  switch (v.type()) {
    case Value::Type::kNull:
      *l = 0;
      *d = 0;
      *is_long = true;
      return true;
    case Value::Type::kLong:
    case Value::Type::kBool:
      *l = v.lval();
      *d = static_cast<double>(v.lval());
      *is_long = true;
      return true;
    case Value::Type::kDouble:
      *d = v.dval();
      *l = SaturatedLong(v.dval());
      *is_long = false;
      return true;
    case Value::Type::kString: {
      Numeric n = ReadNumeric(v.sval());
      if (n.type == 0) return false;
      if (n.trailing) {
        Raise(E_NOTICE, "A non well formed numeric value encountered");
      }
      *is_long = n.type == IS_LONG;
      *l = *is_long ? n.l : SaturatedLong(n.d);
      *d = *is_long ? static_cast<double>(n.l) : n.d;
      return true;
    }
    case Value::Type::kArray:
      return false;
  }
  return false;
}

int ParseArgs(int num_args, const char *spec, va_list ap) {
  if (!g.in_call || g.args == nullptr) {
    Fault("zend_parse_parameters outside a function call");
    return FAILURE;
  }
  ++g.rec->parse_calls;
  if (spec == nullptr) {
    Fault("zend_parse_parameters with a null type string");
    return FAILURE;
  }
  const std::vector<Value> &args = *g.args;
  if (num_args < 0 || static_cast<size_t>(num_args) != args.size()) {
    Fault(Printf("zend_parse_parameters told of %d arguments, %zu passed",
                 num_args, args.size()));
    return FAILURE;
  }

  std::string kinds;
  int min = -1;
  for (const char *c = spec; *c != '\0'; ++c) {
    switch (*c) {
      case 's':
      case 'l':
      case 'd':
      case 'b':
        kinds += *c;
        break;
      case '|':
        if (min >= 0) {
          Fault(Printf("type string \"%s\" has two '|'", spec));
          return FAILURE;
        }
        min = static_cast<int>(kinds.size());
        break;
      default:
        Fault(Printf("type string \"%s\": '%c' is not supported", spec, *c));
        return FAILURE;
    }
  }
  int max = static_cast<int>(kinds.size());
  if (min < 0) min = max;
  if (num_args < min || num_args > max) {
    int expected = num_args < min ? min : max;
    const char *how =
        min == max ? "exactly" : (num_args < min ? "at least" : "at most");
    Raise(E_WARNING,
          Printf("%s() expects %s %d parameter%s, %d given", g.function.c_str(),
                 how, expected, expected == 1 ? "" : "s", num_args));
    return FAILURE;
  }

  for (int i = 0; i < num_args; ++i) {
    const Value &v = args[static_cast<size_t>(i)];
    switch (kinds[static_cast<size_t>(i)]) {
      case 's': {
        char **p = va_arg(ap, char **);
        int *len = va_arg(ap, int *);
        if (v.is_array()) {
          ArgTypeWarning(i + 1, "string", v);
          return FAILURE;
        }
        std::string *bytes = &g.arg_bytes[static_cast<size_t>(i)];
        if (!v.is_string()) {
          g.converted.push_back(StringForm(v));
          bytes = &g.converted.back();
        }
        if (bytes->size() > static_cast<size_t>(INT_MAX)) {
          Fault("a string argument longer than an int");
          return FAILURE;
        }
        *p = &(*bytes)[0];
        *len = static_cast<int>(bytes->size());
        break;
      }
      case 'l': {
        long *p = va_arg(ap, long *);
        long l;
        double d;
        bool is_long;
        if (!NumberArg(v, &l, &d, &is_long)) {
          ArgTypeWarning(i + 1, "long", v);
          return FAILURE;
        }
        *p = l;
        break;
      }
      case 'd': {
        double *p = va_arg(ap, double *);
        long l;
        double d;
        bool is_long;
        if (!NumberArg(v, &l, &d, &is_long)) {
          ArgTypeWarning(i + 1, "double", v);
          return FAILURE;
        }
        *p = d;
        break;
      }
      case 'b': {
        zend_bool *p = va_arg(ap, zend_bool *);
        if (v.is_array()) {
          ArgTypeWarning(i + 1, "boolean", v);
          return FAILURE;
        }
        *p = Truth(v) ? 1 : 0;
        break;
      }
    }
  }
  return SUCCESS;
}

// ---- Arrays --------------------------------------------------------------

HashTable *ArrayOf(zval *arg, const char *what) {
  if (arg == nullptr || arg->type != IS_ARRAY || arg->value.ht == nullptr) {
    Fault(Printf("%s on a value that is not an array", what));
    return nullptr;
  }
  if (!IsLive(arg->value.ht)) {
    Fault(Printf("%s on an array whose table is not live", what));
    return nullptr;
  }
  return arg->value.ht;
}

// The array key for a key and its length counting the terminating zero.
bool KeyOf(const char *key, unsigned int key_len, const char *what,
           std::string *out) {
  if (key == nullptr || key_len == 0) {
    Fault(Printf("%s with an empty key length", what));
    return false;
  }
  *out = std::string(key, key_len - 1);
  return true;
}

void Store(HashTable *ht, const std::string &key, const zval &value) {
  for (auto &e : ht->entries) {
    if (e.first == key) {
      DestroyZval(&e.second);
      e.second = value;
      return;
    }
  }
  ht->entries.emplace_back(key, value);
}

}  // namespace

// ---- Value -----------------------------------------------------------------

Value Value::Long(long v) {
  Value x;
  x.type_ = Type::kLong;
  x.lval_ = v;
  return x;
}

Value Value::Double(double v) {
  Value x;
  x.type_ = Type::kDouble;
  x.dval_ = v;
  return x;
}

Value Value::Bool(bool v) {
  Value x;
  x.type_ = Type::kBool;
  x.lval_ = v ? 1 : 0;
  return x;
}

Value Value::Str(std::string bytes) {
  Value x;
  x.type_ = Type::kString;
  x.str_ = std::move(bytes);
  return x;
}

Value Value::Bytes(const std::vector<unsigned char> &bytes) {
  return Str(std::string(bytes.begin(), bytes.end()));
}

Value Value::Array(std::vector<Entry> entries) {
  Value x;
  x.type_ = Type::kArray;
  for (auto &e : entries) x.Set(e.first, std::move(e.second));
  return x;
}

std::vector<std::string> Value::Keys() const {
  std::vector<std::string> keys;
  for (const auto &e : entries_) keys.push_back(e.first);
  return keys;
}

const Value *Value::Find(const std::string &key) const {
  for (const auto &e : entries_) {
    if (e.first == key) return &e.second;
  }
  return nullptr;
}

const Value &Value::operator[](const std::string &key) const {
  const Value *v = Find(key);
  if (v == nullptr) throw std::out_of_range("no key \"" + key + "\"");
  return *v;
}

Value &Value::Set(const std::string &key, Value v) {
  for (auto &e : entries_) {
    if (e.first == key) {
      e.second = std::move(v);
      return e.second;
    }
  }
  entries_.emplace_back(key, std::move(v));
  return entries_.back().second;
}

bool Value::operator==(const Value &o) const {
  if (type_ != o.type_) return false;
  switch (type_) {
    case Type::kNull:
      return true;
    case Type::kLong:
    case Type::kBool:
      return lval_ == o.lval_;
    case Type::kDouble:
      return dval_ == o.dval_;
    case Type::kString:
      return str_ == o.str_;
    case Type::kArray:
      return entries_ == o.entries_;
  }
  return false;
}

namespace {

bool Printable(const std::string &s) {
  for (unsigned char c : s) {
    if ((c < 0x20 || c > 0x7e) && c != '\t' && c != '\r' && c != '\n') {
      return false;
    }
  }
  return true;
}

std::string Hex(const std::string &s) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : s) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

}  // namespace

void Value::DumpTo(std::string *out, int indent) const {
  switch (type_) {
    case Type::kNull:
      *out += "NULL";
      break;
    case Type::kLong:
      *out += "int(" + std::to_string(lval_) + ")";
      break;
    case Type::kDouble:
      *out += "float(" + DoubleString(dval_) + ")";
      break;
    case Type::kBool:
      *out += lval_ != 0 ? "bool(true)" : "bool(false)";
      break;
    case Type::kString:
      *out += "string(" + std::to_string(str_.size()) + ") ";
      *out += Printable(str_) ? "\"" + str_ + "\"" : "x\"" + Hex(str_) + "\"";
      break;
    case Type::kArray: {
      std::string pad(static_cast<size_t>(indent), ' ');
      *out += "array(" + std::to_string(entries_.size()) + ") {\n";
      for (const auto &e : entries_) {
        *out += pad + "  [\"" + e.first + "\"]=>\n" + pad + "  ";
        e.second.DumpTo(out, indent + 2);
        *out += "\n";
      }
      *out += pad + "}";
      break;
    }
  }
}

std::string Value::Dump() const {
  std::string out;
  DumpTo(&out, 0);
  return out;
}

void PrintTo(const Value &v, std::ostream *os) { *os << v.Dump(); }

std::ostream &operator<<(std::ostream &os, const Value &v) {
  return os << v.Dump();
}

const char *TypeName(const Value &v) {
  switch (v.type()) {
    case Value::Type::kNull:
      return "null";
    case Value::Type::kLong:
      return "integer";
    case Value::Type::kDouble:
      return "double";
    case Value::Type::kBool:
      return "boolean";
    case Value::Type::kString:
      return "string";
    case Value::Type::kArray:
      return "array";
  }
  return "unknown type";
}

std::string Warning::Text() const {
  const char *name;
  switch (level) {
    case E_ERROR:
      name = "Fatal error";
      break;
    case E_WARNING:
      name = "Warning";
      break;
    case E_NOTICE:
      name = "Notice";
      break;
    default:
      name = "Error";
      break;
  }
  return std::string(name) + ": " + message;
}

// ---- Engine ----------------------------------------------------------------

std::string Engine::RefusalReason(const zend_module_entry &m) {
  if (m.size != sizeof(zend_module_entry)) {
    return Printf("size: %u, not %zu", m.size, sizeof(zend_module_entry));
  }
  if (m.zend_api != ZEND_MODULE_API_NO) {
    return Printf("zend_api: %u, not %d", m.zend_api, ZEND_MODULE_API_NO);
  }
  if (m.zend_debug != 0) return "zend_debug: a debug build";
  if (m.zts != 0) return "zts: a thread-safe build";
  if (m.build_id == nullptr ||
      std::strcmp(m.build_id, ZEND_MODULE_BUILD_ID) != 0) {
    return std::string("build_id: \"") + (m.build_id ? m.build_id : "(null)") +
           "\", not \"" ZEND_MODULE_BUILD_ID "\"";
  }
  if (m.name == nullptr || std::strcmp(m.name, "morvane") != 0) {
    return std::string("name: \"") + (m.name ? m.name : "(null)") +
           "\", not \"morvane\"";
  }
  if (m.version == nullptr || std::strcmp(m.version, "0.1") != 0) {
    return std::string("version: \"") + (m.version ? m.version : "(null)") +
           "\", not \"0.1\"";
  }
  if (m.globals_size != 0 || m.globals_ptr != nullptr ||
      m.globals_ctor != nullptr || m.globals_dtor != nullptr) {
    return "globals: the module declares module globals";
  }
  if (m.ini_entry != nullptr)
    return "ini_entry: the module declares INI entries";
  if (m.deps != nullptr) return "deps: the module declares dependencies";
  if (m.functions == nullptr) return "functions: no function table";
  return std::string();
}

Engine::Engine(const std::string &module_path) {
  if (g.engine != nullptr) throw EngineError("another engine is running");
  handle_ = dlopen(module_path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) {
    const char *err = dlerror();
    throw EngineError("cannot load " + module_path + ": " +
                      (err ? err : "unknown error"));
  }
  auto fail = [this](const std::string &why) {
    g.engine = nullptr;
    g.rec = nullptr;
    dlclose(handle_);
    handle_ = nullptr;
    throw EngineError(why);
  };
  using GetModule = zend_module_entry *(*)();
  auto get = reinterpret_cast<GetModule>(dlsym(handle_, "get_module"));
  if (get == nullptr) fail("the module has no get_module");
  module_ = get();
  if (module_ == nullptr) fail("get_module returned no module record");
  std::string reason = RefusalReason(*module_);
  if (!reason.empty()) fail("module refused: " + reason);

  const zend_function_entry *fe = module_->functions;
  for (size_t i = 0;; ++i, ++fe) {
    if (i == kMaxFunctions) fail("function table without an end entry");
    if (fe->fname == nullptr) {
      if (fe->handler != nullptr || fe->arg_info != nullptr ||
          fe->num_args != 0 || fe->flags != 0) {
        fail("function table ends with an entry that is not all zero");
      }
      break;
    }
    FunctionInfo fi;
    fi.name = fe->fname;
    fi.handler = fe->handler;
    fi.arg_info = fe->arg_info;
    fi.num_args = fe->num_args;
    fi.flags = fe->flags;
    if (fi.handler == nullptr) fail("function " + fi.name + " has no handler");
    std::string lower = fi.name;
    for (char &c : lower) c = static_cast<char>(std::tolower(c));
    if (!by_lower_name_.emplace(lower, functions_.size()).second) {
      fail("function " + fi.name + " registered twice");
    }
    functions_.push_back(fi);
  }

  module_->type = kModulePersistent;
  module_->module_number = kModuleNumber;
  module_->handle = handle_;
  g.engine = this;
  last_ = CallRecord();
  g.rec = &last_;
  int r = module_->module_startup_func != nullptr
              ? module_->module_startup_func(kModulePersistent, kModuleNumber)
              : SUCCESS;
  g.rec = nullptr;
  hooks_.emplace_back("startup", r);
  if (r != SUCCESS) fail("the module start-up hook failed");
  module_->module_started = 1;
}

Engine::~Engine() {
  last_ = CallRecord();
  g.rec = &last_;
  g_shutdown_result =
      module_->module_shutdown_func != nullptr
          ? module_->module_shutdown_func(kModulePersistent, kModuleNumber)
          : SUCCESS;
  g.rec = nullptr;
  module_->module_started = 0;
  g.engine = nullptr;
  dlclose(handle_);
}

int Engine::last_shutdown_result() { return g_shutdown_result; }

bool Engine::HasFunction(const std::string &name) const {
  std::string lower = name;
  for (char &c : lower) c = static_cast<char>(std::tolower(c));
  return by_lower_name_.count(lower) != 0;
}

void Engine::RunHook(const char *what, int (*hook)(int, int)) {
  int r = hook != nullptr ? hook(kModulePersistent, kModuleNumber) : SUCCESS;
  hooks_.emplace_back(what, r);
  if (r != SUCCESS) {
    throw EngineError(std::string("the module's ") + what + " hook failed");
  }
}

Value Engine::Call(const std::string &name, const std::vector<Value> &args) {
  std::string lower = name;
  for (char &c : lower) c = static_cast<char>(std::tolower(c));
  auto it = by_lower_name_.find(lower);
  if (it == by_lower_name_.end()) {
    throw EngineError("Call to undefined function " + name + "()");
  }
  const FunctionInfo &fi = functions_[it->second];
  last_ = CallRecord();
  last_.function = fi.name;
  g.rec = &last_;
  try {
    RunHook("activate", module_->request_startup_func);
  } catch (...) {
    g.rec = nullptr;
    throw;
  }

  g.in_call = true;
  g.function = fi.name;
  g.args = &args;
  g.arg_bytes.assign(args.size(), std::string());
  g.converted.clear();
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i].is_string()) g.arg_bytes[i] = args[i].sval();
  }

  zval ret;
  std::memset(&ret, 0, sizeof ret);
  ret.type = IS_NULL;
  ret.refcount__gc = 1;
  zval *ret_ptr = &ret;
  fi.handler(static_cast<int>(args.size()), &ret, &ret_ptr, nullptr, 1);
  g.in_call = false;

  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i].is_string() && g.arg_bytes[i] != args[i].sval()) {
      Fault(Printf("the bytes of argument %zu changed", i + 1));
    }
  }

  std::set<void *> owned;
  Collect(ret, &owned);
  std::set<void *> leaked;
  for (const auto &b : g.live) {
    if (owned.count(b.first) == 0) {
      leaked.insert(b.first);
      last_.leaked_bytes += b.second;
    }
  }
  last_.leaked_blocks = leaked.size();
  last_.owned_blocks = owned.size();

  Value result = ToValue(ret);
  DestroyZval(&ret);
  for (const auto &b : g.live) {
    if (leaked.count(b.first) == 0) ++last_.left_after_free;
  }
  // The end of the request releases whatever request memory is left.
  while (!g.live.empty()) {
    void *p = g.live.begin()->first;
    g.live.erase(g.live.begin());
    std::free(p);
  }
  g.args = nullptr;
  g.arg_bytes.clear();
  g.converted.clear();

  try {
    RunHook("deactivate", module_->request_shutdown_func);
  } catch (...) {
    g.rec = nullptr;
    throw;
  }
  g.rec = nullptr;
  return result;
}

std::vector<InfoCall> Engine::Info() {
  std::vector<InfoCall> calls;
  last_ = CallRecord();
  g.rec = &last_;
  g.info = &calls;
  if (module_->info_func != nullptr) module_->info_func(module_);
  g.info = nullptr;
  g.rec = nullptr;
  return calls;
}

}  // namespace php53

// ---- The engine calls ------------------------------------------------------
//
// C linkage and default visibility: the module resolves them from the
// executable at load time. No C++ exception leaves them.

#define MRV53_ENGINE_CALL \
  extern "C" __attribute__((visibility("default"), used))

using php53::g;

MRV53_ENGINE_CALL int zend_parse_parameters(int num_args, char *type_spec,
                                            ...) {
  va_list ap;
  va_start(ap, type_spec);
  int r = FAILURE;
  try {
    r = php53::ParseArgs(num_args, type_spec, ap);
  } catch (...) {
    php53::Fault("exception in zend_parse_parameters");
  }
  va_end(ap);
  return r;
}

MRV53_ENGINE_CALL int _array_init(zval *arg, unsigned int size) {
  try {
    if (g.rec != nullptr) g.rec->array_init_sizes.push_back(size);
    HashTable *ht = php53::NewHashTable();
    if (ht == nullptr) return FAILURE;
    arg->value.ht = ht;
    arg->type = IS_ARRAY;
    return SUCCESS;
  } catch (...) {
    php53::Fault("exception in _array_init");
    return FAILURE;
  }
}

MRV53_ENGINE_CALL int add_assoc_long_ex(zval *arg, const char *key,
                                        unsigned int key_len, long n) {
  try {
    php53::AssocCall call;
    call.kind = php53::AssocCall::Kind::kLong;
    call.key = key != nullptr ? key : "";
    call.key_len = key_len;
    if (g.rec != nullptr) g.rec->assoc.push_back(call);
    HashTable *ht = php53::ArrayOf(arg, "add_assoc_long_ex");
    std::string k;
    if (ht == nullptr || !php53::KeyOf(key, key_len, "add_assoc_long_ex", &k)) {
      return FAILURE;
    }
    zval z;
    std::memset(&z, 0, sizeof z);
    z.type = IS_LONG;
    z.value.lval = n;
    z.refcount__gc = 1;
    php53::Store(ht, k, z);
    return SUCCESS;
  } catch (...) {
    php53::Fault("exception in add_assoc_long_ex");
    return FAILURE;
  }
}

MRV53_ENGINE_CALL int add_assoc_stringl_ex(zval *arg, const char *key,
                                           unsigned int key_len, char *str,
                                           unsigned int length, int duplicate) {
  try {
    php53::AssocCall call;
    call.kind = php53::AssocCall::Kind::kStringl;
    call.key = key != nullptr ? key : "";
    call.key_len = key_len;
    call.length = length;
    call.duplicate = duplicate;
    if (g.rec != nullptr) g.rec->assoc.push_back(call);
    HashTable *ht = php53::ArrayOf(arg, "add_assoc_stringl_ex");
    std::string k;
    if (ht == nullptr ||
        !php53::KeyOf(key, key_len, "add_assoc_stringl_ex", &k)) {
      return FAILURE;
    }
    char *bytes = str;
    if (duplicate) {
      bytes = static_cast<char *>(php53::Emalloc(length + size_t{1}));
      if (bytes == nullptr) return FAILURE;
      if (length != 0) std::memcpy(bytes, str, length);
      bytes[length] = '\0';
    } else if (!php53::IsLive(str)) {
      php53::Fault(
          "add_assoc_stringl_ex hands over memory that is not "
          "request memory");
      return FAILURE;
    }
    zval z;
    std::memset(&z, 0, sizeof z);
    z.type = IS_STRING;
    z.value.str.val = bytes;
    z.value.str.len = static_cast<int>(length);
    z.refcount__gc = 1;
    php53::Store(ht, k, z);
    return SUCCESS;
  } catch (...) {
    php53::Fault("exception in add_assoc_stringl_ex");
    return FAILURE;
  }
}

MRV53_ENGINE_CALL void zend_error(int type, const char *format, ...) {
  va_list ap;
  va_start(ap, format);
  try {
    php53::Raise(type, php53::Format(format, ap));
  } catch (...) {
    php53::Fault("exception in zend_error");
  }
  va_end(ap);
}

MRV53_ENGINE_CALL int spprintf(char **pbuf, size_t max_len, const char *format,
                               ...) {
  va_list ap;
  va_start(ap, format);
  int r = 0;
  try {
    if (g.rec != nullptr) ++g.rec->spprintf_calls;
    std::string s = php53::Format(format, ap);
    if (max_len != 0 && s.size() > max_len) s.resize(max_len);
    char *buf = static_cast<char *>(php53::Emalloc(s.size() + 1));
    if (buf != nullptr) {
      std::memcpy(buf, s.c_str(), s.size() + 1);
      r = static_cast<int>(s.size());
    }
    *pbuf = buf;
  } catch (...) {
    php53::Fault("exception in spprintf");
    *pbuf = nullptr;
  }
  va_end(ap);
  return r;
}

MRV53_ENGINE_CALL void _efree(void *ptr) {
  try {
    php53::Efree(ptr);
  } catch (...) {
    php53::Fault("exception in _efree");
  }
}

MRV53_ENGINE_CALL void *_emalloc(size_t size) {
  try {
    return php53::Emalloc(size);
  } catch (...) {
    php53::Fault("exception in _emalloc");
    return nullptr;
  }
}

MRV53_ENGINE_CALL void _zval_dtor_func(zval *zvalue) {
  try {
    if (g.rec != nullptr && g.in_call) ++g.rec->dtor_calls;
    php53::DestroyZval(zvalue);
  } catch (...) {
    php53::Fault("exception in _zval_dtor_func");
  }
}

namespace {

void InfoRecord(php53::InfoCall call) {
  if (g.info == nullptr) {
    php53::Fault("information table call outside the information hook");
    return;
  }
  g.info->push_back(std::move(call));
}

}  // namespace

MRV53_ENGINE_CALL void php_info_print_table_start(void) {
  try {
    php53::InfoCall c;
    c.kind = php53::InfoCall::Kind::kStart;
    InfoRecord(c);
  } catch (...) {
    php53::Fault("exception in php_info_print_table_start");
  }
}

MRV53_ENGINE_CALL void php_info_print_table_header(int num_cols, ...) {
  va_list ap;
  va_start(ap, num_cols);
  try {
    php53::InfoCall c;
    c.kind = php53::InfoCall::Kind::kHeader;
    c.num_cols = num_cols;
    for (int i = 0; i < num_cols; ++i) {
      const char *cell = va_arg(ap, const char *);
      c.cells.push_back(cell != nullptr ? cell : "");
    }
    InfoRecord(c);
  } catch (...) {
    php53::Fault("exception in php_info_print_table_header");
  }
  va_end(ap);
}

MRV53_ENGINE_CALL void php_info_print_table_end(void) {
  try {
    php53::InfoCall c;
    c.kind = php53::InfoCall::Kind::kEnd;
    InfoRecord(c);
  } catch (...) {
    php53::Fault("exception in php_info_print_table_end");
  }
}
