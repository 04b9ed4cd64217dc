#include "testing/command.h"

#include <limits.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>

namespace mrv {
namespace test {

int ExitStatus(int system_result) {
  return (system_result != -1 && WIFEXITED(system_result))
             ? WEXITSTATUS(system_result)
             : -1;
}

int RunCommand(const std::string &cmd) {
  return ExitStatus(std::system((cmd + " </dev/null >/dev/null 2>&1").c_str()));
}

int RunCommandIn(const std::string &dir, const std::string &cmd) {
  return ExitStatus(std::system(
      ("cd '" + dir + "' && (" + cmd + ") </dev/null >out 2>err").c_str()));
}

std::vector<std::string> EmulatorPrefix() {
  std::vector<std::string> words;
  const char *value = std::getenv("MRV_EMULATOR");
  if (value == nullptr) return words;
  std::istringstream in(value);
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

std::string ShellProgram(const std::string &program) {
  std::string cmd;
  for (const std::string &w : EmulatorPrefix()) cmd += "'" + w + "' ";
  return cmd + "'" + program + "'";
}

int ExecProgram(const char *path, char *const argv[]) {
  const std::vector<std::string> prefix = EmulatorPrefix();
  if (prefix.empty()) return execv(path, argv);
  // The emulator reports the emulated program as /proc/self/exe; its own
  // start needs the program's real name.
  char self[PATH_MAX];
  std::string program = path;
  if (program == "/proc/self/exe") {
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
