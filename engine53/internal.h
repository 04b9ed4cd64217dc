// Internal to the stand-in engine: its process-wide state and what its
// parts share (faults and warnings, request memory, the conversion of the
// module's values, the argument parser).
#ifndef MORVANE_ENGINE53_INTERNAL_H
#define MORVANE_ENGINE53_INTERNAL_H

#include <setjmp.h>

#include <cstdarg>
#include <cstddef>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine53/engine.h"

// The engine's array: string keys to values, in insertion order. Modules
// only see a HashTable pointer.
struct _hashtable {
  std::vector<std::pair<std::string, zval>> entries;
};

namespace php53 {
namespace internal {

// The engine's process-wide state; the engine calls reach it from C.
struct State {
  Engine *engine = nullptr;
  // Live request memory: block address to requested size.
  std::map<void *, size_t> live;
  // The arrays' tables among it (a bailout leaves them undestroyed).
  std::set<HashTable *> tables;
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
  // Where a fatal error (E_ERROR) ends the running call, as the engine's
  // bailout does: a siglongjmp that, like PHP 5.3's, restores no signal
  // mask. Set while a handler runs.
  sigjmp_buf bailout;
  bool can_bail_out = false;
  // max_execution_time in seconds (0: none), enforced with SIGPROF.
  int time_limit = 0;
  // memory_limit (0: none) and what the running call has allocated of
  // request memory and array entries, counted against it (freeing does not
  // count back: a call's allocations are few).
  size_t memory_limit = 0;
  size_t charged = 0;
};

extern State g;

// engine.cpp: a misuse of the engine interface, recorded in the running
// call's record (or printed outside one); printf-style text; a zend_error.
void Fault(const std::string &what);
std::string Format(const char *format, va_list ap);
std::string Printf(const char *format, ...)
    __attribute__((format(printf, 1, 2)));
void Raise(int level, const std::string &message);
// A fatal error ends the running call by the bailout; call it with no C++
// object of the engine's own left to destroy on the way.
[[noreturn]] void BailOut();
// memory_limit: counts `size` bytes of the engine's against it, or raises
// the engine's fatal error and bails out.
void Charge(size_t size);

// memory.cpp: request memory with guard bytes, tracked while it is live.
void *Emalloc(size_t size);
void Efree(void *ptr);
bool IsLive(const void *ptr);
// True when ptr is a live block whose bytes are all zero.
bool HoldsOnlyZeros(const void *ptr);
HashTable *NewHashTable();
void DestroyHashTable(HashTable *ht);
// The engine's value destructor; scalars own nothing.
void DestroyZval(zval *z);
// The request blocks a value owns.
void Collect(const zval &z, std::set<void *> *owned);

// value.cpp: the Value a module's zval stands for.
Value ToValue(const zval &z);

// arguments.cpp: zend_parse_parameters, and PHP's string form of a float
// (precision 14, %G style, with at least one digit after the point in the
// exponent form and no padding of the exponent).
int ParseArgs(int num_args, const char *types, va_list ap);
std::string DoubleString(double d);

}  // namespace internal
}  // namespace php53

#endif  // MORVANE_ENGINE53_INTERNAL_H
