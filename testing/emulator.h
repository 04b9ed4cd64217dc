// Starting a program of this build from a test: natively as it is; under a
// user-mode emulator (a cross build's tests, without binfmt_misc) through the
// emulator's command line, which MRV_EMULATOR holds (words separated by
// spaces; cmake/gtest.cmake sets it for a cross build's tests). Every child
// a test starts from a program of this build goes through it: the test
// binary started again, the key tool, a helper. Header-only, so that suites
// that do not link mrv_testing use it too.
#ifndef MORVANE_TESTING_EMULATOR_H
#define MORVANE_TESTING_EMULATOR_H

#include <limits.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace mrv {
namespace test {

// The emulator's words; none natively.
inline std::vector<std::string> EmulatorPrefix() {
  std::vector<std::string> words;
  const char *value = std::getenv("MRV_EMULATOR");
  if (value == nullptr) return words;
  std::istringstream in(value);
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

// `program`, quoted for the shell, after the emulator's words when there
// is one.
inline std::string ShellProgram(const std::string &program) {
  std::string cmd;
  for (const std::string &w : EmulatorPrefix()) cmd += "'" + w + "' ";
  return cmd + "'" + program + "'";
}

// execv of path (which may be /proc/self/exe) through the emulator when
// there is one. Returns only on failure, as execv.
inline int ExecProgram(const char *path, char *const argv[]) {
  const std::vector<std::string> prefix = EmulatorPrefix();
  if (prefix.empty()) return execv(path, argv);
  // The emulator reports the emulated program as /proc/self/exe; its own
  // start needs the program's real name.
  std::string program = path;
  if (program == "/proc/self/exe") {
    char self[PATH_MAX];
    const ssize_t n = readlink(path, self, sizeof self - 1);
    if (n <= 0) return -1;
    program.assign(self, static_cast<size_t>(n));
  }
  std::vector<char *> args;
  for (const std::string &w : prefix)
    args.push_back(const_cast<char *>(w.c_str()));
  args.push_back(&program[0]);
  for (char *const *a = argv + 1; *a != nullptr; ++a) args.push_back(*a);
  args.push_back(nullptr);
  return execv(args[0], args.data());
}

}  // namespace test
}  // namespace mrv

#endif  // MORVANE_TESTING_EMULATOR_H
