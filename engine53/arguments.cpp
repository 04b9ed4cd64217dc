// The stand-in engine's argument parser (zend_parse_parameters) and the
// conversions it applies, as PHP 5.3 does them.
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "engine53/internal.h"

namespace php53 {
namespace internal {

// Formats with 14 significant digits, then reshapes any exponent: the mantissa gets at least one
// decimal and the exponent loses its leading zeros. So 1e25 goes from "1E+25" to "1.0E+25", and
// 1e-7 from "1E-07" to "1.0E-7". NaN and the infinities return early, as they have no digits to
// reshape.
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

namespace {

// The default case covers strings and would also take an array, so ParseArgs turns arrays away
// before calling this. Null and false both become the empty string.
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

// Converting an out-of-range double to long is undefined, so the bounds are tested before the
// cast. Where long has 64 bits, LONG_MAX rounds up to 2^63 as a double, a value long can't hold;
// hence >= and not >.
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

// Scans the text first to choose between strtoull, strtol and strtod, then lets that function do
// the conversion and report where the number ends. With no digits the result keeps type 0.
Numeric ReadNumeric(const std::string &s) {
  Numeric n;
  size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' ||
                          s[i] == '\r' || s[i] == '\v' || s[i] == '\f')) {
    ++i;
  }
  const char *start = s.c_str() + i;
  char *end = nullptr;
  // A sign before the 0x rules this branch out: "-0x1A" reads as decimal 0 with trailing data. So
  // does a bare "0x", which has no hexadecimal digit after it.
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
      // A point needs a digit on at least one side, so "1." and ".5" are floats while "." is not a
      // number.
      if (int_digits || frac_digits) {
        is_float = true;
        j = k;
      }
    }
    if (!int_digits && !frac_digits) return n;
    if (j < s.size() && (s[j] == 'e' || s[j] == 'E')) {
      size_t k = j + 1;
      if (k < s.size() && (s[k] == '+' || s[k] == '-')) ++k;
      // An exponent counts only if a digit follows it: "1e5" is a float, but "1e" is the integer 1
      // with "e" trailing.
      if (k < s.size() && std::isdigit(static_cast<unsigned char>(s[k]))) {
        is_float = true;
      }
    }
    // strtol reports overflow through errno and never clears it, so an old ERANGE would turn a
    // small integer into a float.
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

// Only "" and "0" are false among strings; "0.0" and a single space are true.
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
      // Tested before the notice, so "abc" brings just the caller's warning, while "12abc" yields
      // 12 and the notice.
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

}  // namespace

// Checks the call, reads the type string, checks the argument count, then converts from left to
// right. The caller's pointers must match the types in order: two for 's' (char ** and int *), one
// for each other letter. Variables of optional arguments that were not passed stay untouched, so
// the caller must initialise them. A failure part way leaves the earlier ones already written.
// Misuse by the calling code goes to Fault, bad script arguments to Raise.
int ParseArgs(int num_args, const char *types, va_list ap) {
  if (!g.in_call || g.args == nullptr) {
    Fault("zend_parse_parameters outside a function call");
    return FAILURE;
  }
  ++g.rec->parse_calls;
  if (types == nullptr) {
    Fault("zend_parse_parameters with a null type string");
    return FAILURE;
  }
  const std::vector<Value> &args = *g.args;
  if (num_args < 0 || static_cast<size_t>(num_args) != args.size()) {
    Fault(Printf("zend_parse_parameters told of %d arguments, %zu passed",
                 num_args, args.size()));
    return FAILURE;
  }

  // Holds the type letters without the '|', so that kinds[i] belongs to argument i. For "s|l" it
  // is "sl", with min 1 and max 2.
  std::string kinds;
  int min = -1;
  for (const char *c = types; *c != '\0'; ++c) {
    switch (*c) {
      case 's':
      case 'l':
      case 'd':
      case 'b':
        kinds += *c;
        break;
      case '|':
        if (min >= 0) {
          Fault(Printf("type string \"%s\" has two '|'", types));
          return FAILURE;
        }
        min = static_cast<int>(kinds.size());
        break;
      default:
        Fault(Printf("type string \"%s\": '%c' is not supported", types, *c));
        return FAILURE;
    }
  }
  int max = static_cast<int>(kinds.size());
  // Without a '|' every parameter is required.
  if (min < 0) min = max;
  if (num_args < min || num_args > max) {
    // The message names the bound that was broken: "s|l" gives "at least 1 parameter" for no
    // arguments and "at most 2 parameters" for three.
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
        // The caller gets a writable pointer into this storage, not a copy, so writes through it
        // change the bytes held in g.arg_bytes.
        std::string *bytes = &g.arg_bytes[static_cast<size_t>(i)];
        if (!v.is_string()) {
          // Kept in g.converted because the caller uses the pointer after this function returns.
          // Several arguments may be converted in one call, so adding an element must not move the
          // earlier ones.
          g.converted.push_back(StringForm(v));
          bytes = &g.converted.back();
        }
        // The length is handed back as an int, which a longer string would overflow.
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
        // A double is truncated towards zero and clamped: 3.7 gives 3, and 1e30 gives LONG_MAX.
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
        // Arrays are refused here, so Truth's rule for them doesn't apply to parameters.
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

}  // namespace internal
}  // namespace php53
