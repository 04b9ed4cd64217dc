// The command line: each command's option rows (name, kind, help) drive both
// the parser and the command's help.
#include <cstdio>
#include <string>
#include <vector>

#include "internal.h"

namespace keytool {
namespace {

// The password of the sealed key, or of the key to be sealed: every command
// takes one.
const Option kPasswordOptions[] = {
    {"--password-file", Kind::kValue, "FILE",
     "the password: the first line of FILE (a pipe or FIFO too: the tool "
     "waits for its writer)"},
    {"--password-env", Kind::kValue, "NAME",
     "the password: the environment variable NAME"},
};

// A command's rows: its own, then the password's.
std::vector<const Option *> Rows(const Command &command) {
  std::vector<const Option *> rows;
  for (const Option &o : command.options) rows.push_back(&o);
  if (!command.takes_password) return rows;
  for (const Option &o : kPasswordOptions) rows.push_back(&o);
  return rows;
}

const Option *Find(const Command &command, const std::string &name) {
  for (const Option *o : Rows(command))
    if (name == o->name) return o;
  return nullptr;
}

// Passwords never come from the command line: "--password" (or any other
// name that only lacks "-file") is pointed to the options that exist.
bool IsPasswordOnCommandLine(const Command &command, const std::string &name) {
  return name.size() > 8 && name.compare(name.size() - 8, 8, "password") == 0 &&
         Find(command, name + "-file") != nullptr;
}

}  // namespace

Args::Args(const Command &command, int argc, char **argv, int first)
    : command_(command) {
  for (int i = first; i < argc; ++i) {
    std::string a = argv[i];
    if (a.rfind("--", 0) != 0 || a.size() == 2)
      Usage("unexpected argument \"" + a + "\"");
    std::string value;
    bool inline_value = false;
    size_t eq = a.find('=');
    if (eq != std::string::npos) {
      value = a.substr(eq + 1);
      a = a.substr(0, eq);
      inline_value = true;
    }
    if (IsPasswordOnCommandLine(command, a))
      Usage(a +
            " does not exist: passwords never come from the command line; "
            "use " +
            a + "-file or " + a + "-env");
    const Option *opt = Find(command, a);
    if (!opt) Usage("unknown option " + a);
    if (values_.count(a)) Usage(a + " given twice");
    if (opt->kind != Kind::kFlag) {
      if (!inline_value) {
        if (i + 1 >= argc) Usage(a + " needs a value");
        value = argv[++i];
      }
      if (value.empty()) Usage(a + " is required");
    } else if (inline_value) {
      Usage(a + " takes no value");
    }
    values_[a] = value;
  }
  for (const Option *o : Rows(command))
    if (o->kind == Kind::kRequired && !Has(o->name))
      Usage(std::string(o->name) + " is required");
}

std::string Args::Get(const std::string &name) const {
  auto it = values_.find(name);
  return it == values_.end() ? std::string() : it->second;
}

void Args::Usage(const std::string &message) const {
  Fail(kUsage, message + "\nTry '" + std::string(kProg) + " " + command_.name +
                   " --help'.");
}

PasswordSource Args::Source(const std::string &prefix) const {
  PasswordSource s;
  s.file_opt = "--" + prefix + "password-file";
  s.env_opt = "--" + prefix + "password-env";
  if (Has(s.file_opt) && Has(s.env_opt))
    Usage(s.file_opt + " and " + s.env_opt + " exclude each other");
  s.file = Get(s.file_opt);
  s.env = Get(s.env_opt);
  return s;
}

namespace {

const size_t kWidth = 79;
const size_t kHelpColumn = 28;
const size_t kSynopsisColumn = 9;  // below the command's name

// "--out FILE", as the help shows an option.
std::string Spelling(const Option &o) {
  std::string s = o.name;
  if (o.kind != Kind::kFlag) s += std::string(" ") + o.value;
  return s;
}

std::vector<std::string> Words(const std::string &text) {
  std::vector<std::string> words;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find(' ', at);
    if (end == std::string::npos) end = text.size();
    words.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return words;
}

// Prints `words` from column `column` on, a line break where the next would
// pass the width; the first line continues one that is `used` columns long.
void PrintWrapped(const std::vector<std::string> &words, size_t column,
                  size_t used) {
  for (const std::string &word : words) {
    if (used > column && used + 1 + word.size() > kWidth) {
      std::printf("\n%*s", static_cast<int>(column), "");
      used = column;
    }
    if (used < column) {
      std::printf("%*s", static_cast<int>(column - used), "");
      used = column;
    } else if (used > column) {
      std::fputc(' ', stdout);
      ++used;
    }
    std::fputs(word.c_str(), stdout);
    used += word.size();
  }
  std::fputc('\n', stdout);
}

}  // namespace

void PrintCommandHelp(const Command &command) {
  // The synopsis: the options that must be given, then [OPTIONS].
  const std::string usage = std::string("Usage: ") + kProg + " " + command.name;
  std::vector<std::string> synopsis;
  bool optional = false;
  for (const Option *o : Rows(command)) {
    if (o->kind == Kind::kRequired)
      synopsis.push_back(Spelling(*o));
    else
      optional = true;
  }
  if (optional) synopsis.push_back("[OPTIONS]");
  std::fputs(usage.c_str(), stdout);
  PrintWrapped(synopsis, kSynopsisColumn, usage.size());
  std::printf("%s\n\nOptions:\n", command.text);
  for (const Option *o : Rows(command)) {
    const std::string spelling = "  " + Spelling(*o);
    std::fputs(spelling.c_str(), stdout);
    PrintWrapped(Words(o->help), kHelpColumn,
                 spelling.size() + 1 < kHelpColumn ? spelling.size() : kWidth);
  }
  if (!command.takes_password) {
    std::fputs("\n", stdout);
    return;
  }
  std::fputs(
      "\n"
      "Passwords never come from the command line itself: without\n"
      "--password-file or --password-env (--new-..., --in-... alike) the\n"
      "password is asked for without echo when standard input is a terminal.\n"
      "The first line of a password file counts, without its newline or a\n"
      "carriage return before it. A password file may be a pipe or a FIFO,\n"
      "as in --password-file <(command): the tool waits for its writer. A\n"
      "password has 1 to 128 bytes and no zero byte. Sealing under fewer\n"
      "than 16 bytes draws a warning: use a random password, e.g. from\n"
      "\"openssl rand -base64 18\".\n"
      "\n",
      stdout);
}

}  // namespace keytool
