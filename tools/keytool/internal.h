// What the parts of morvane-keytool share: exit codes and failures, the
// wiped byte strings secrets live in, the command-line tables, files,
// passwords, and sealing and unsealing.
#ifndef MORVANE_KEYTOOL_INTERNAL_H
#define MORVANE_KEYTOOL_INTERNAL_H

#include <openssl/crypto.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <cstddef>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "internal/ownership.h"
#include "morvane_api.h"

namespace keytool {

constexpr char kProg[] = "morvane-keytool";

// Exit codes; their meanings, for --help, are in kExitCodes (tool.cpp).
enum ExitCode {
  kOk = 0,
  kUsage = 1,
  kFileError = 2,
  kWrongPassword = 3,
  kNotRsa = 4,
  kKeySize = 5,
  kCrypto = 6,
  kSelfTest = 7,
};

constexpr int kMinBits = 512;
constexpr int kMaxBits = 4096;
constexpr size_t kMaxPassword = CEA_MAX_KEY_LENGTH;  // CEA key limit
constexpr size_t kMaxDataPassword = MRV_MAX_DATA_PASSWORD_LENGTH;

using Bytes = std::vector<unsigned char>;

// ---- Failures ---------------------------------------------------------------

// Thrown to end a command; main() prints the message and exits with code.
struct Failure {
  int code;
  std::string message;
};

[[noreturn]] void Fail(int code, std::string message);
// Fails with kCrypto: `what` and the reason OpenSSL queued last.
[[noreturn]] void FailCrypto(const std::string &what);
// The reason OpenSSL queued last, as ": text", or nothing.
std::string OpensslReason();
// strerror(errno).
std::string Errno();
void Warn(const std::string &message);

// ---- Secrets ----------------------------------------------------------------

// A byte string in a wiped heap area of fixed capacity, always followed by a
// zero byte so it can be handed on as a text.
class Secret {
 public:
  explicit Secret(size_t capacity) : buf_(capacity + 1) {
    if (!buf_.ok()) throw std::bad_alloc();
  }
  bool Push(unsigned char c) {
    if (len_ + 1 >= buf_.size()) return false;
    buf_.data()[len_++] = c;
    return true;
  }
  void PopBack() { buf_.data()[--len_] = 0; }
  void SetSize(size_t n) { len_ = n; }  // after writing through Data()
  unsigned char *Data() { return buf_.data(); }
  const unsigned char *Data() const { return buf_.data(); }
  const char *Text() const { return reinterpret_cast<const char *>(Data()); }
  size_t Size() const { return len_; }
  size_t Capacity() const { return buf_.size() - 1; }
  bool Equals(const Secret &o) const {
    return len_ == o.len_ && CRYPTO_memcmp(Data(), o.Data(), len_) == 0;
  }

 private:
  mrv::SecureBuffer buf_;
  size_t len_ = 0;
};

// An i2d_* encoding, made the way OpenSSL means it: the length first, then
// the bytes into an area of that length (wiped, as the DER may be a key).
template <typename T>
std::unique_ptr<Secret> Der(int (*i2d)(const T *, unsigned char **),
                            const T *object, const std::string &what) {
  const int n = i2d(object, nullptr);
  if (n <= 0) FailCrypto("cannot encode " + what);
  auto der = std::make_unique<Secret>(static_cast<size_t>(n));
  unsigned char *p = der->Data();
  if (i2d(object, &p) != n) FailCrypto("cannot encode " + what);
  der->SetSize(static_cast<size_t>(n));
  return der;
}

// The bytes a memory BIO holds, and DER wrapped as PEM under `label`.
Bytes BioBytes(BIO *bio);
Bytes Pem(const char *label, const Secret &der);

// Whether OpenSSL's heap blocks are wiped when released (allocator.cpp).
bool WipingAllocatorInstalled();

// ---- The command line
// --------------------------------------------------------

enum class Kind {
  kFlag,      // --force
  kValue,     // --days N, may be left out
  kRequired,  // --out FILE, must be given
};

// One row per option: the parser and the help are both made from the rows.
struct Option {
  const char *name;  // "--out"
  Kind kind;
  const char *value;  // what the value stands for in the help ("FILE")
  const char *help;
};

struct Options {
  const Option *rows;
  size_t count;
  const Option *begin() const { return rows; }
  const Option *end() const { return rows + count; }
};

template <size_t N>
constexpr Options OptionsOf(const Option (&rows)[N]) {
  return Options{rows, N};
}

class Args;

struct Command {
  const char *name;
  const char *summary;  // one line, for the tool's help
  const char *text;     // what the command does, for its own help
  Options options;
  int (*run)(const Args &);
  bool takes_password = true;  // --password-file and --password-env
};

// The commands, in the order the help lists them (tool.cpp).
extern const Command kSeal, kGenkey, kReseal, kPubkey, kCsr, kSelfsign,
    kInspect, kSelftest;

// Rows several commands share. Every command also takes --password-file
// and --password-env (args.cpp).
inline constexpr Option kForceOption = {"--force", Kind::kFlag, "",
                                        "replace existing output files"};
inline constexpr Option kKeyOption = {"--key", Kind::kRequired, "SEALED",
                                      "the sealed key"};

// Where a password comes from: a file's first line, an environment variable
// or, when neither is named and standard input is a terminal, a prompt.
struct PasswordSource {
  std::string file;      // --password-file
  std::string env;       // --password-env
  std::string file_opt;  // option names, for messages
  std::string env_opt;
};

// A command's arguments, parsed by its option rows.
class Args {
 public:
  Args(const Command &command, int argc, char **argv, int first);
  bool Has(const std::string &name) const { return values_.count(name) != 0; }
  // The value given, or "" when the option is absent.
  std::string Get(const std::string &name) const;
  [[noreturn]] void Usage(const std::string &message) const;
  // --PREFIXpassword-file or --PREFIXpassword-env, at most one of them.
  PasswordSource Source(const std::string &prefix) const;

 private:
  const Command &command_;
  std::map<std::string, std::string> values_;
};

void PrintCommandHelp(const Command &command);

// ---- Files ------------------------------------------------------------------

// Reads a whole (small) regular file into a wiped buffer.
std::unique_ptr<Secret> ReadFile(const std::string &path);
// True when a and b name one file; "-" names none.
bool SameFile(const std::string &a, const std::string &b);
// Refuses, before any password is asked for, to replace a file without
// --force.
void CheckOutput(const std::string &path, bool force);
// Writes the file in one step (see file.cpp); secret: mode 0600.
void WriteOutput(const std::string &path, const unsigned char *data, size_t len,
                 bool secret, bool force);
inline void WriteOutput(const std::string &path, const Bytes &b, bool secret,
                        bool force) {
  WriteOutput(path, b.data(), b.size(), secret, force);
}

// An output file named by --out, and --force.
struct Output {
  std::string path;
  bool force = false;
};

// ---- Passwords --------------------------------------------------------------

// The text from `src`, or null when no source is named and standard input is
// no terminal. `origin` receives a description for messages.
std::unique_ptr<Secret> TryObtain(const PasswordSource &src,
                                  const std::string &prompt,
                                  const std::string &confirm,
                                  std::string &origin);
// A password that can key CEA: 1 to 128 bytes, no zero byte. With
// `confirm`, a typed one is asked for twice.
std::unique_ptr<Secret> ObtainPassword(const PasswordSource &src,
                                       const std::string &prompt,
                                       const std::string &confirm = "");
// Warnings for a password that is about to seal a key.
void WarnAboutSealingPassword(const Secret &pw);

// ---- Keys -------------------------------------------------------------------

// CEA_encrypt of the DER, checked to decrypt back to it.
Bytes Seal(const Secret &der, const Secret &pw);

// A sealed key opened under its password.
struct Unsealed {
  mrv::UniquePtr<RSA> rsa;
  mrv::UniquePtr<EVP_PKEY> pkey;
  std::unique_ptr<Secret> der;
  size_t sealed_len = 0;
};
Unsealed Unseal(const std::string &path, const Secret &pw);

// The sealed key a command works on (--key) and its password.
struct KeyInput {
  std::string path;
  std::unique_ptr<Secret> password;
};
// The start every command on a sealed key shares: --key, the checks that
// `out` (when there is one) names another file and may be written, then the
// password.
KeyInput OpenKeyInput(const Args &args, const Output *out);

// Decodes an RSA private key in PEM or DER, PKCS#1 or PKCS#8, encrypted or
// not, and checks its type, size and consistency.
mrv::UniquePtr<EVP_PKEY> LoadPrivateKey(const std::string &path,
                                        const PasswordSource &in_src);

// The files seal and genkey write: the sealed key and, with --pubout, the
// sealed public key.
struct SealedOutputs {
  std::string out;
  std::string pubout;  // empty without --pubout
  bool force = false;
};
SealedOutputs GetSealedOutputs(const Args &args);
void CheckSealedOutputs(const SealedOutputs &o);
void SealAndWrite(const RSA *rsa, const Secret &pw, const SealedOutputs &o);

// What a file that is no sealed key holds, when that can be told from its
// bytes: "an X.509 certificate", "a plain PEM private key", ...
enum class FileKind {
  kUnknown,
  kCertificate,
  kRequest,
  kPublicKey,
  kPlainPrivateKey,
  kEncryptedPrivateKey,
};
struct FileDescription {
  FileKind kind = FileKind::kUnknown;
  bool pem = false;
};
FileDescription DescribeFile(const Secret &data);
// Fails with kWrongPassword, naming the kind, when DATA (read from PATH where
// a sealed key belongs) is a file of a kind that DescribeFile tells.
void RefuseOtherKind(const std::string &path, const Secret &data);
// "an X.509 certificate", "a plain PEM private key", ...
std::string KindName(const FileDescription &d);

// ---- Subjects
// ----------------------------------------------------------------

// /TYPE=value/TYPE=value...; a backslash makes the next character literal.
mrv::UniquePtr<X509_NAME> ParseSubject(const std::string &text);

}  // namespace keytool

#endif  // MORVANE_KEYTOOL_INTERNAL_H
