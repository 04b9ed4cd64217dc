/* A stand-in for one program of the target architecture: runs it under the
 * user-mode emulator with the target's root, passing its arguments on
 * (scripts/cross.sh builds one per program, naming the three below). Built
 * static, so that an LD_PRELOAD meant for the target's program (the
 * self-test's libcrypto shim) is not taken by the host's loader first. */
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

int main(int argc, char **argv) {
  char **args = calloc((size_t)argc + 4, sizeof *args);
  if (args == NULL) return 127;
  args[0] = MRV_EMULATOR;
  args[1] = "-L";
  args[2] = MRV_TARGET_ROOT;
  args[3] = MRV_PROGRAM;
  for (int i = 1; i < argc; ++i) args[i + 3] = argv[i];
  execv(args[0], args);
  perror(MRV_EMULATOR);
  return 127;
}
