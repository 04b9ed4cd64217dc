/*
 * Gathers a failed step's name and OpenSSL's errors into one exception, and reports exceptions at
 * a program's top level.
 */
#include "testing/check.h"

#include <openssl/err.h>

#include <cstdio>

namespace mrv {
namespace test {

void Check(bool ok, const char *what) {
  if (ok) return;
  std::string message = std::string("fixture: ") + what;
  char line[256];
  // ERR_get_error removes each entry it returns, so a later failure doesn't repeat these.
  while (unsigned long e = ERR_get_error()) {
    ERR_error_string_n(e, line, sizeof line);
    message += "\n  ";
    message += line;
  }
  throw SetupError(message);
}

int RunMain(const char *program, const std::function<int()> &body) {
  try {
    return body();
  } catch (const std::exception &e) {
    std::fprintf(stderr, "%s: %s\n", program, e.what());
    return 1;
  }
}

}  // namespace test
}  // namespace mrv
