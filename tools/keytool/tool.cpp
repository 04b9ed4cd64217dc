// morvane-keytool: brings existing RSA private keys into the sealed key form
// that libmorvane_api's private-key operations take (the PKCS#1 DER of the
// key, CEA_encrypt-ed in one piece under the password's bytes), and derives
// public keys, certificate requests and self-signed certificates from sealed
// keys.
//
// Secrets (passwords, plaintext key files, unsealed DER) live in wiped
// buffers; OpenSSL objects live in unique_ptrs with their free functions.
// OpenSSL's own heap blocks are wiped when it releases them (see
// InstallWipingAllocator), since its key decoders keep copies of the key.
#include <fcntl.h>
#include <limits.h>
#include <malloc.h>
#include <openssl/asn1.h>
#include <openssl/bn.h>
#include <openssl/decoder.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "internal/ownership.h"
#include "morvane_api.h"

namespace {

const char kProg[] = "morvane-keytool";

// Exit codes, also listed in --help and the manual page.
enum ExitCode {
  kOk = 0,
  kUsage = 1,
  kFileError = 2,
  kWrongPassword = 3,
  kNotRsa = 4,
  kKeySize = 5,
  kCrypto = 6,
};

const int kMinBits = 512;
const int kMaxBits = 4096;
const size_t kMaxPassword = CEA_MAX_KEY_LENGTH;  // CEA key limit
const size_t kMaxDataPassword = 127;   // privateEncryptPwd/privateDecryptPwd
const size_t kMaxLine = 4096;          // longest password line read
const size_t kMaxInputFile = 1 << 20;  // key files are small

// Sealing passwords shorter than this draw a warning: a sealed key can be
// tested against guessed passwords offline, millions per second per core.
const size_t kShortPassword = 16;
const int kDefaultGenBits = 2048;
const int kRecommendedBits = 2048;  // genkey warns below

struct Failure {
  int code;
  std::string message;
};

[[noreturn]] void Fail(int code, std::string message) {
  throw Failure{code, std::move(message)};
}

// The reason OpenSSL queued last, as ": text", or nothing.
std::string OpensslReason() {
  unsigned long e = ERR_peek_last_error();
  if (e == 0) return "";
  char buf[256];
  ERR_error_string_n(e, buf, sizeof buf);
  return std::string(": ") + buf;
}

[[noreturn]] void FailCrypto(const std::string &what) {
  std::string reason = OpensslReason();
  ERR_clear_error();
  Fail(kCrypto, what + reason);
}

void Warn(const std::string &message) {
  std::fprintf(stderr, "%s: warning: %s\n", kProg, message.c_str());
}

// Owners for the OpenSSL types only this tool uses.
template <typename T>
struct Free;
#define KT_DEFINE_FREE(type, free_fn)              \
  template <>                                      \
  struct Free<type> {                              \
    void operator()(type *p) const { free_fn(p); } \
  }
KT_DEFINE_FREE(X509_REQ, X509_REQ_free);
KT_DEFINE_FREE(X509_NAME, X509_NAME_free);
KT_DEFINE_FREE(X509_EXTENSION, X509_EXTENSION_free);
KT_DEFINE_FREE(ASN1_INTEGER, ASN1_INTEGER_free);
KT_DEFINE_FREE(EVP_PKEY_CTX, EVP_PKEY_CTX_free);
KT_DEFINE_FREE(OSSL_DECODER_CTX, OSSL_DECODER_CTX_free);
#undef KT_DEFINE_FREE
template <typename T>
using Owned = std::unique_ptr<T, Free<T>>;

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

// ---- OpenSSL's heap ------------------------------------------------------

// OpenSSL 3.0's key decoders (der2key, the PrivateKeyInfo and PEM stages)
// each read the whole key into a heap block of their own and release it with
// OPENSSL_free, unwiped, so after "seal" the freed heap held the DER of the
// key (d, p, q) once per stage. These allocator functions wipe every block
// OpenSSL releases or moves, whatever path allocated it.
void *WipingMalloc(size_t n, const char * /*file*/, int /*line*/) {
  return std::malloc(n);
}

void WipingFree(void *p, const char * /*file*/, int /*line*/) {
  if (p == nullptr) return;
  OPENSSL_cleanse(p, malloc_usable_size(p));
  std::free(p);
}

void *WipingRealloc(void *p, size_t n, const char *file, int line) {
  if (p == nullptr) return std::malloc(n);
  if (n == 0) {
    WipingFree(p, file, line);
    return nullptr;
  }
  const size_t old = malloc_usable_size(p);
  void *q = std::malloc(n);
  if (q == nullptr) return nullptr;
  std::memcpy(q, p, old < n ? old : n);
  WipingFree(p, file, line);
  return q;
}

// OpenSSL takes allocator functions only before its first allocation, and
// constructors that run before main may already allocate (a statically
// linked libcrypto's own set-up does): the functions go in from the first
// constructor of all. main() refuses to run when they could not.
bool wiping_allocator_installed = false;

__attribute__((constructor(101))) void InstallWipingAllocator() {
  wiping_allocator_installed =
      CRYPTO_set_mem_functions(WipingMalloc, WipingRealloc, WipingFree) == 1;
}

// ---- Files ---------------------------------------------------------------

std::string Errno() { return std::strerror(errno); }

const char *FileType(mode_t mode) {
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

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
  std::string tmpl = path + ".XXXXXX";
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

void WriteOutput(const std::string &path, const std::vector<unsigned char> &b,
                 bool secret, bool force) {
  WriteOutput(path, b.data(), b.size(), secret, force);
}

// ---- Passwords -----------------------------------------------------------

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

// Where a password comes from: a file's first line, an environment variable
// or, when neither is named and standard input is a terminal, a prompt.
struct PasswordSource {
  std::string file;      // --password-file
  std::string env;       // --password-env
  std::string file_opt;  // option names, for messages
  std::string env_opt;
};

// Obtains the text; `origin` receives a description for messages. Returns
// null when no source is named and standard input is no terminal.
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

// A password that can key CEA: 1 to 128 bytes, no zero byte (the library
// takes it as a zero-terminated text).
std::unique_ptr<Secret> ObtainPassword(const PasswordSource &src,
                                       const std::string &prompt,
                                       const std::string &confirm = "") {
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

// Warnings for a password that is about to seal a key.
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

// ---- Keys ------------------------------------------------------------------

std::unique_ptr<Secret> PrivateDer(const RSA *rsa) {
  int n = i2d_RSAPrivateKey(rsa, nullptr);
  if (n <= 0) FailCrypto("cannot encode the private key");
  auto der = std::make_unique<Secret>(static_cast<size_t>(n));
  unsigned char *p = der->Data();
  if (i2d_RSAPrivateKey(rsa, &p) != n)
    FailCrypto("cannot encode the private key");
  der->SetSize(static_cast<size_t>(n));
  return der;
}

std::vector<unsigned char> PublicDer(const RSA *rsa) {
  int n = i2d_RSAPublicKey(rsa, nullptr);
  if (n <= 0) FailCrypto("cannot encode the public key");
  std::vector<unsigned char> der(static_cast<size_t>(n));
  unsigned char *p = der.data();
  if (i2d_RSAPublicKey(rsa, &p) != n)
    FailCrypto("cannot encode the public key");
  return der;
}

std::vector<unsigned char> Seal(const unsigned char *der, size_t len,
                                const Secret &pw) {
  std::vector<unsigned char> sealed(len);
  int rc = CEA_encrypt(der, sealed.data(), len, pw.Data(),
                       static_cast<int>(pw.Size()));
  if (rc != 0) Fail(kCrypto, "CEA_encrypt failed with " + std::to_string(rc));
  // The sealed bytes must give the DER back before they are written.
  Secret check(len);
  rc = CEA_decrypt(sealed.data(), check.Data(), len, pw.Data(),
                   static_cast<int>(pw.Size()));
  if (rc != 0 || CRYPTO_memcmp(check.Data(), der, len) != 0)
    Fail(kCrypto, "the sealed key does not unseal to its DER encoding");
  return sealed;
}

// Passphrase for an encrypted input key, asked for only when the decoder
// needs it. Failures are kept here: no exception may pass through OpenSSL.
struct PassphraseRequest {
  PasswordSource src;
  std::string key_path;
  std::unique_ptr<Secret> pass;
  bool asked = false;
  bool unavailable = false;
  std::unique_ptr<Failure> failure;
};

int PassphraseCallback(char *buf, size_t size, size_t *len,
                       const OSSL_PARAM * /*params*/, void *arg) {
  auto *req = static_cast<PassphraseRequest *>(arg);
  req->asked = true;
  try {
    if (!req->pass) {
      std::string origin;
      req->pass = TryObtain(req->src, "Passphrase for " + req->key_path + ": ",
                            "", origin);
      if (!req->pass) {
        req->unavailable = true;
        return 0;
      }
    }
  } catch (const Failure &f) {
    req->failure = std::make_unique<Failure>(f);
    return 0;
  } catch (...) {
    req->failure = std::make_unique<Failure>(Failure{kCrypto, "out of memory"});
    return 0;
  }
  if (req->pass->Size() > size) return 0;
  std::memcpy(buf, req->pass->Data(), req->pass->Size());
  *len = req->pass->Size();
  return 1;
}

bool HoldsPublicKey(const Secret &data) {
  EVP_PKEY *raw = nullptr;
  Owned<OSSL_DECODER_CTX> dctx(OSSL_DECODER_CTX_new_for_pkey(
      &raw, nullptr, nullptr, nullptr, EVP_PKEY_PUBLIC_KEY, nullptr, nullptr));
  if (!dctx) return false;
  const unsigned char *p = data.Data();
  size_t left = data.Size();
  int ok = OSSL_DECODER_from_data(dctx.get(), &p, &left);
  mrv::UniquePtr<EVP_PKEY> pkey(raw);
  ERR_clear_error();
  return ok == 1 && pkey != nullptr;
}

// Decodes an RSA private key in PEM or DER, PKCS#1 or PKCS#8, encrypted or
// not, and checks its type, size and consistency.
mrv::UniquePtr<EVP_PKEY> LoadPrivateKey(const std::string &path,
                                        const PasswordSource &in_src) {
  auto data = ReadFile(path);
  PassphraseRequest req;
  req.src = in_src;
  req.key_path = path;
  EVP_PKEY *raw = nullptr;
  Owned<OSSL_DECODER_CTX> dctx(OSSL_DECODER_CTX_new_for_pkey(
      &raw, nullptr, nullptr, nullptr, EVP_PKEY_KEYPAIR, nullptr, nullptr));
  if (!dctx) FailCrypto("cannot set up the key decoder");
  OSSL_DECODER_CTX_set_passphrase_cb(dctx.get(), PassphraseCallback, &req);
  const unsigned char *p = data->Data();
  size_t left = data->Size();
  int ok = OSSL_DECODER_from_data(dctx.get(), &p, &left);
  mrv::UniquePtr<EVP_PKEY> pkey(raw);
  if (req.failure) throw *req.failure;
  if (!ok || !pkey) {
    ERR_clear_error();
    if (req.unavailable)
      Fail(kUsage, path +
                       " is encrypted: give --in-password-file FILE or "
                       "--in-password-env NAME (standard input is no "
                       "terminal)");
    if (req.asked) Fail(kWrongPassword, "wrong passphrase for " + path);
    if (HoldsPublicKey(*data))
      Fail(kNotRsa, path +
                        " holds a public key only; an RSA private key is "
                        "needed");
    Fail(kCrypto, path + " holds no private key in PEM or DER form");
  }
  ERR_clear_error();
  int id = EVP_PKEY_get_base_id(pkey.get());
  if (id == EVP_PKEY_RSA_PSS)
    Fail(kNotRsa, path +
                      " holds an RSA-PSS restricted key, not a plain RSA "
                      "key");
  if (id != EVP_PKEY_RSA) {
    const char *type = EVP_PKEY_get0_type_name(pkey.get());
    Fail(kNotRsa, path + " holds a key of type " +
                      std::string(type ? type : "unknown") +
                      ", not an RSA key");
  }
  const RSA *rsa = EVP_PKEY_get0_RSA(pkey.get());
  const BIGNUM *d = nullptr;
  if (rsa) RSA_get0_key(rsa, nullptr, nullptr, &d);
  if (!rsa || !d) Fail(kNotRsa, path + " holds no RSA private key");
  int bits = EVP_PKEY_get_bits(pkey.get());
  if (bits < kMinBits || bits > kMaxBits)
    Fail(kKeySize, path + " holds a " + std::to_string(bits) +
                       "-bit key; sealed keys have " +
                       std::to_string(kMinBits) + " to " +
                       std::to_string(kMaxBits) + " bits");
  Owned<EVP_PKEY_CTX> cctx(
      EVP_PKEY_CTX_new_from_pkey(nullptr, pkey.get(), nullptr));
  if (!cctx || EVP_PKEY_check(cctx.get()) != 1)
    FailCrypto(path + " holds an inconsistent RSA key");
  ERR_clear_error();
  return pkey;
}

struct Unsealed {
  mrv::UniquePtr<RSA> rsa;
  mrv::UniquePtr<EVP_PKEY> pkey;
  std::unique_ptr<Secret> der;
  size_t sealed_len = 0;
};

// The library's unsealing, made strict: CEA_decrypt, then the bytes must
// decode as one RSA private key whose DER is exactly those bytes.
Unsealed Unseal(const std::string &path, const Secret &pw) {
  auto sealed = ReadFile(path);
  Unsealed u;
  u.sealed_len = sealed->Size();
  if (sealed->Size() < CEA_BLOCK_SIZE)
    Fail(kWrongPassword, path + " is no sealed key (" +
                             std::to_string(sealed->Size()) +
                             " bytes; sealed keys have at least 16)");
  u.der = std::make_unique<Secret>(sealed->Size());
  int rc = CEA_decrypt(sealed->Data(), u.der->Data(), sealed->Size(), pw.Data(),
                       static_cast<int>(pw.Size()));
  if (rc != 0) Fail(kCrypto, "CEA_decrypt failed with " + std::to_string(rc));
  u.der->SetSize(sealed->Size());
  const long len = static_cast<long>(u.der->Size());
  const unsigned char *p = u.der->Data();
  u.rsa.reset(d2i_RSAPrivateKey(nullptr, &p, len));
  bool exact = u.rsa && p == u.der->Data() + len;
  if (exact) {
    auto again = PrivateDer(u.rsa.get());
    exact = again->Equals(*u.der);
  }
  if (!exact) {
    ERR_clear_error();
    p = u.der->Data();
    mrv::UniquePtr<RSA> pub(d2i_RSAPublicKey(nullptr, &p, len));
    ERR_clear_error();
    if (pub && p == u.der->Data() + len)
      Fail(kWrongPassword,
           path + " is a sealed public key; a sealed private key is needed");
    Fail(kWrongPassword, "wrong password for sealed key " + path);
  }
  u.pkey.reset(EVP_PKEY_new());
  if (!u.pkey || EVP_PKEY_set1_RSA(u.pkey.get(), u.rsa.get()) != 1)
    FailCrypto("cannot use the unsealed key");
  return u;
}

// ---- Subjects --------------------------------------------------------------

// Parses /TYPE=value/TYPE=value...; a backslash makes the next character
// literal, so "\/" puts a slash into a value.
Owned<X509_NAME> ParseSubject(const std::string &text) {
  const std::string example = " (as in /C=AA/O=Org/CN=Name)";
  if (text.empty() || text[0] != '/')
    Fail(kUsage, "the subject must begin with '/'" + example);
  Owned<X509_NAME> name(X509_NAME_new());
  if (!name) FailCrypto("cannot build the subject");
  size_t i = 1;
  int entry = 0;
  while (i <= text.size()) {
    ++entry;
    std::string where = "subject entry " + std::to_string(entry);
    std::string type;
    while (i < text.size() && text[i] != '=' && text[i] != '/')
      type += text[i++];
    if (i >= text.size() || text[i] != '=') {
      if (type.empty()) Fail(kUsage, where + " is empty" + example);
      Fail(kUsage, where + " (\"" + type + "\") has no '='" + example);
    }
    if (type.empty()) Fail(kUsage, where + " has no attribute type" + example);
    ++i;  // '='
    std::string value;
    while (i < text.size() && text[i] != '/') {
      if (text[i] == '\\') {
        if (i + 1 >= text.size())
          Fail(kUsage, "the subject ends in a lone backslash");
        ++i;
      }
      value += text[i++];
    }
    if (value.empty()) Fail(kUsage, "empty value for " + type + " in " + where);
    int nid = OBJ_txt2nid(type.c_str());
    if (nid == NID_undef)
      Fail(kUsage, "unknown attribute type \"" + type + "\" in " + where);
    if (X509_NAME_add_entry_by_NID(
            name.get(), nid, MBSTRING_UTF8,
            reinterpret_cast<const unsigned char *>(value.data()),
            static_cast<int>(value.size()), -1, 0) != 1) {
      std::string reason = OpensslReason();
      ERR_clear_error();
      Fail(kUsage, "bad value \"" + value + "\" for " + type + reason);
    }
    if (i == text.size()) break;
    ++i;  // '/'
    if (i == text.size()) Fail(kUsage, "the subject ends in '/'" + example);
  }
  return name;
}

std::vector<unsigned char> BioBytes(BIO *bio) {
  char *p = nullptr;
  long n = BIO_get_mem_data(bio, &p);
  if (n < 0 || (n > 0 && p == nullptr)) FailCrypto("cannot read memory BIO");
  return std::vector<unsigned char>(p, p + n);
}

std::vector<unsigned char> Pem(const char *label,
                               const std::vector<unsigned char> &der) {
  mrv::UniquePtr<BIO> bio(BIO_new(BIO_s_mem()));
  if (!bio || PEM_write_bio(bio.get(), label, "", der.data(),
                            static_cast<long>(der.size())) <= 0)
    FailCrypto("cannot write PEM");
  return BioBytes(bio.get());
}

// ---- Command line ----------------------------------------------------------

struct Option {
  const char *name;
  bool takes_value;
};

class Args {
 public:
  Args(const std::string &cmd, const std::vector<Option> &options, int argc,
       char **argv, int first)
      : cmd_(cmd) {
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
      const Option *opt = nullptr;
      for (const auto &o : options)
        if (a == o.name) opt = &o;
      if (a == "--password" || a == "--new-password" || a == "--in-password")
        Usage(a +
              " does not exist: passwords never come from the command "
              "line; use " +
              a + "-file or " + a + "-env");
      if (!opt) Usage("unknown option " + a);
      if (values_.count(a)) Usage(a + " given twice");
      if (opt->takes_value) {
        if (!inline_value) {
          if (i + 1 >= argc) Usage(a + " needs a value");
          value = argv[++i];
        }
      } else if (inline_value) {
        Usage(a + " takes no value");
      }
      values_[a] = value;
    }
  }
  bool Has(const std::string &name) const { return values_.count(name) != 0; }
  std::string Get(const std::string &name) const {
    auto it = values_.find(name);
    return it == values_.end() ? std::string() : it->second;
  }
  std::string Require(const std::string &name) const {
    if (!Has(name) || Get(name).empty()) Usage(name + " is required");
    return Get(name);
  }
  [[noreturn]] void Usage(const std::string &message) const {
    Fail(kUsage,
         message + "\nTry '" + std::string(kProg) + " " + cmd_ + " --help'.");
  }
  PasswordSource Source(const std::string &prefix) const {
    PasswordSource s;
    s.file_opt = "--" + prefix + "password-file";
    s.env_opt = "--" + prefix + "password-env";
    if (Has(s.file_opt) && Has(s.env_opt))
      Usage(s.file_opt + " and " + s.env_opt + " exclude each other");
    if (Has(s.file_opt)) s.file = Require(s.file_opt);
    if (Has(s.env_opt)) s.env = Require(s.env_opt);
    return s;
  }

 private:
  std::string cmd_;
  std::map<std::string, std::string> values_;
};

const std::vector<Option> kPasswordOptions = {{"--password-file", true},
                                              {"--password-env", true}};

std::vector<Option> With(std::vector<Option> a, const std::vector<Option> &b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

const char kPasswordHelp[] =
    "Password source (never the command line itself):\n"
    "  --password-file FILE  the first line of FILE (its newline, and a\n"
    "                        carriage return before it, are not part of it)\n"
    "  --password-env NAME   the value of the environment variable NAME\n"
    "  neither               a prompt without echo, when standard input is a\n"
    "                        terminal\n"
    "A password has 1 to 128 bytes and no zero byte. Sealing under fewer\n"
    "than 16 bytes draws a warning: use a random password, e.g. from\n"
    "\"openssl rand -base64 18\".\n";

const char kExitHelp[] =
    "Exit codes:\n"
    "  0  success\n"
    "  1  usage error (bad option, subject or password source)\n"
    "  2  a file cannot be read or written, or exists without --force\n"
    "  3  wrong password: the sealed key does not decode (also a wrong\n"
    "     passphrase for an encrypted input key)\n"
    "  4  the key is not an RSA private key\n"
    "  5  the key size is out of range (512 to 4096 bits)\n"
    "  6  other cryptographic failure\n";

const char kMainHelp[] =
    "Usage: morvane-keytool COMMAND [OPTIONS]\n"
    "Makes RSA private keys in, or brings them into, the sealed key form of\n"
    "libmorvane_api and derives public keys, requests and certificates from\n"
    "sealed keys.\n"
    "\n"
    "Commands:\n"
    "  seal      seal an RSA private key (PEM or DER, PKCS#1 or PKCS#8)\n"
    "  genkey    generate an RSA key and write it sealed only\n"
    "  reseal    seal a sealed key again under a new password\n"
    "  pubkey    write the public key of a sealed key\n"
    "  csr       write a PKCS#10 request signed by a sealed key\n"
    "  selfsign  write a self-signed X.509 v3 certificate for a sealed key\n"
    "  inspect   tell whether a sealed key decodes, and its size\n"
    "\n"
    "'morvane-keytool COMMAND --help' describes each command.\n"
    "A sealed key is the PKCS#1 RSAPrivateKey DER of the key, CEA_encrypt-ed\n"
    "in one piece under the password's bytes: same length, no header.\n"
    "Files holding sealed keys are created with mode 0600. No command\n"
    "replaces an existing file unless --force is given.\n"
    "\n";

void PrintHelp(const char *synopsis_and_text, bool password, bool exit_codes) {
  std::fputs(synopsis_and_text, stdout);
  if (password) std::fputs(kPasswordHelp, stdout);
  if (exit_codes) std::fputs(kExitHelp, stdout);
}

bool WantsHelp(int argc, char **argv, int first) {
  for (int i = first; i < argc; ++i)
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0)
      return true;
  return false;
}

// ---- Commands --------------------------------------------------------------

const char kSealHelp[] =
    "Usage: morvane-keytool seal --in KEY --out SEALED [--pubout SEALEDPUB]\n"
    "         [--in-password-file FILE | --in-password-env NAME]\n"
    "         [--password-file FILE | --password-env NAME] [--force]\n"
    "Seals the RSA private key in KEY (PEM or DER, PKCS#1 or PKCS#8, plain\n"
    "or encrypted; 512 to 4096 bits) under the password into SEALED. With\n"
    "--pubout, also seals the PKCS#1 RSAPublicKey DER under the same\n"
    "password into SEALEDPUB.\n"
    "  --in-password-file, --in-password-env  passphrase of an encrypted KEY\n"
    "                   (asked for on the terminal otherwise)\n"
    "  --force          replace existing output files\n"
    "privateEncryptPwd and privateDecryptPwd need a password of at most\n"
    "127 bytes; a warning says when the password is longer.\n";

// The files seal and genkey write: the sealed key and, with --pubout, the
// sealed public key.
struct SealedOutputs {
  std::string out;
  std::string pubout;  // empty without --pubout
  bool force = false;
};

const std::vector<Option> kSealedOutputOptions = {
    {"--out", true}, {"--pubout", true}, {"--force", false}};

SealedOutputs GetSealedOutputs(const Args &args) {
  SealedOutputs o;
  o.out = args.Require("--out");
  o.pubout = args.Has("--pubout") ? args.Require("--pubout") : "";
  o.force = args.Has("--force");
  if (o.out == "-" || o.pubout == "-")
    args.Usage("sealed keys are not written to standard output");
  if (!o.pubout.empty() && SameFile(o.out, o.pubout))
    args.Usage("--out and --pubout name the same file");
  return o;
}

void CheckSealedOutputs(const SealedOutputs &o) {
  CheckOutput(o.out, o.force);
  if (!o.pubout.empty()) CheckOutput(o.pubout, o.force);
}

// Seals the private key, and with --pubout its PKCS#1 public key, under the
// password and writes them.
void SealAndWrite(const RSA *rsa, const Secret &pw, const SealedOutputs &o) {
  WarnAboutSealingPassword(pw);
  auto der = PrivateDer(rsa);
  auto sealed = Seal(der->Data(), der->Size(), pw);
  std::vector<unsigned char> sealed_pub;
  if (!o.pubout.empty()) {
    std::vector<unsigned char> pub_der = PublicDer(rsa);
    sealed_pub = Seal(pub_der.data(), pub_der.size(), pw);
  }
  WriteOutput(o.out, sealed, true, o.force);
  if (!o.pubout.empty()) WriteOutput(o.pubout, sealed_pub, true, o.force);
}

int CmdSeal(int argc, char **argv) {
  Args args("seal",
            With(With({{"--in", true},
                       {"--in-password-file", true},
                       {"--in-password-env", true}},
                      kSealedOutputOptions),
                 kPasswordOptions),
            argc, argv, 2);
  std::string in = args.Require("--in");
  SealedOutputs o = GetSealedOutputs(args);
  if (SameFile(in, o.out)) args.Usage("--out names the same file as --in");
  if (SameFile(in, o.pubout))
    args.Usage("--pubout names the same file as --in");
  PasswordSource pw_src = args.Source("");
  PasswordSource in_src = args.Source("in-");
  CheckSealedOutputs(o);

  auto pkey = LoadPrivateKey(in, in_src);
  auto pw = ObtainPassword(
      pw_src, "Password for the sealed key: ", "Repeat the password: ");
  SealAndWrite(EVP_PKEY_get0_RSA(pkey.get()), *pw, o);
  return kOk;
}

const char kGenkeyHelp[] =
    "Usage: morvane-keytool genkey [--bits N] --out SEALED\n"
    "         [--pubout SEALEDPUB] [--force]\n"
    "         [--password-file FILE | --password-env NAME]\n"
    "Generates an RSA key of N bits (512 to 4096, default 2048; public\n"
    "exponent 65537) in memory and writes it only sealed, under the password,\n"
    "into SEALED: the plain key never reaches a file. With --pubout, also\n"
    "seals the PKCS#1 RSAPublicKey DER under the same password into\n"
    "SEALEDPUB, as genRSAKeyPwd hands it out. A warning says when N is below\n"
    "2048 (such keys are within reach of factoring).\n"
    "  --force          replace existing output files\n";

// --bits: a whole number; one outside 512..4096 is a key size error.
int ParseBits(const Args &args) {
  if (!args.Has("--bits")) return kDefaultGenBits;
  std::string s = args.Require("--bits");
  const size_t sign = s[0] == '-' ? 1 : 0;
  if (s.size() == sign ||
      s.find_first_not_of("0123456789", sign) != std::string::npos)
    args.Usage("--bits needs a number, not \"" + s + "\"");
  const bool in_range = sign == 0 && s.size() <= 4 &&
                        std::stoi(s) >= kMinBits && std::stoi(s) <= kMaxBits;
  if (!in_range)
    Fail(kKeySize, "--bits " + s + ": keys have " + std::to_string(kMinBits) +
                       " to " + std::to_string(kMaxBits) + " bits");
  return std::stoi(s);
}

mrv::UniquePtr<EVP_PKEY> GenerateKey(int bits) {
  Owned<EVP_PKEY_CTX> ctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
  EVP_PKEY *raw = nullptr;
  if (!ctx || EVP_PKEY_keygen_init(ctx.get()) != 1 ||
      EVP_PKEY_CTX_set_rsa_keygen_bits(ctx.get(), bits) != 1 ||
      EVP_PKEY_generate(ctx.get(), &raw) != 1)
    FailCrypto("cannot generate a " + std::to_string(bits) + "-bit RSA key");
  return mrv::UniquePtr<EVP_PKEY>(raw);
}

int CmdGenkey(int argc, char **argv) {
  Args args(
      "genkey",
      With(With({{"--bits", true}}, kSealedOutputOptions), kPasswordOptions),
      argc, argv, 2);
  int bits = ParseBits(args);
  SealedOutputs o = GetSealedOutputs(args);
  PasswordSource pw_src = args.Source("");
  CheckSealedOutputs(o);
  if (bits < kRecommendedBits)
    Warn("a " + std::to_string(bits) + "-bit key is below the " +
         std::to_string(kRecommendedBits) +
         " bits recommended for RSA; 512-bit keys are factored in hours");
  auto pw = ObtainPassword(
      pw_src, "Password for the sealed key: ", "Repeat the password: ");
  auto pkey = GenerateKey(bits);
  const RSA *rsa = EVP_PKEY_get0_RSA(pkey.get());
  if (rsa == nullptr) FailCrypto("cannot use the generated key");
  SealAndWrite(rsa, *pw, o);
  return kOk;
}

const char kResealHelp[] =
    "Usage: morvane-keytool reseal --in SEALED --out SEALED2\n"
    "         [--password-file FILE | --password-env NAME]\n"
    "         [--new-password-file FILE | --new-password-env NAME] [--force]\n"
    "Unseals SEALED under the old password (it must decode as an RSA private\n"
    "key whose DER is exactly the unsealed bytes) and seals it again under\n"
    "the new password into SEALED2. SEALED2 may be SEALED itself with\n"
    "--force.\n"
    "The new password comes from --new-password-file, --new-password-env or\n"
    "the prompt \"New password:\", like the old one.\n";

int CmdReseal(int argc, char **argv) {
  Args args("reseal",
            With({{"--in", true},
                  {"--out", true},
                  {"--new-password-file", true},
                  {"--new-password-env", true},
                  {"--force", false}},
                 kPasswordOptions),
            argc, argv, 2);
  std::string in = args.Require("--in");
  std::string out = args.Require("--out");
  bool force = args.Has("--force");
  if (out == "-") args.Usage("sealed keys are not written to standard output");
  PasswordSource old_src = args.Source("");
  PasswordSource new_src = args.Source("new-");
  CheckOutput(out, force);
  auto old_pw = ObtainPassword(old_src, "Old password: ");
  Unsealed u = Unseal(in, *old_pw);
  auto new_pw =
      ObtainPassword(new_src, "New password: ", "Repeat the new password: ");
  WarnAboutSealingPassword(*new_pw);
  auto sealed = Seal(u.der->Data(), u.der->Size(), *new_pw);
  WriteOutput(out, sealed, true, force);
  return kOk;
}

const char kPubkeyHelp[] =
    "Usage: morvane-keytool pubkey --key SEALED\n"
    "         [--password-file FILE | --password-env NAME]\n"
    "         [--format pkcs1|spki] [--pem|--der] --out FILE [--force]\n"
    "Writes the public key of SEALED: spki (X.509 SubjectPublicKeyInfo,\n"
    "\"PUBLIC KEY\", the default) or pkcs1 (RSAPublicKey, \"RSA PUBLIC KEY\",\n"
    "the form getPublicKey hands out), as PEM (the default) or DER.\n"
    "FILE \"-\" is standard output.\n";

int CmdPubkey(int argc, char **argv) {
  Args args("pubkey",
            With({{"--key", true},
                  {"--format", true},
                  {"--pem", false},
                  {"--der", false},
                  {"--out", true},
                  {"--force", false}},
                 kPasswordOptions),
            argc, argv, 2);
  std::string key = args.Require("--key");
  std::string out = args.Require("--out");
  std::string format = args.Has("--format") ? args.Get("--format") : "spki";
  if (format != "spki" && format != "pkcs1")
    args.Usage("--format is pkcs1 or spki, not \"" + format + "\"");
  if (args.Has("--pem") && args.Has("--der"))
    args.Usage("--pem and --der exclude each other");
  bool pem = !args.Has("--der");
  bool force = args.Has("--force");
  if (SameFile(key, out)) args.Usage("--out names the same file as --key");
  PasswordSource src = args.Source("");
  CheckOutput(out, force);
  auto pw = ObtainPassword(src, "Password: ");
  Unsealed u = Unseal(key, *pw);
  std::vector<unsigned char> der;
  if (format == "pkcs1") {
    der = PublicDer(u.rsa.get());
  } else {
    int n = i2d_PUBKEY(u.pkey.get(), nullptr);
    if (n <= 0) FailCrypto("cannot encode the public key");
    der.resize(static_cast<size_t>(n));
    unsigned char *p = der.data();
    if (i2d_PUBKEY(u.pkey.get(), &p) != n)
      FailCrypto("cannot encode the public key");
  }
  if (pem) der = Pem(format == "pkcs1" ? "RSA PUBLIC KEY" : "PUBLIC KEY", der);
  WriteOutput(out, der, false, force);
  return kOk;
}

const char kCsrHelp[] =
    "Usage: morvane-keytool csr --key SEALED\n"
    "         [--password-file FILE | --password-env NAME]\n"
    "         --subject /C=../O=../CN=.. [--out FILE] [--force]\n"
    "Writes a PKCS#10 certificate request (PEM) for the key in SEALED,\n"
    "signed with it (SHA-256). Without --out, or with \"-\", the request goes\n"
    "to standard output.\n"
    "Subject: /TYPE=value entries in order (C, ST, L, O, OU, CN, emailAddress\n"
    "or any OpenSSL attribute name); a backslash makes the next character\n"
    "literal, so \"\\/\" is a slash inside a value.\n";

int CmdCsr(int argc, char **argv) {
  Args args("csr",
            With({{"--key", true},
                  {"--subject", true},
                  {"--out", true},
                  {"--force", false}},
                 kPasswordOptions),
            argc, argv, 2);
  std::string key = args.Require("--key");
  auto name = ParseSubject(args.Require("--subject"));
  std::string out = args.Has("--out") ? args.Require("--out") : "-";
  bool force = args.Has("--force");
  if (SameFile(key, out)) args.Usage("--out names the same file as --key");
  PasswordSource src = args.Source("");
  CheckOutput(out, force);
  auto pw = ObtainPassword(src, "Password: ");
  Unsealed u = Unseal(key, *pw);
  Owned<X509_REQ> req(X509_REQ_new());
  if (!req || X509_REQ_set_version(req.get(), 0) != 1 ||
      X509_REQ_set_subject_name(req.get(), name.get()) != 1 ||
      X509_REQ_set_pubkey(req.get(), u.pkey.get()) != 1)
    FailCrypto("cannot build the request");
  if (X509_REQ_sign(req.get(), u.pkey.get(), EVP_sha256()) <= 0)
    FailCrypto("cannot sign the request");
  mrv::UniquePtr<BIO> bio(BIO_new(BIO_s_mem()));
  if (!bio || PEM_write_bio_X509_REQ(bio.get(), req.get()) != 1)
    FailCrypto("cannot write the request");
  WriteOutput(out, BioBytes(bio.get()), false, force);
  return kOk;
}

const char kSelfsignHelp[] =
    "Usage: morvane-keytool selfsign --key SEALED\n"
    "         [--password-file FILE | --password-env NAME]\n"
    "         --subject /C=AA/O=Org/CN=Name [--days N] [--serial N] [--pem]\n"
    "         --out CERT [--force]\n"
    "Writes a self-signed X.509 v3 certificate for the key in SEALED, signed\n"
    "with it (SHA-256): DER by default, PEM with --pem. CERT \"-\" is\n"
    "standard output.\n"
    "  --days N    validity from now, 1 to 36500 days (default 365)\n"
    "  --serial N  serial number, decimal or 0x-hex, positive, at most 159\n"
    "              bits (default: 64 random bits)\n"
    "Extensions: basicConstraints critical CA:TRUE, subjectKeyIdentifier,\n"
    "authorityKeyIdentifier. The subject is written as for csr.\n";

mrv::UniquePtr<BIGNUM> ParseSerial(const Args &args) {
  BIGNUM *raw = nullptr;
  if (!args.Has("--serial")) {
    raw = BN_new();
    if (!raw || BN_rand(raw, 64, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY) != 1) {
      BN_free(raw);
      FailCrypto("cannot draw a serial number");
    }
    mrv::UniquePtr<BIGNUM> bn(raw);
    if (BN_is_zero(bn.get())) BN_one(bn.get());
    return bn;
  }
  std::string s = args.Require("--serial");
  bool hex = s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X');
  std::string digits = hex ? s.substr(2) : s;
  int used =
      hex ? BN_hex2bn(&raw, digits.c_str()) : BN_dec2bn(&raw, digits.c_str());
  mrv::UniquePtr<BIGNUM> bn(raw);
  if (used <= 0 || static_cast<size_t>(used) != digits.size() ||
      BN_is_negative(bn.get()) || BN_is_zero(bn.get()) ||
      BN_num_bits(bn.get()) > 159)
    args.Usage("--serial needs a positive number of at most 159 bits, not \"" +
               s + "\"");
  return bn;
}

long ParseDays(const Args &args) {
  if (!args.Has("--days")) return 365;
  std::string s = args.Require("--days");
  char *end = nullptr;
  errno = 0;
  long days = std::strtol(s.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || s[0] == '-' || s[0] == '+' || days < 1 ||
      days > 36500)
    args.Usage("--days needs a number from 1 to 36500, not \"" + s + "\"");
  return days;
}

void AddExtension(X509 *cert, int nid, const char *value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
  Owned<X509_EXTENSION> ext(
      X509V3_EXT_conf_nid(nullptr, &ctx, nid, const_cast<char *>(value)));
  if (!ext || X509_add_ext(cert, ext.get(), -1) != 1)
    FailCrypto(std::string("cannot add the extension ") + OBJ_nid2sn(nid));
}

int CmdSelfsign(int argc, char **argv) {
  Args args("selfsign",
            With({{"--key", true},
                  {"--subject", true},
                  {"--days", true},
                  {"--serial", true},
                  {"--pem", false},
                  {"--out", true},
                  {"--force", false}},
                 kPasswordOptions),
            argc, argv, 2);
  std::string key = args.Require("--key");
  auto name = ParseSubject(args.Require("--subject"));
  std::string out = args.Require("--out");
  long days = ParseDays(args);
  auto serial_bn = ParseSerial(args);
  bool force = args.Has("--force");
  if (SameFile(key, out)) args.Usage("--out names the same file as --key");
  PasswordSource src = args.Source("");
  CheckOutput(out, force);
  auto pw = ObtainPassword(src, "Password: ");
  Unsealed u = Unseal(key, *pw);

  mrv::UniquePtr<X509> cert(X509_new());
  Owned<ASN1_INTEGER> serial(BN_to_ASN1_INTEGER(serial_bn.get(), nullptr));
  if (!cert || !serial || X509_set_version(cert.get(), X509_VERSION_3) != 1 ||
      X509_set_serialNumber(cert.get(), serial.get()) != 1 ||
      X509_set_subject_name(cert.get(), name.get()) != 1 ||
      X509_set_issuer_name(cert.get(), name.get()) != 1 ||
      X509_gmtime_adj(X509_getm_notBefore(cert.get()), 0) == nullptr ||
      X509_time_adj_ex(X509_getm_notAfter(cert.get()), static_cast<int>(days),
                       0, nullptr) == nullptr ||
      X509_set_pubkey(cert.get(), u.pkey.get()) != 1)
    FailCrypto("cannot build the certificate");
  AddExtension(cert.get(), NID_basic_constraints, "critical,CA:TRUE");
  AddExtension(cert.get(), NID_subject_key_identifier, "hash");
  AddExtension(cert.get(), NID_authority_key_identifier, "keyid:always");
  if (X509_sign(cert.get(), u.pkey.get(), EVP_sha256()) <= 0)
    FailCrypto("cannot sign the certificate");

  std::vector<unsigned char> bytes;
  if (args.Has("--pem")) {
    mrv::UniquePtr<BIO> bio(BIO_new(BIO_s_mem()));
    if (!bio || PEM_write_bio_X509(bio.get(), cert.get()) != 1)
      FailCrypto("cannot write the certificate");
    bytes = BioBytes(bio.get());
  } else {
    int n = i2d_X509(cert.get(), nullptr);
    if (n <= 0) FailCrypto("cannot encode the certificate");
    bytes.resize(static_cast<size_t>(n));
    unsigned char *p = bytes.data();
    if (i2d_X509(cert.get(), &p) != n)
      FailCrypto("cannot encode the certificate");
  }
  WriteOutput(out, bytes, false, force);
  return kOk;
}

const char kInspectHelp[] =
    "Usage: morvane-keytool inspect --key SEALED\n"
    "         [--password-file FILE | --password-env NAME]\n"
    "Tells on standard output whether SEALED decodes as an RSA private key\n"
    "under the password and, if it does, its modulus size, its public\n"
    "exponent and which library operations can use it. Exit code 0: it\n"
    "decodes; 3: it does not.\n";

int CmdInspect(int argc, char **argv) {
  Args args("inspect", With({{"--key", true}}, kPasswordOptions), argc, argv,
            2);
  std::string key = args.Require("--key");
  PasswordSource src = args.Source("");
  auto pw = ObtainPassword(src, "Password: ");
  std::printf("sealed key: %s\n", key.c_str());
  Unsealed u;
  try {
    u = Unseal(key, *pw);
  } catch (const Failure &f) {
    if (f.code == kWrongPassword) {
      std::printf("decodes: no\n");
      std::fflush(stdout);
    }
    throw;
  }
  const BIGNUM *e = nullptr;
  RSA_get0_key(u.rsa.get(), nullptr, &e, nullptr);
  mrv::UniquePtr<char> e_dec(BN_bn2dec(e));
  mrv::UniquePtr<char> e_hex(BN_bn2hex(e));
  if (!e_dec || !e_hex) FailCrypto("cannot print the exponent");
  const char *use = "sign, privateEncryptPwd, privateDecryptPwd";
  if (pw->Size() > kMaxDataPassword)
    use = "sign (the password is longer than 127 bytes)";
  std::printf(
      "length: %zu bytes\n"
      "decodes: yes\n"
      "modulus bits: %d\n"
      "public exponent: %s (0x%s)\n"
      "library operations: %s\n",
      u.sealed_len, EVP_PKEY_get_bits(u.pkey.get()), e_dec.get(), e_hex.get(),
      use);
  return kOk;
}

struct Command {
  const char *name;
  int (*run)(int, char **);
  const char *help;
  bool password_help;
};

const Command kCommands[] = {
    {"seal", CmdSeal, kSealHelp, true},
    {"genkey", CmdGenkey, kGenkeyHelp, true},
    {"reseal", CmdReseal, kResealHelp, true},
    {"pubkey", CmdPubkey, kPubkeyHelp, true},
    {"csr", CmdCsr, kCsrHelp, true},
    {"selfsign", CmdSelfsign, kSelfsignHelp, true},
    {"inspect", CmdInspect, kInspectHelp, true},
};

int Run(int argc, char **argv) {
  if (argc < 2) {
    std::fputs(kMainHelp, stderr);
    std::fputs(kExitHelp, stderr);
    return kUsage;
  }
  std::string cmd = argv[1];
  if (cmd == "--help" || cmd == "-h" || cmd == "help") {
    PrintHelp(kMainHelp, false, true);
    return kOk;
  }
  if (cmd == "--version") {
    std::printf("%s (%s)\n", kProg, MRV_VERSION);
    return kOk;
  }
  for (const Command &c : kCommands) {
    if (cmd != c.name) continue;
    if (WantsHelp(argc, argv, 2)) {
      PrintHelp(c.help, c.password_help, true);
      return kOk;
    }
    return c.run(argc, argv);
  }
  Fail(kUsage, "unknown command \"" + cmd + "\"\nTry '" + std::string(kProg) +
                   " --help'.");
}

}  // namespace

int main(int argc, char **argv) {
  if (!wiping_allocator_installed) {
    std::fprintf(stderr, "%s: cannot install OpenSSL's wiping allocator\n",
                 kProg);
    return kCrypto;
  }
  try {
    return Run(argc, argv);
  } catch (const Failure &f) {
    std::fprintf(stderr, "%s: %s\n", kProg, f.message.c_str());
    return f.code;
  } catch (const std::bad_alloc &) {
    std::fprintf(stderr, "%s: out of memory\n", kProg);
    return kCrypto;
  } catch (...) {
    std::fprintf(stderr, "%s: unexpected failure\n", kProg);
    return kCrypto;
  }
}
