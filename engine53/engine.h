// A stand-in PHP 5.3 engine (Zend module API 20090626, NTS) for tests: it
// loads a module with dlopen, checks its record, registers its function
// table, runs its hooks and calls its handlers with arguments given as
// Values. It implements the engine calls of include/php53/engine53.h
// (argument parsing, arrays, warnings, request memory, information table)
// and records everything a test wants to look at: warnings, the request
// memory a call leaves behind, how the module filled its arrays.
//
// One Engine at a time per process: the engine calls the module makes are
// plain C functions and find the engine through a process-wide pointer.
#ifndef MORVANE_ENGINE53_ENGINE_H
#define MORVANE_ENGINE53_ENGINE_H

#include <cstddef>
#include <map>
#include <ostream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "php53/engine53.h"

namespace php53 {

// A PHP value: null, integer (long), float (double), boolean, byte string,
// or an array of string keys to values in insertion order.
class Value {
 public:
  enum class Type { kNull, kLong, kDouble, kBool, kString, kArray };
  using Entry = std::pair<std::string, Value>;

  Value() = default;
  static Value Null() { return Value(); }
  static Value Long(long v);
  static Value Double(double v);
  static Value Bool(bool v);
  static Value Str(std::string bytes);
  static Value Bytes(const std::vector<unsigned char> &bytes);
  static Value Array(std::vector<Entry> entries = {});

  Type type() const { return type_; }
  bool is_null() const { return type_ == Type::kNull; }
  bool is_long() const { return type_ == Type::kLong; }
  bool is_string() const { return type_ == Type::kString; }
  bool is_array() const { return type_ == Type::kArray; }

  long lval() const { return lval_; }
  double dval() const { return dval_; }
  bool bval() const { return lval_ != 0; }
  const std::string &sval() const { return str_; }
  std::vector<unsigned char> bytes() const {
    return std::vector<unsigned char>(str_.begin(), str_.end());
  }
  const std::vector<Entry> &entries() const { return entries_; }

  // Array access: the keys in order; the value under key or null.
  std::vector<std::string> Keys() const;
  const Value *Find(const std::string &key) const;
  // The value under key; throws std::out_of_range when there is none.
  const Value &operator[](const std::string &key) const;
  // Replaces the value under key in place, or appends it.
  Value &Set(const std::string &key, Value v);

  // var_dump-like text; strings that are not printable ASCII are shown in
  // hex as x"...".
  std::string Dump() const;

  bool operator==(const Value &o) const;
  bool operator!=(const Value &o) const { return !(*this == o); }

 private:
  void DumpTo(std::string *out, int indent) const;

  Type type_ = Type::kNull;
  long lval_ = 0;
  double dval_ = 0;
  std::string str_;
  std::vector<Entry> entries_;
};

// gtest prints Values through this.
void PrintTo(const Value &v, std::ostream *os);
std::ostream &operator<<(std::ostream &os, const Value &v);

// The type name the engine uses in its argument warnings ("null",
// "boolean", "integer", "double", "string", "array").
const char *TypeName(const Value &v);

// One zend_error call.
struct Warning {
  int level = 0;             // E_WARNING, E_NOTICE, ...
  std::string function;      // the PHP function running, empty outside calls
  std::string message;       // the formatted text
  std::string Text() const;  // "Warning: message"
};

// One call of add_assoc_long_ex or add_assoc_stringl_ex.
struct AssocCall {
  enum class Kind { kLong, kStringl } kind = Kind::kLong;
  std::string key;  // up to the key's first zero byte
  unsigned int key_len = 0;
  unsigned int length = 0;  // stringl: bytes handed over
  int duplicate = 0;        // stringl: the duplicate flag
};

// One call of the information-table functions.
struct InfoCall {
  enum class Kind { kStart, kHeader, kEnd } kind = Kind::kStart;
  int num_cols = 0;
  std::vector<std::string> cells;
  bool operator==(const InfoCall &o) const {
    return kind == o.kind && num_cols == o.num_cols && cells == o.cells;
  }
};

// What the engine saw during one call of a PHP function.
struct CallRecord {
  std::string function;
  std::vector<Warning> warnings;
  std::vector<AssocCall> assoc;
  std::vector<unsigned int> array_init_sizes;  // size hints of _array_init
  int parse_calls = 0;
  int spprintf_calls = 0;
  int dtor_calls = 0;  // _zval_dtor_func
  // Request memory after the handler returned: blocks the return value does
  // not own (leaks), and blocks it owns.
  size_t leaked_blocks = 0;
  size_t leaked_bytes = 0;
  size_t owned_blocks = 0;
  // Request memory still live after the engine destroyed the return value.
  size_t left_after_free = 0;
  // Blocks the module freed (_efree) during its handler that still held a
  // non-zero byte: output areas the module did not wipe.
  size_t freed_unwiped = 0;
  // The fatal error that ended the call by the engine's bailout (a timeout,
  // memory_limit), empty when the handler returned; then the return value
  // is null, and the request memory left at the bailout is released as the
  // end of the request releases it.
  std::string fatal;
  // Misuse of the engine interface noticed during the call: freeing a block
  // that is not live, writing past a block, changing an argument's bytes,
  // a value of an unknown type, ...
  std::vector<std::string> faults;

  // No leak, nothing left once the return value is gone, no fault.
  bool MemoryBalanced() const {
    return leaked_blocks == 0 && left_after_free == 0 && faults.empty();
  }
};

// One entry of the module's function table, as registered.
struct FunctionInfo {
  std::string name;
  zif_handler handler = nullptr;
  const void *arg_info = nullptr;
  zend_uint num_args = 0;
  zend_uint flags = 0;
};

class EngineError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class Engine {
 public:
  // Loads the module (dlopen RTLD_NOW | RTLD_LOCAL), checks its record,
  // registers its functions and runs its module start-up hook. Throws
  // EngineError when the module cannot be loaded or is refused.
  explicit Engine(const std::string &module_path);
  // Runs the module shutdown hook and unloads the module.
  ~Engine();
  Engine(const Engine &) = delete;
  Engine &operator=(const Engine &) = delete;

  // Why the engine refuses a module record; empty when it accepts it.
  static std::string RefusalReason(const zend_module_entry &m);

  // The module record as get_module returned it, and the registered table.
  const zend_module_entry &module() const { return *module_; }
  const std::vector<FunctionInfo> &functions() const { return functions_; }
  bool HasFunction(const std::string &name) const;

  // Calls a PHP function (names are case-insensitive, as in PHP) in a
  // request of its own: request start-up hook, handler, request shutdown
  // hook. Returns the handler's return value; the record of the call is
  // last(). Throws EngineError for an unknown function or a failing hook.
  Value Call(const std::string &name, const std::vector<Value> &args);

  // max_execution_time for the calls from now on, in seconds of CPU time as
  // PHP 5.3 counts it (ITIMER_PROF); 0, the CLI's default, for none. At the
  // start of each call the engine arms the timer, installs its SIGPROF
  // handler and unblocks SIGPROF, as the real engine does at each request's
  // start; the handler raises "Maximum execution time of N seconds
  // exceeded" (E_ERROR), which bails out of the call. The handler is the
  // engine's from construction on, also with no time limit, so that a
  // SIGPROF raised on purpose times a call out.
  void SetTimeLimit(int seconds);
  // memory_limit for the calls from now on, in bytes a call allocates of
  // request memory and array entries (each entry's value counts as 24
  // bytes, as the real engine allocates one), freed blocks still counted;
  // 0 for none. A request allocation past it raises
  // "Allowed memory size of N bytes exhausted (tried to allocate M bytes)"
  // (E_ERROR) and bails out of the call.
  void SetMemoryLimit(size_t bytes);

  // Runs the information hook and returns the table calls it made.
  std::vector<InfoCall> Info();

  const CallRecord &last() const { return last_; }
  const std::vector<Warning> &warnings() const { return last_.warnings; }

  // Results of the module's hooks so far, in call order: "startup",
  // "activate", "deactivate" with their return values.
  const std::vector<std::pair<std::string, int>> &hook_results() const {
    return hooks_;
  }
  // What the module shutdown hook of the last Engine destroyed returned
  // (SUCCESS before any).
  static int last_shutdown_result();

 private:
  void RunHook(const char *what, int (*hook)(int, int));

  void *handle_ = nullptr;
  zend_module_entry *module_ = nullptr;
  std::vector<FunctionInfo> functions_;
  std::map<std::string, size_t> by_lower_name_;
  std::vector<std::pair<std::string, int>> hooks_;
  CallRecord last_;
};

}  // namespace php53

#endif  // MORVANE_ENGINE53_ENGINE_H
