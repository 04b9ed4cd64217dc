// Files: whole small inputs read into wiped buffers without blocking, and
// outputs written in one step, never over an existing file without --force.
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "internal.h"

namespace keytool {

std::string Errno() { return std::strerror(errno); }

namespace {

const size_t kMaxInputFile = 1 << 20;  // key files are small

const char *FileType(mode_t mode) {
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

}  // namespace

// Reads a whole (small) regular file into a wiped buffer. The file is opened
// without blocking and its type checked before any read: opening a FIFO
// for reading would otherwise wait for a writer forever.
std::unique_ptr<Secret> ReadFile(const std::string &path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) Fail(kFileError, "cannot read " + path + ": " + Errno());
  struct stat st;
  if (fstat(fd, &st) != 0) {
    int e = errno;
    close(fd);
    errno = e;
    Fail(kFileError, "cannot read " + path + ": " + Errno());
  }
  if (!S_ISREG(st.st_mode)) {
    close(fd);
    Fail(kFileError, "cannot read " + path + ": " + FileType(st.st_mode) +
                         ", not a regular file");
  }
  if (static_cast<size_t>(st.st_size) > kMaxInputFile) {
    close(fd);
    Fail(kFileError, "cannot read " + path + ": larger than 1 MiB");
  }
  auto out = std::make_unique<Secret>(static_cast<size_t>(st.st_size));
  size_t got = 0;
  while (got < out->Capacity()) {
    ssize_t n = read(fd, out->Data() + got, out->Capacity() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int e = errno;
      close(fd);
      errno = e;
      Fail(kFileError, "cannot read " + path + ": " + Errno());
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  close(fd);
  out->SetSize(got);
  return out;
}

namespace {

bool Exists(const std::string &path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// The file a path names, to tell whether two paths name one file: the real
// path of an existing file, else the real path of its directory followed by
// its last component.
std::string RealPath(const std::string &path) {
  char buf[PATH_MAX];
  if (realpath(path.c_str(), buf) != nullptr) return buf;
  size_t slash = path.rfind('/');
  std::string dir = slash == std::string::npos ? "."
                    : slash == 0               ? "/"
                                               : path.substr(0, slash);
  std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  if (realpath(dir.c_str(), buf) == nullptr) return path;
  std::string real = buf;
  if (real.back() != '/') real += '/';
  return real + base;
}

}  // namespace

// True when a and b name one file: the same real path, or two links to
// the same inode. "-" (standard input or output) names no file.
bool SameFile(const std::string &a, const std::string &b) {
  if (a == "-" || b == "-") return false;
  if (RealPath(a) == RealPath(b)) return true;
  struct stat sa, sb;
  return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 &&
         sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// Refuses early, before any password is asked for, to replace a file
// without --force.
void CheckOutput(const std::string &path, bool force) {
  if (path == "-") return;
  if (!force && Exists(path))
    Fail(kFileError, path + " exists; use --force to overwrite it");
}

namespace {

// The template of the temporary file an output is written through: a short
// name in the output's directory, so that an output name as long as a name
// may be still leaves room for the temporary one.
std::string TemporaryTemplate(const std::string &path) {
  const size_t slash = path.rfind('/');
  const std::string dir =
      slash == std::string::npos ? "" : path.substr(0, slash + 1);
  return dir + ".morvane-keytool.XXXXXX";
}

}  // namespace

// Writes through a temporary file in the same directory, then links it into
// place (which fails if the target appeared meanwhile) or, with --force,
// renames it over the target. secret: mode 0600, else 0644 less the umask.
// "-" writes to standard output.
void WriteOutput(const std::string &path, const unsigned char *data, size_t len,
                 bool secret, bool force) {
  if (path == "-") {
    if (secret) Fail(kUsage, "sealed keys are not written to standard output");
    if (std::fwrite(data, 1, len, stdout) != len || std::fflush(stdout) != 0)
      Fail(kFileError, "cannot write standard output: " + Errno());
    return;
  }
  std::string tmpl = TemporaryTemplate(path);
  std::vector<char> tmp(tmpl.begin(), tmpl.end());
  tmp.push_back('\0');
  int fd = mkstemp(tmp.data());  // created with mode 0600
  if (fd < 0) Fail(kFileError, "cannot write " + path + ": " + Errno());
  std::string tmp_path(tmp.data());
  auto fail = [&](const std::string &why) {
    close(fd);
    unlink(tmp_path.c_str());
    Fail(kFileError, "cannot write " + path + ": " + why);
  };
  if (!secret) {
    mode_t mask = umask(0);
    umask(mask);
    if (fchmod(fd, 0644 & ~mask) != 0) fail(Errno());
  }
  size_t done = 0;
  while (done < len) {
    ssize_t n = write(fd, data + done, len - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) fail(Errno());
    done += static_cast<size_t>(n);
  }
  if (fsync(fd) != 0) fail(Errno());
  if (close(fd) != 0) {
    unlink(tmp_path.c_str());
    Fail(kFileError, "cannot write " + path + ": " + Errno());
  }
  int rc = force ? rename(tmp_path.c_str(), path.c_str())
                 : link(tmp_path.c_str(), path.c_str());
  int e = errno;
  if (!force) unlink(tmp_path.c_str());
  if (rc != 0) {
    if (force) unlink(tmp_path.c_str());
    if (!force && e == EEXIST)
      Fail(kFileError, path + " exists; use --force to overwrite it");
    errno = e;
    Fail(kFileError, "cannot write " + path + ": " + Errno());
  }
}

}  // namespace keytool
