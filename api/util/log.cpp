// The diagnostic log and its hex dump.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "morvane_api.h"

extern "C" {

int __morvaneFileLogopen__ = 0;
const char *__pMorvaneFileLogName__ = "MRV_logfile";

namespace {

// Says on standard error that the log file is refused, once for each name
// and reason in a row, so that a refused log does not repeat the notice
// with every message.
void SayRefused(const char *name, const char *why) {
  static std::mutex mutex;
  static std::string last;
  std::string notice = std::string(name) + ": " + why;
  std::lock_guard<std::mutex> lock(mutex);
  if (notice == last) return;
  std::fprintf(stderr, "morvane: MRV_log: %s; nothing is written to it\n",
               notice.c_str());
  last = std::move(notice);
}

// Why the opened log file must not receive key dumps, or null when it may.
const char *Unfit(const struct stat &st) {
  if (!S_ISREG(st.st_mode)) return "not a regular file";
  if (st.st_uid != geteuid()) return "not owned by the effective user";
  if (st.st_nlink != 1) return "more than one link";
  if ((st.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
    return "group or others have permissions on it";
  }
  return nullptr;
}

// The log file opened for appending. Hex dumps of keys go there, so a new
// file is readable by its owner only, and only a regular file of the
// effective user's, with one link and no permission for group or others, is
// written: a symbolic link at the name is not followed, a FIFO or device is
// opened without waiting and left alone. The descriptor does not leak into
// programs the host executes.
std::FILE *OpenLogFile(const char *name) {
  const int fd = open(name,
                      O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC |
                          O_NONBLOCK | O_NOCTTY,
                      S_IRUSR | S_IWUSR);
  if (fd < 0) {
    SayRefused(name, errno == ELOOP ? "a symbolic link" : std::strerror(errno));
    return nullptr;
  }
  struct stat st = {};
  const char *why = fstat(fd, &st) != 0 ? std::strerror(errno) : Unfit(st);
  if (why != nullptr) {
    SayRefused(name, why);
    close(fd);
    return nullptr;
  }
  std::FILE *f = fdopen(fd, "a");
  if (f == nullptr) close(fd);
  return f;
}

}  // namespace

// File mode (exactly 1) opens the log file for appending and closes it again
// for every message; a file that cannot be opened or is refused drops the
// message. Any other mode writes to standard output, unflushed.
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
