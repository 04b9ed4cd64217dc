// Running shell commands (the openssl command as a peer, built tools).
#ifndef MORVANE_TESTING_COMMAND_H
#define MORVANE_TESTING_COMMAND_H

#include <string>
#include <vector>

namespace mrv {
namespace test {

// The exit status of a std::system() result; -1 when the command did not
// exit normally.
int ExitStatus(int system_result);

// Runs a shell command with no input and its output discarded (results go
// to files named on its command line); returns its exit status.
int RunCommand(const std::string &cmd);

// Runs a shell command in dir with no input, standard output and error
// going to the files dir/out and dir/err; returns its exit status.
int RunCommandIn(const std::string &dir, const std::string &cmd);

// The command that starts a program of this build: nothing natively; under
// a user-mode emulator (a cross build's tests, without binfmt_misc), its
// command line from MRV_EMULATOR, words separated by spaces, which every
// child a test starts goes through.
std::vector<std::string> EmulatorPrefix();

// `program`, quoted for the shell, after the emulator's words when there
// is one.
std::string ShellProgram(const std::string &program);

// execv of path (which may be /proc/self/exe) through the emulator when
// there is one. Returns only on failure, as execv.
int ExecProgram(const char *path, char *const argv[]);

}  // namespace test
}  // namespace mrv

#endif  // MORVANE_TESTING_COMMAND_H
