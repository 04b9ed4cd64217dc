// The engine calls a PHP 5.3 module makes (include/php53/engine53.h),
// answered by the stand-in engine and recorded in the running call's record.
#include <cstdarg>
#include <cstring>
#include <string>
#include <utility>

#include "engine53/internal.h"

namespace php53 {
namespace internal {
namespace {

// Answers the C calls a loaded module makes by passing them to the shared engine state g and the
// helpers in php53::internal. Calls that charge memory do so first, then the call is noted in
// g.rec when a record is open, and only then are arguments checked and request memory or arrays
// touched. Misuse becomes a recorded fault and a failure result, not an exception, so a test can
// read it afterwards. Information table calls go to g.info instead, which must be set while they
// run.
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
  // key_len counts the terminating zero, so "ab" arrives with length 3 and gives a two-byte key.
  // Length 1 is the valid empty key; length 0 would make key_len - 1 wrap around.
  if (key == nullptr || key_len == 0) {
    Fault(Printf("%s with an empty key length", what));
    return false;
  }
  *out = std::string(key, key_len - 1);
  return true;
}

// A linear search keeps the entries in insertion order and each key unique. The value is copied
// shallowly, so the table takes over the string or table it points to, and a replaced value has to
// be destroyed first.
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
}  // namespace internal
}  // namespace php53

// C linkage and default visibility: the module resolves them from the
// executable at load time. No C++ exception leaves them.

#define MRV53_ENGINE_CALL \
  extern "C" __attribute__((visibility("default"), used))

using php53::internal::g;

MRV53_ENGINE_CALL int zend_parse_parameters(int num_args, char *types, ...) {
  va_list ap;
  va_start(ap, types);
  int r = FAILURE;
  try {
    // The arguments are read from the caller's list by ParseArgs. If it throws, r is still
    // FAILURE, and the swallowed exception lets va_end run on that path too.
    r = php53::internal::ParseArgs(num_args, types, ap);
  } catch (...) {
    php53::internal::Fault("exception in zend_parse_parameters");
  }
  va_end(ap);
  return r;
}

MRV53_ENGINE_CALL int _array_init(zval *arg, unsigned int size) {
  // Charge can leave by siglongjmp, which runs no destructors, so it comes before this function
  // creates any C++ object.
  php53::internal::Charge(sizeof(HashTable));
  try {
    if (g.rec != nullptr) g.rec->array_init_sizes.push_back(size);
    HashTable *ht = php53::internal::NewHashTable();
    if (ht == nullptr) return FAILURE;
    arg->value.ht = ht;
    arg->type = IS_ARRAY;
    return SUCCESS;
  } catch (...) {
    php53::internal::Fault("exception in _array_init");
    return FAILURE;
  }
}

// Each entry's value is a zval the real engine allocates (memory_limit).
constexpr size_t kEntryCharge = sizeof(zval);

MRV53_ENGINE_CALL int add_assoc_long_ex(zval *arg, const char *key,
                                        unsigned int key_len, long n) {
  php53::internal::Charge(kEntryCharge);
  try {
    php53::AssocCall call;
    call.kind = php53::AssocCall::Kind::kLong;
    call.key = key != nullptr ? key : "";
    call.key_len = key_len;
    // Recorded before the checks below, so a rejected call still shows in the record. The recorded
    // key stops at its first zero byte, while KeyOf uses the full length.
    if (g.rec != nullptr) g.rec->assoc.push_back(call);
    HashTable *ht = php53::internal::ArrayOf(arg, "add_assoc_long_ex");
    std::string k;
    if (ht == nullptr ||
        !php53::internal::KeyOf(key, key_len, "add_assoc_long_ex", &k)) {
      return FAILURE;
    }
    zval z;
    std::memset(&z, 0, sizeof z);
    z.type = IS_LONG;
    z.value.lval = n;
    z.refcount__gc = 1;
    php53::internal::Store(ht, k, z);
    return SUCCESS;
  } catch (...) {
    php53::internal::Fault("exception in add_assoc_long_ex");
    return FAILURE;
  }
}

MRV53_ENGINE_CALL int add_assoc_stringl_ex(zval *arg, const char *key,
                                           unsigned int key_len, char *str,
                                           unsigned int length, int duplicate) {
  // With duplicate set, a 5-byte string charges 6 bytes for its copy on top of the entry.
  // size_t{1} makes the sum a size_t, so a large unsigned length does not wrap where size_t is
  // wider.
  php53::internal::Charge(kEntryCharge +
                          (duplicate ? length + size_t{1} : size_t{0}));
  try {
    php53::AssocCall call;
    call.kind = php53::AssocCall::Kind::kStringl;
    call.key = key != nullptr ? key : "";
    call.key_len = key_len;
    call.length = length;
    call.duplicate = duplicate;
    if (g.rec != nullptr) g.rec->assoc.push_back(call);
    HashTable *ht = php53::internal::ArrayOf(arg, "add_assoc_stringl_ex");
    std::string k;
    if (ht == nullptr ||
        !php53::internal::KeyOf(key, key_len, "add_assoc_stringl_ex", &k)) {
      return FAILURE;
    }
    char *bytes = str;
    // A duplicate leaves str with the caller and stores a zero-terminated copy. Otherwise the
    // array takes over str itself, which therefore has to be a live request block.
    if (duplicate) {
      bytes = static_cast<char *>(php53::internal::Emalloc(length + size_t{1}));
      if (bytes == nullptr) return FAILURE;
      if (length != 0) std::memcpy(bytes, str, length);
      bytes[length] = '\0';
    } else if (!php53::internal::IsLive(str)) {
      php53::internal::Fault(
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
    php53::internal::Store(ht, k, z);
    return SUCCESS;
  } catch (...) {
    php53::internal::Fault("exception in add_assoc_stringl_ex");
    return FAILURE;
  }
}

// E_ERROR is fatal: it ends the call by the bailout, as in the real engine.
MRV53_ENGINE_CALL void zend_error(int type, const char *format, ...) {
  va_list ap;
  va_start(ap, format);
  try {
    php53::internal::Raise(type, php53::internal::Format(format, ap));
  } catch (...) {
    php53::internal::Fault("exception in zend_error");
  }
  va_end(ap);
  // Raise only records the message. The jump comes last, after va_end and outside the try block,
  // because BailOut does not return here. Other levels, and errors outside a call, return to the
  // module normally.
  if (type == E_ERROR && g.in_call) php53::internal::BailOut();
}

MRV53_ENGINE_CALL int spprintf(char **pbuf, size_t max_len, const char *format,
                               ...) {
  va_list ap;
  va_start(ap, format);
  int r = 0;
  try {
    if (g.rec != nullptr) ++g.rec->spprintf_calls;
    std::string s = php53::internal::Format(format, ap);
    // A max_len of 0 means no limit. With max_len 4, "abcdef" is stored as "abcd" and the result
    // is 4, the length after cutting.
    if (max_len != 0 && s.size() > max_len) s.resize(max_len);
    char *buf = static_cast<char *>(php53::internal::Emalloc(s.size() + 1));
    // The module receives a request block that it has to release with _efree. When allocation
    // fails it gets a null pointer and a length of 0.
    if (buf != nullptr) {
      std::memcpy(buf, s.c_str(), s.size() + 1);
      r = static_cast<int>(s.size());
    }
    *pbuf = buf;
  } catch (...) {
    php53::internal::Fault("exception in spprintf");
    *pbuf = nullptr;
  }
  va_end(ap);
  return r;
}

MRV53_ENGINE_CALL void _efree(void *ptr) {
  try {
    using php53::internal::g;
    // The contents must be examined before Efree gives the block up. IsLive comes first in the
    // condition so that HoldsOnlyZeros is not asked to read through an unknown pointer.
    if (g.rec != nullptr && g.in_call && php53::internal::IsLive(ptr) &&
        !php53::internal::HoldsOnlyZeros(ptr)) {
      ++g.rec->freed_unwiped;
    }
    php53::internal::Efree(ptr);
  } catch (...) {
    php53::internal::Fault("exception in _efree");
  }
}

MRV53_ENGINE_CALL void *_emalloc(size_t size) {
  php53::internal::Charge(size);
  try {
    return php53::internal::Emalloc(size);
  } catch (...) {
    php53::internal::Fault("exception in _emalloc");
    return nullptr;
  }
}

MRV53_ENGINE_CALL void _zval_dtor_func(zval *zvalue) {
  try {
    // Only destruction requested by the module during its handler is counted. The engine's own
    // clean-up calls DestroyZval directly and leaves this number alone.
    if (g.rec != nullptr && g.in_call) ++g.rec->dtor_calls;
    php53::internal::DestroyZval(zvalue);
  } catch (...) {
    php53::internal::Fault("exception in _zval_dtor_func");
  }
}

namespace {

void InfoRecord(php53::InfoCall call) {
  // g.info is set only while Engine::Info runs the module's hook, so a table call made during an
  // ordinary function call ends here as a fault.
  if (g.info == nullptr) {
    php53::internal::Fault(
        "information table call outside the information hook");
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
    php53::internal::Fault("exception in php_info_print_table_start");
  }
}

MRV53_ENGINE_CALL void php_info_print_table_header(int num_cols, ...) {
  va_list ap;
  va_start(ap, num_cols);
  try {
    php53::InfoCall c;
    c.kind = php53::InfoCall::Kind::kHeader;
    c.num_cols = num_cols;
    // The variadic list carries no types or count, so num_cols must match the number of string
    // pointers passed. A null cell is kept as an empty one, which keeps the later cells in their
    // columns.
    for (int i = 0; i < num_cols; ++i) {
      const char *cell = va_arg(ap, const char *);
      c.cells.push_back(cell != nullptr ? cell : "");
    }
    InfoRecord(c);
  } catch (...) {
    php53::internal::Fault("exception in php_info_print_table_header");
  }
  va_end(ap);
}

MRV53_ENGINE_CALL void php_info_print_table_end(void) {
  try {
    php53::InfoCall c;
    c.kind = php53::InfoCall::Kind::kEnd;
    InfoRecord(c);
  } catch (...) {
    php53::internal::Fault("exception in php_info_print_table_end");
  }
}
