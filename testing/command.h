// Running shell commands (the openssl command as a peer, built tools).
#ifndef MORVANE_TESTING_COMMAND_H
#define MORVANE_TESTING_COMMAND_H

#include <string>

#include "testing/emulator.h"  // ShellProgram, ExecProgram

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

}  // namespace test
}  // namespace mrv

#endif  // MORVANE_TESTING_COMMAND_H
