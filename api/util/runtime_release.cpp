// Gives back the C++ runtime's emergency exception arena when this shared
// object is unloaded.
//
// The library (and any module built the same way) links the C++ runtime
// statically and hides it, so it carries its own copy of libstdc++'s
// emergency pool: 72,704 bytes malloc-ed at load time so that exceptions can
// still be thrown when memory runs out, and never freed (g++ 12's pool has
// no destructor). Every dlopen/dlclose cycle lost one such block, e.g. on
// each graceful restart of a web server that reloads its modules.
//
// __gnu_cxx::__freeres() is libstdc++'s own call for releasing that arena
// (it exists for leak checkers, which call it at exit for the shared
// runtime). Called from this object's destructor it frees the copy linked
// into this object. Afterwards the pool merely has no emergency memory: a
// throw still works whenever malloc does.
//
// Only the object's own, statically linked copy is released: when the
// runtime is the shared libstdc++ (used by the whole process), its arena is
// left alone.
#include <dlfcn.h>

namespace __gnu_cxx {
// Defined in libstdc++ (eh_alloc.cc); declared in no installed header.
void __freeres() noexcept;
}  // namespace __gnu_cxx

namespace {

// True when the runtime's __freeres lies in the same loaded object as this
// file's code, i.e. the runtime was linked in statically.
bool RuntimeIsLinkedIn() {
  Dl_info self, runtime;
  if (dladdr(reinterpret_cast<void *>(&RuntimeIsLinkedIn), &self) == 0 ||
      dladdr(reinterpret_cast<void *>(&__gnu_cxx::__freeres), &runtime) == 0) {
    return false;
  }
  return self.dli_fbase == runtime.dli_fbase;
}

// Runs on dlclose of the last reference and at process exit.
__attribute__((destructor)) void ReleaseRuntime() {
  if (RuntimeIsLinkedIn()) __gnu_cxx::__freeres();
}

}  // namespace
