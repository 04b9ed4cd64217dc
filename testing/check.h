// The one way test support reports a failed set-up step: an exception that
// names the step, with OpenSSL's error queue appended. A GoogleTest suite
// reports it as a failure of the test that needed the fixture; a program
// (bench, corpus maker, sweep) ends through RunMain with exit status 1.
#ifndef MORVANE_TESTING_CHECK_H
#define MORVANE_TESTING_CHECK_H

#include <functional>
#include <stdexcept>
#include <string>

namespace mrv {
namespace test {

class SetupError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Throws SetupError("fixture: <what>...") unless ok.
void Check(bool ok, const char *what);

// Runs body; a SetupError (or any other exception) is printed to stderr
// with the program's name and turns into exit status 1.
int RunMain(const char *program, const std::function<int()> &body);

}  // namespace test
}  // namespace mrv

#endif  // MORVANE_TESTING_CHECK_H
