// Passwords: from a file's first line, an environment variable or a prompt
// without echo, always into wiped buffers; and the warnings for weak
// sealing passwords.
#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "internal.h"

namespace keytool {
namespace {

const size_t kMaxLine = 4096;  // longest password line read

// Sealing passwords shorter than this draw a warning: a sealed key can be
// tested against guessed passwords offline, millions per second per core.
const size_t kShortPassword = 16;

// Terminal state to put back if a signal ends the program during a prompt.
struct termios g_saved_termios;
volatile sig_atomic_t g_echo_off = 0;

void RestoreTerminalAndDie(int sig) {
  if (g_echo_off) tcsetattr(STDIN_FILENO, TCSAFLUSH, &g_saved_termios);
  signal(sig, SIG_DFL);
  raise(sig);
}

// Reads one line (without its newline, and without a carriage return before
// it) byte by byte, so nothing beyond it is buffered. False on a read error.
bool ReadLine(int fd, Secret &out, bool &too_long) {
  too_long = false;
  for (;;) {
    unsigned char c;
    ssize_t n = read(fd, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0 || c == '\n') break;
    if (!out.Push(c)) {
      too_long = true;
      break;
    }
  }
  if (!too_long && out.Size() > 0 && out.Data()[out.Size() - 1] == '\r')
    out.PopBack();
  return true;
}

// Prompts on standard error and reads standard input with echo off.
std::unique_ptr<Secret> Prompt(const std::string &prompt) {
  auto out = std::make_unique<Secret>(kMaxLine);
  struct termios noecho;
  if (tcgetattr(STDIN_FILENO, &g_saved_termios) != 0)
    Fail(kUsage, "cannot prompt for a password: " + Errno());
  noecho = g_saved_termios;
  noecho.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  struct sigaction sa, old_int, old_term, old_hup;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = RestoreTerminalAndDie;
  sigaction(SIGINT, &sa, &old_int);
  sigaction(SIGTERM, &sa, &old_term);
  sigaction(SIGHUP, &sa, &old_hup);
  std::fputs(prompt.c_str(), stderr);
  std::fflush(stderr);
  g_echo_off = 1;
  tcsetattr(STDIN_FILENO, TCSAFLUSH, &noecho);
  bool too_long = false;
  bool ok = ReadLine(STDIN_FILENO, *out, too_long);
  tcsetattr(STDIN_FILENO, TCSAFLUSH, &g_saved_termios);
  g_echo_off = 0;
  sigaction(SIGINT, &old_int, nullptr);
  sigaction(SIGTERM, &old_term, nullptr);
  sigaction(SIGHUP, &old_hup, nullptr);
  std::fputc('\n', stderr);
  if (!ok) Fail(kUsage, "cannot read the password from the terminal");
  if (too_long) Fail(kUsage, "the typed line is too long");
  return out;
}

}  // namespace

std::unique_ptr<Secret> TryObtain(const PasswordSource &src,
                                  const std::string &prompt,
                                  const std::string &confirm,
                                  std::string &origin) {
  if (!src.file.empty()) {
    origin = "password file " + src.file;
    int fd = open(src.file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) Fail(kFileError, "cannot read " + src.file + ": " + Errno());
    auto out = std::make_unique<Secret>(kMaxLine);
    bool too_long = false;
    bool ok = ReadLine(fd, *out, too_long);
    int e = errno;
    close(fd);
    errno = e;
    if (!ok) Fail(kFileError, "cannot read " + src.file + ": " + Errno());
    if (too_long)
      Fail(kUsage, "the first line of " + src.file + " is too long");
    return out;
  }
  if (!src.env.empty()) {
    origin = "environment variable " + src.env;
    const char *v = std::getenv(src.env.c_str());
    if (v == nullptr)
      Fail(kUsage, "environment variable " + src.env + " is not set");
    size_t n = std::strlen(v);
    if (n > kMaxLine) Fail(kUsage, origin + " is too long");
    auto out = std::make_unique<Secret>(n);
    std::memcpy(out->Data(), v, n);
    out->SetSize(n);
    return out;
  }
  if (!isatty(STDIN_FILENO)) return nullptr;
  origin = "the terminal";
  auto out = Prompt(prompt);
  if (!confirm.empty()) {
    auto again = Prompt(confirm);
    if (!out->Equals(*again)) Fail(kUsage, "the passwords typed differ");
  }
  return out;
}

// The library takes the password as a zero-terminated text: no zero byte.
std::unique_ptr<Secret> ObtainPassword(const PasswordSource &src,
                                       const std::string &prompt,
                                       const std::string &confirm) {
  std::string origin;
  auto pw = TryObtain(src, prompt, confirm, origin);
  if (!pw)
    Fail(kUsage, "no password source: give " + src.file_opt + " FILE or " +
                     src.env_opt + " NAME (standard input is no terminal)");
  if (pw->Size() == 0)
    Fail(kUsage, "the password from " + origin + " is empty");
  if (pw->Size() > kMaxPassword)
    Fail(kUsage, "the password from " + origin + " is " +
                     std::to_string(pw->Size()) + " bytes; at most " +
                     std::to_string(kMaxPassword) + " are allowed");
  if (std::memchr(pw->Data(), 0, pw->Size()) != nullptr)
    Fail(kUsage, "the password from " + origin + " contains a zero byte");
  return pw;
}

void WarnAboutSealingPassword(const Secret &pw) {
  if (pw.Size() < kShortPassword)
    Warn("the password has only " + std::to_string(pw.Size()) +
         " bytes; a sealed key can be tested offline against millions of "
         "guessed passwords per second per core, so use a random password "
         "of at least " +
         std::to_string(kShortPassword) +
         " characters (e.g. from \"openssl rand -base64 18\")");
  if (pw.Size() > kMaxDataPassword)
    Warn("the password is " + std::to_string(pw.Size()) +
         " bytes; privateEncryptPwd and privateDecryptPwd accept at most " +
         std::to_string(kMaxDataPassword) + ", so only sign can use this key");
}

}  // namespace keytool
