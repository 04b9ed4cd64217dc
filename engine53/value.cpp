// Values: what a test hands to a PHP function and gets back, their
// var_dump-like text, and the conversion of the module's zvals.
#include <ostream>

#include "engine53/internal.h"

namespace php53 {

// Builds, compares and prints the tagged values that tests exchange with PHP functions. The
// factories set type_ and the member that type uses, and comparison, dumping and naming branch on
// the type. An array is a list of key and value pairs searched from the front, and Set keeps each
// key in it once. ToValue builds such a value from a module's zval by recursion and reports
// malformed ones through Fault; it copies string bytes, so the zval's memory must still be there
// when it runs.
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

// Stores exactly 0 or 1, so operator== can compare two booleans by lval_.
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
  // Going through Set, a repeated key keeps its first place and takes its last value: a=1, b=2,
  // a=3 becomes a=3, b=2.
  for (auto &e : entries) x.Set(e.first, std::move(e.second));
  return x;
}

std::vector<std::string> Value::Keys() const {
  std::vector<std::string> keys;
  for (const auto &e : entries_) keys.push_back(e.first);
  return keys;
}

// The pointer leads into entries_, so use it before this Value changes or goes away; null means
// the key is absent.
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

// Leaves type_ as it is, so call it on an array: Dump and operator== look at the entries of arrays
// only.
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
  // Long(1) and Bool(true) hold the same lval_ but differ here.
  if (type_ != o.type_) return false;
  switch (type_) {
    case Type::kNull:
      return true;
    case Type::kLong:
    case Type::kBool:
      return lval_ == o.lval_;
    case Type::kDouble:
      // As for any C++ double, a NaN is unequal even to itself, and 0.0 equals -0.0.
      return dval_ == o.dval_;
    case Type::kString:
      return str_ == o.str_;
    case Type::kArray:
      // Order counts: the same keys and values inserted in another order compare unequal.
      return entries_ == o.entries_;
  }
  return false;
}

namespace {

// A single byte outside printable ASCII, tab, CR and LF makes DumpTo show the whole string in hex.
// An empty string passes and prints as empty quotes.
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
  // The unsigned type keeps both indexes within 0 to 15: byte 0xe9 gives 14 and 9, so "e9". A
  // negative char would index before the table.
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
      *out += "float(" + internal::DoubleString(dval_) + ")";
      break;
    case Type::kBool:
      *out += lval_ != 0 ? "bool(true)" : "bool(false)";
      break;
    case Type::kString:
      *out += "string(" + std::to_string(str_.size()) + ") ";
      *out += Printable(str_) ? "\"" + str_ + "\"" : "x\"" + Hex(str_) + "\"";
      break;
    case Type::kArray: {
      // The caller has already indented the first line, so pad goes on the later lines only. An
      // array nested in a top-level one gets indent 2 and puts its keys at column 4.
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

namespace internal {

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
      // Checked before the cast to size_t below, which would turn a negative length into a huge
      // one.
      if (len < 0 || p == nullptr) {
        Fault(Printf("a string of length %d at %p", len, p));
        return Value::Null();
      }
      auto it = g.live.find(const_cast<char *>(p));
      // Comparing the sizes first keeps the read of p[len] inside the block: 3 bytes of text need
      // a block of at least 4. A pointer that starts no live block skips this check; Collect
      // reports it.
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

}  // namespace internal
}  // namespace php53
