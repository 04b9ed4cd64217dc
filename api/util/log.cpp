// The diagnostic log and its hex dump.
#include <fcntl.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>

#include "morvane_api.h"

extern "C" {

int __morvaneFileLogopen__ = 0;
const char *__pMorvaneFileLogName__ = "MRV_logfile";

namespace {

// The log file opened for appending. Hex dumps of keys go there, so a new
// file is readable by its owner only, a symbolic link at the name is not
// followed (the message is dropped instead of landing in the link's target)
// and the descriptor does not leak into programs the host executes.
std::FILE *OpenLogFile(const char *name) {
  const int fd =
      open(name, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC,
           S_IRUSR | S_IWUSR);
  if (fd < 0) return nullptr;
  std::FILE *f = fdopen(fd, "a");
  if (f == nullptr) close(fd);
  return f;
}

}  // namespace

// File mode (exactly 1) opens the log file for appending and closes it again
// for every message; a file that cannot be opened drops the message. Any other
// mode writes to standard output, unflushed.
void MRV_log(const char *format, ...) {
  va_list args;
  va_start(args, format);
  if (__morvaneFileLogopen__ != 1) {
    std::vprintf(format, args);
  } else if (__pMorvaneFileLogName__ != nullptr) {
    if (std::FILE *f = OpenLogFile(__pMorvaneFileLogName__)) {
      std::vfprintf(f, format, args);
      std::fclose(f);
    }
  }
  va_end(args);
}

// Sixteen bytes a line; a short last line is filled with three spaces per
// missing byte, so that every line is 54 characters wide before its end.
void MRV_PrintBuf(const char *title, const unsigned char *buf,
                  unsigned int len) {
  if (title != nullptr) MRV_log("%s (%u bytes):\n", title, len);
  for (unsigned int i = 0; i < len; ++i) {
    MRV_log(" %02x", buf[i]);
    if (i % 16 == 15 || i == len - 1) {
      for (unsigned int fill = 0; fill < 15 - i % 16; ++fill) MRV_log("   ");
      MRV_log("      \n");
    }
  }
}

}  // extern "C"
