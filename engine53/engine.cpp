// The stand-in PHP 5.3 engine: module loading and checking, the hooks, and
// the calls of PHP functions with their records.
#include "engine53/engine.h"

#include <dlfcn.h>
#include <setjmp.h>
#include <signal.h>
#include <sys/time.h>

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>

#include "engine53/internal.h"

namespace php53 {
namespace internal {

// Loads one module, checks its record and runs its functions, each in a request of its own. The
// process-wide g links the plain C engine calls to the running Engine: g.rec points at its last_
// record, and g.live and g.tables hold the request memory. Engine::Call opens the record, runs the
// activate hook, enters the handler under sigsetjmp, measures what memory is left, releases it and
// runs the deactivate hook. Timeouts, the memory limit and fatal errors all leave the handler
// through BailOut, which jumps back into Call.
State g;

void Fault(const std::string &what) {
  // With no record open, as between calls, the text goes to standard error instead of being lost.
  if (g.rec != nullptr) {
    g.rec->faults.push_back(what);
  } else {
    std::fprintf(stderr, "php53 stand-in: %s\n", what.c_str());
  }
}

std::string Format(const char *format, va_list ap) {
  va_list copy;
  va_copy(copy, ap);
  // The first pass only measures and uses up its argument list, so it works on a copy. For "%d"
  // with 42, n is 2, the buffer gets 3 bytes for the terminator, and the string is cut back to 2.
  int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (n < 0) return std::string();
  std::string out(static_cast<size_t>(n) + 1, '\0');
  std::vsnprintf(&out[0], out.size(), format, ap);
  out.resize(static_cast<size_t>(n));
  return out;
}

std::string Printf(const char *format, ...) {
  va_list ap;
  va_start(ap, format);
  std::string s = Format(format, ap);
  va_end(ap);
  return s;
}

// Raising does not stop anything, even for E_ERROR; callers that need the call to end follow it
// with BailOut.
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

void BailOut() {
  if (!g.can_bail_out) {
    std::fprintf(stderr, "php53 stand-in: a fatal error outside a call\n");
    std::abort();
  }
  // Cleared before the jump, so a timer signal arriving on the way is ignored and cannot jump a
  // second time. The target is the frame of Engine::Call, which exists only while a handler runs.
  g.can_bail_out = false;
  siglongjmp(g.bailout, 1);
}

void Charge(size_t size) {
  // Testing size against the limit first keeps memory_limit - size from wrapping. With a limit of
  // 100 and 70 charged, 30 more is accepted because 70 is not above 70, while 40 fails because 70
  // is above 60.
  if (g.memory_limit != 0 && g.in_call &&
      (size > g.memory_limit || g.charged > g.memory_limit - size)) {
    const size_t limit = g.memory_limit;
    // A plain array is used because BailOut skips destructors; the string made for Raise is gone
    // by the time of the jump.
    char message[160];
    std::snprintf(message, sizeof message,
                  "Allowed memory size of %zu bytes exhausted (tried to "
                  "allocate %zu bytes)",
                  limit, size);
    Raise(E_ERROR, message);
    BailOut();
  }
  g.charged += size;
}

}  // namespace internal

namespace {

constexpr int kModulePersistent = 1;
constexpr int kModuleNumber = 1;
// Bounds the walk over a table that lacks its end entry. The end entry may sit at index 4095 at
// the latest, so up to 4095 functions can be registered.
constexpr size_t kMaxFunctions = 4096;

// Kept outside the object because the shutdown hook runs in the destructor, after which there is
// no Engine left to ask.
int g_shutdown_result = SUCCESS;

// The engine's SIGPROF handler: the timeout's fatal error, which bails out
// of the running call from inside the handler, as PHP 5.3's does.
extern "C" void TimeoutHandler(int) {
  // Outside a handler there is no frame to jump to, so the signal is dropped.
  if (!internal::g.can_bail_out) return;
  char message[96];
  const int s = internal::g.time_limit;
  std::snprintf(message, sizeof message,
                "Maximum execution time of %d second%s exceeded", s,
                s == 1 ? "" : "s");
  internal::Raise(E_ERROR, message);
  internal::BailOut();
}

// At each call's start, as the real engine at each request's: the timer
// armed (when there is a limit), the handler installed, SIGPROF unblocked.
void ArmTimeout() {
  // The interval stays zero, so the timer fires once. A time limit of 0 leaves the whole value
  // zero, which disarms it.
  itimerval t = {};
  t.it_value.tv_sec = internal::g.time_limit;
  setitimer(ITIMER_PROF, &t, nullptr);
  signal(SIGPROF, TimeoutHandler);
  sigset_t prof;
  sigemptyset(&prof);
  sigaddset(&prof, SIGPROF);
  // A timeout jumps out of the signal handler, and sigsetjmp was told not to save the mask, so
  // SIGPROF can still be blocked from the previous call. Without this the next timeout would not
  // be delivered.
  sigprocmask(SIG_UNBLOCK, &prof, nullptr);
}

void DisarmTimeout() {
  itimerval t = {};
  setitimer(ITIMER_PROF, &t, nullptr);
}

}  // namespace

using internal::Collect;
using internal::DestroyZval;
using internal::Fault;
using internal::g;
using internal::Printf;
using internal::ToValue;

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

std::string Engine::RefusalReason(const zend_module_entry &m) {
  // Size is compared first because the other fields are only meaningful if both sides agree on the
  // layout. The first mismatch found is the one reported.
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
  // A constructor that throws gets no destructor call, so every failure after dlopen has to unload
  // the library and clear the shared pointers here.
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
    // Tested before the entry is read, so the walk does not go past the bound.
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
    // The index is taken before push_back, so the first function maps to 0. Names that differ only
    // in case collide and are refused.
    if (!by_lower_name_.emplace(lower, functions_.size()).second) {
      fail("function " + fi.name + " registered twice");
    }
    functions_.push_back(fi);
  }

  module_->type = kModulePersistent;
  module_->module_number = kModuleNumber;
  module_->handle = handle_;
  // Set before the start-up hook so that engine calls made by the hook find a record. The record
  // is closed again right after it.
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
  // The default action of SIGPROF ends the process, so the timer is stopped before that action is
  // restored. The limits live in g and would otherwise carry over to the next Engine.
  DisarmTimeout();
  signal(SIGPROF, SIG_DFL);
  g.time_limit = 0;
  g.memory_limit = 0;
  last_ = CallRecord();
  g.rec = &last_;
  g_shutdown_result =
      module_->module_shutdown_func != nullptr
          ? module_->module_shutdown_func(kModulePersistent, kModuleNumber)
          : SUCCESS;
  g.rec = nullptr;
  module_->module_started = 0;
  g.engine = nullptr;
  // Unloading comes last because module_ and its hooks lie inside the library.
  dlclose(handle_);
}

int Engine::last_shutdown_result() { return g_shutdown_result; }

void Engine::SetTimeLimit(int seconds) { g.time_limit = seconds; }

void Engine::SetMemoryLimit(size_t bytes) { g.memory_limit = bytes; }

bool Engine::HasFunction(const std::string &name) const {
  std::string lower = name;
  for (char &c : lower) c = static_cast<char>(std::tolower(c));
  return by_lower_name_.count(lower) != 0;
}

void Engine::RunHook(const char *what, int (*hook)(int, int)) {
  // An absent hook counts as success. The result is stored before the throw, so a failed hook also
  // appears in hook_results.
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
  // A fresh record replaces the previous one, so references obtained from last() now show this
  // call.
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
  // Each string argument gets a separate copy, compared with the original after the handler to
  // detect changed bytes.
  g.arg_bytes.assign(args.size(), std::string());
  g.converted.clear();
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i].is_string()) g.arg_bytes[i] = args[i].sval();
  }

  static zval ret;  // static: it keeps its value across the bailout
  std::memset(&ret, 0, sizeof ret);
  ret.type = IS_NULL;
  ret.refcount__gc = 1;
  static zval *ret_ptr;
  ret_ptr = &ret;
  g.charged = 0;
  ArmTimeout();
  // Returns 0 on the direct path and 1 after a bailout. can_bail_out is true only around the
  // handler, so a signal during set-up or clean-up has no effect.
  if (sigsetjmp(g.bailout, 0) == 0) {
    g.can_bail_out = true;
    fi.handler(static_cast<int>(args.size()), &ret, &ret_ptr, nullptr, 1);
    g.can_bail_out = false;
  } else {
    // The bailout: what the handler made of the return value is left, and
    // the end of the request releases the request memory.
    for (const Warning &w : last_.warnings) {
      // The record may hold warnings raised before the fatal error, so it is searched by level.
      if (w.level == E_ERROR) last_.fatal = w.message;
    }
    // The value is overwritten, not destroyed, since the handler may have left it half built. Its
    // blocks remain in g.live and are released below.
    std::memset(&ret, 0, sizeof ret);
    ret.type = IS_NULL;
  }
  DisarmTimeout();
  g.in_call = false;

  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i].is_string() && g.arg_bytes[i] != args[i].sval()) {
      Fault(Printf("the bytes of argument %zu changed", i + 1));
    }
  }

  std::set<void *> owned;
  // Ownership has to be worked out before the value is destroyed. If blocks of 32 and 16 bytes are
  // live and the result owns the first, one block and 16 bytes are leaked. After a fatal error
  // nothing is counted as leaked.
  Collect(ret, &owned);
  std::set<void *> leaked;
  for (const auto &b : g.live) {
    if (owned.count(b.first) == 0 && last_.fatal.empty()) {
      leaked.insert(b.first);
      last_.leaked_bytes += b.second;
    }
  }
  last_.leaked_blocks = leaked.size();
  last_.owned_blocks = owned.size();

  // The result is converted before DestroyZval releases the memory behind it.
  Value result = ToValue(ret);
  DestroyZval(&ret);
  for (const auto &b : g.live) {
    // Leaked blocks are already counted, so this finds only those that destroying the return value
    // should have released.
    if (leaked.count(b.first) == 0) ++last_.left_after_free;
  }
  // The end of the request releases whatever request memory is left (the
  // tables of arrays a bailout left, with what they hold beside it).
  for (HashTable *ht : g.tables) ht->~HashTable();
  // The destructors ran in place, which needs the tables' memory still allocated, so this step
  // stays ahead of the loop that frees the blocks.
  g.tables.clear();
  while (!g.live.empty()) {
    // The pointer is copied out first because erasing the entry invalidates the iterator.
    void *p = g.live.begin()->first;
    g.live.erase(g.live.begin());
    std::free(p);
  }
  g.args = nullptr;
  g.arg_bytes.clear();
  g.converted.clear();

  try {
    // The record is still open here, so faults and warnings from the deactivate hook belong to
    // this call. If it fails, the exception replaces the result, but last() keeps the record.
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
  // Points at a local vector, so it has to be cleared before returning; from then on InfoRecord
  // reports a fault.
  g.info = &calls;
  if (module_->info_func != nullptr) module_->info_func(module_);
  g.info = nullptr;
  g.rec = nullptr;
  return calls;
}

}  // namespace php53
