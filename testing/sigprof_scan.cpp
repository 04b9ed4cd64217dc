// The memory scan of the preloaded SIGPROF stand-ins (sigprof_hook.c): a
// script asks for it by MRV_SIGPROF_SCAN and reads MRV_SIGPROF_COPIES.
#include <stdlib.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "testing/memory_scan.h"

extern "C" __attribute__((visibility("default"))) void MrvHookScan(
    const char *numbers_file) {
  try {
    std::ifstream lines(numbers_file);
    std::vector<std::string> numbers;
    std::string name, hex;
    while (lines >> name >> hex) numbers.push_back(hex);
    unsetenv("MRV_SIGPROF_SCAN");
    using mrv::test::Memory;
    char text[64];
    std::snprintf(text, sizeof text, "%d %d",
                  mrv::test::CopiesInMemory(numbers, Memory::kAllButStack),
                  mrv::test::CopiesInMemory(numbers, Memory::kStack));
    setenv("MRV_SIGPROF_COPIES", text, 1);
  } catch (...) {
    setenv("MRV_SIGPROF_COPIES", "-1 -1", 1);
  }
}
