/*
 * Runs commands through the shell and reduces the wait status to an exit code.
 */
#include "testing/command.h"

#include <sys/wait.h>

#include <cstdlib>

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
  // The parentheses apply the redirections to all of cmd; a failed cd skips it.
  return ExitStatus(std::system(
      ("cd '" + dir + "' && (" + cmd + ") </dev/null >out 2>err").c_str()));
}

}  // namespace test
}  // namespace mrv
