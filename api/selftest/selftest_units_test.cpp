// The known-answer self-test at the first call of a process: each case runs
// in a process of its own (this binary started again), where nothing has
// called the library yet. There: the first call leaves rv, the error queue
// and the caches as it found them; threads wait for the one run; a forked
// child keeps a finished run and makes its own when it was forked during
// one; with a libcrypto that computes otherwise (testing/otherwise_shim.c,
// preloaded) every call of that family refuses with MRV_ERR_SELF_TEST and
// writes nothing; with a configuration that refuses the algorithms, those
// families are not run and their calls are as without the self-test.
//
// Compiled with the library's objects, so that the caches' counts and the
// count of runs can be read.
#include <gtest/gtest.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "cache/cert_cache.h"
#include "cache/key_cache.h"
#include "internal/ownership.h"
#include "morvane_api.h"
#include "selftest/known_answers.h"
#include "selftest/selftest.h"
#include "testing/emulator.h"

namespace {

namespace kat = mrv::selftest::answers;
using Bytes = std::vector<unsigned char>;

constexpr char kScenarioVariable[] = "MRV_SELFTEST_SCENARIO";

// ---- in the child --------------------------------------------------------

int failures = 0;

#define CHILD_EXPECT(cond)                                            \
  do {                                                                \
    if (!(cond)) {                                                    \
      std::fprintf(stderr, "%s:%d: %s\n", __FILE__, __LINE__, #cond); \
      ++failures;                                                     \
    }                                                                 \
  } while (0)

std::string Report() {
  char text[512];
  morvane_selftest_report(text, sizeof text);
  return text;
}

bool StartsWith(const std::string &s, const std::string &prefix) {
  return s.compare(0, prefix.size(), prefix) == 0;
}

template <size_t N>
const unsigned char *U(const char (&s)[N]) {
  return reinterpret_cast<const unsigned char *>(s);
}
template <size_t N>
int L(const char (&)[N]) {
  return static_cast<int>(N - 1);
}
template <size_t N>
int L(const unsigned char (&)[N]) {
  return static_cast<int>(N);
}

// A key and certificate of the caller's own, made with OpenSSL.
struct UserPki {
  Bytes sealed;
  Bytes cert;
  static constexpr const char *kPassword = "user password";
};

UserPki MakeUserPki() {
  UserPki pki;
  mrv::UniquePtr<EVP_PKEY> pkey(EVP_RSA_gen(1024));
  mrv::UniquePtr<RSA> rsa(EVP_PKEY_get1_RSA(pkey.get()));
  unsigned char *der = nullptr;
  const int n = i2d_RSAPrivateKey(rsa.get(), &der);
  pki.sealed.resize(static_cast<size_t>(n));
  CEA_encrypt(der, pki.sealed.data(), pki.sealed.size(),
              reinterpret_cast<const unsigned char *>(UserPki::kPassword),
              static_cast<int>(std::strlen(UserPki::kPassword)));
  OPENSSL_clear_free(der, static_cast<size_t>(n));
  mrv::UniquePtr<X509> x(X509_new());
  ASN1_INTEGER_set(X509_get_serialNumber(x.get()), 7);
  X509_gmtime_adj(X509_getm_notBefore(x.get()), 0);
  X509_gmtime_adj(X509_getm_notAfter(x.get()), 3600);
  X509_set_pubkey(x.get(), pkey.get());
  X509_NAME *name = X509_get_subject_name(x.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char *>("user"),
                             -1, -1, 0);
  X509_set_issuer_name(x.get(), name);
  X509_sign(x.get(), pkey.get(), EVP_sha256());
  unsigned char *c = nullptr;
  const int cn = i2d_X509(x.get(), &c);
  pki.cert.assign(c, c + cn);
  OPENSSL_free(c);
  ERR_clear_error();
  return pki;
}

// The first call of the process, with a host error and mark queued, rv set,
// both caches and the diagnostic log on: afterwards rv is the call's, the
// host's entries and mark are as they were, the caches hold only what the
// caller's own calls kept, and nothing was logged; a run on demand changes
// none of it.
void FirstCallLeavesTheCallersStateAlone() {
  const UserPki pki = MakeUserPki();
  CHILD_EXPECT(Report() == "not yet run");
  CHILD_EXPECT(mrv::selftest::FinishedRuns() == 0);
  morvane_cache_config(8, 8, 300);
  // The diagnostic log on, into a file that nothing must create.
  char log_name[] = "/tmp/morvane-selftest-log-XXXXXX";
  const int fd = mkstemp(log_name);
  CHILD_EXPECT(fd >= 0);
  close(fd);
  unlink(log_name);
  __pMorvaneFileLogName__ = log_name;
  __morvaneFileLogopen__ = 1;
  ERR_raise(ERR_LIB_USER, 77);
  ERR_set_mark();
  ERR_raise(ERR_LIB_USER, 78);
  const unsigned long newest = ERR_peek_last_error();
  rv = 0x5EED;
  unsigned char out[4096];
  int outlen = 0;
  CHILD_EXPECT(getCertID(pki.cert.data(), static_cast<int>(pki.cert.size()),
                         out, &outlen) == 0);
  CHILD_EXPECT(std::string(reinterpret_cast<char *>(out),
                           static_cast<size_t>(outlen)) == "user");
  CHILD_EXPECT(StartsWith(Report(), "passed (5 families, "));
  CHILD_EXPECT(mrv::selftest::FinishedRuns() == 1);
  CHILD_EXPECT(access(log_name, F_OK) != 0);
  // getCertID stores no step result of its own, and the run stored none.
  CHILD_EXPECT(rv == 0x5EED);
  CHILD_EXPECT(mrv::CertificateCacheSize() == 1);
  CHILD_EXPECT(sign(U("data"), 4, pki.sealed.data(),
                    static_cast<int>(pki.sealed.size()), UserPki::kPassword,
                    out, &outlen) == 0);
  CHILD_EXPECT(mrv::KeyCacheSize() == 1);
  const int rv_before = rv;
  CHILD_EXPECT(morvane_selftest() == 0);
  CHILD_EXPECT(mrv::selftest::FinishedRuns() == 2);
  CHILD_EXPECT(rv == rv_before);
  CHILD_EXPECT(mrv::CertificateCacheSize() == 1);
  CHILD_EXPECT(mrv::KeyCacheSize() == 1);
  mrv::UniquePtr<X509> kept;
  CHILD_EXPECT(mrv::FindCertificate(pki.cert.data(),
                                    static_cast<int>(pki.cert.size()), &kept));
  mrv::UniquePtr<X509> test_cert;
  CHILD_EXPECT(!mrv::FindCertificate(kat::kCertificate, L(kat::kCertificate),
                                     &test_cert));
  // The host's two entries, the mark between them.
  CHILD_EXPECT(ERR_peek_last_error() == newest);
  CHILD_EXPECT(ERR_pop_to_mark() == 1);
  CHILD_EXPECT(ERR_GET_REASON(ERR_peek_last_error()) == 77);
  ERR_get_error();
  CHILD_EXPECT(ERR_peek_error() == 0);
}

// Eight threads make their first calls together: one run, every result as
// without it.
void ThreadsWaitForTheOneRun() {
  std::atomic<int> ready{0};
  std::atomic<int> good{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&] {
      ++ready;
      while (ready.load() < 8) {
      }
      unsigned char out[64];
      int outlen = 0;
      if (base64enc(kat::kBase64Bytes, L(kat::kBase64Bytes), out, &outlen) ==
              0 &&
          std::string(reinterpret_cast<char *>(out),
                      static_cast<size_t>(outlen)) == kat::kBase64Text) {
        ++good;
      }
    });
  }
  for (std::thread &t : threads) t.join();
  CHILD_EXPECT(good.load() == 8);
  CHILD_EXPECT(mrv::selftest::FinishedRuns() == 1);
}

bool ChildPasses(const std::function<void()> &body) {
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    failures = 0;
    body();
    std::fflush(nullptr);
    _exit(failures == 0 ? 0 : 1);
  }
  int status = 0;
  return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
         WEXITSTATUS(status) == 0;
}

// A child forked after the run keeps its verdicts and runs no other.
void ForkedChildKeepsAFinishedRun() {
  CHILD_EXPECT(morvane_selftest() == 0);
  CHILD_EXPECT(ChildPasses([] {
    unsigned char out[64];
    int outlen = 0;
    CHILD_EXPECT(base64enc(U("x"), 1, out, &outlen) == 0);
    CHILD_EXPECT(mrv::selftest::FinishedRuns() == 1);
    CHILD_EXPECT(StartsWith(Report(), "passed (5 families, "));
  }));
}

std::atomic<bool> run_started{false};
std::atomic<bool> released{false};
pid_t parent_pid = 0;

// Holds the parent's first run at its start until the test releases it.
void HoldTheParentsRun() {
  if (getpid() != parent_pid) return;
  run_started = true;
  while (!released.load()) std::this_thread::yield();
}

// A child forked while the first run was under way in another thread makes
// its own run at its first call; the parent's waiting caller gets its
// result once the run it waited for has finished.
void ForkDuringTheRunRunsAgainInTheChild() {
  parent_pid = getpid();
  mrv::selftest::run_starting_for_tests = HoldTheParentsRun;
  bool first_ok = false;
  std::thread first([&] {
    unsigned char out[64];
    int outlen = 0;
    first_ok = base64enc(U("x"), 1, out, &outlen) == 0;
  });
  while (!run_started.load()) std::this_thread::yield();
  bool waiter_after_release = false;
  std::thread waiter([&] {
    unsigned char out[64];
    int outlen = 0;
    const int r = desEncrypt(U("x"), 1, kat::kDesKey, 24, out, &outlen);
    waiter_after_release = r == 0 && released.load();
  });
  CHILD_EXPECT(ChildPasses([] {
    CHILD_EXPECT(Report() == "not yet run");
    unsigned char out[64];
    int outlen = 0;
    CHILD_EXPECT(base64enc(U("x"), 1, out, &outlen) == 0);
    CHILD_EXPECT(mrv::selftest::FinishedRuns() == 1);
    CHILD_EXPECT(StartsWith(Report(), "passed (5 families, "));
  }));
  released = true;
  first.join();
  waiter.join();
  CHILD_EXPECT(first_ok);
  CHILD_EXPECT(waiter_after_release);
  CHILD_EXPECT(mrv::selftest::FinishedRuns() == 1);
}

// Output areas that a refused call must leave as they are.
struct Area {
  unsigned char buf[4096];
  int len = -77;
  Area() { std::memset(buf, 0xA5, sizeof buf); }
  bool Untouched() const {
    for (unsigned char c : buf) {
      if (c != 0xA5) return false;
    }
    return len == -77;
  }
};

using Call = std::function<int(Area &)>;

// Every call of each family, on the known answers' inputs.
std::map<std::string, std::vector<Call>> CallsByFamily() {
  const Call sign_call = [](Area &a) {
    return sign(U(kat::kSignedMessage), L(kat::kSignedMessage), kat::kSealedKey,
                L(kat::kSealedKey), kat::kPassword, a.buf, &a.len);
  };
  const Call verify_call = [](Area &) {
    return verifySign(U(kat::kSignedMessage), L(kat::kSignedMessage),
                      kat::kCertificate, L(kat::kCertificate), kat::kSignature,
                      L(kat::kSignature));
  };
  return {
      {"sha1", {sign_call, verify_call}},
      {"des",
       {[](Area &a) {
          return desEncrypt(U(kat::kDesPlaintext), L(kat::kDesPlaintext),
                            kat::kDesKey, 24, a.buf, &a.len);
        },
        [](Area &a) {
          return desDecrypt(kat::kDesCiphertext, L(kat::kDesCiphertext),
                            kat::kDesKey, 24, a.buf, &a.len);
        }}},
      {"base64",
       {[](Area &a) {
          return base64enc(kat::kBase64Bytes, L(kat::kBase64Bytes), a.buf,
                           &a.len);
        },
        [](Area &a) {
          return base64dec(kat::kBase64Text, L(kat::kBase64Text), a.buf,
                           &a.len);
        }}},
      {"rsa",
       {[](Area &a) {
          char password[] = "password";
          char *p = password;
          int privlen = -77;
          unsigned char priv[1100];
          return genRSAKeyPwd(512, nullptr, a.buf, &a.len, priv, &privlen, &p);
        },
        sign_call,
        [](Area &a) {
          return privateEncryptPwd(U(kat::kPrivateEncryptPlaintext),
                                   L(kat::kPrivateEncryptPlaintext),
                                   kat::kSealedKey, L(kat::kSealedKey),
                                   kat::kPassword, a.buf, &a.len);
        },
        [](Area &a) {
          return privateDecryptPwd(kat::kPublicEncryption,
                                   L(kat::kPublicEncryption), kat::kSealedKey,
                                   L(kat::kSealedKey), kat::kPassword, a.buf,
                                   &a.len);
        }}},
      {"cert",
       {verify_call,
        [](Area &a) {
          return getCertID(kat::kCertificate, L(kat::kCertificate), a.buf,
                           &a.len);
        },
        [](Area &a) {
          return morvane_certid(kat::kCertificate, L(kat::kCertificate), a.buf,
                                sizeof a.buf, &a.len);
        },
        [](Area &a) {
          return getPublicKey(kat::kCertificate, L(kat::kCertificate), a.buf,
                              &a.len);
        },
        [](Area &a) {
          return publicEncryptCert(
              U(kat::kPublicEncryptPlaintext), L(kat::kPublicEncryptPlaintext),
              kat::kCertificate, L(kat::kCertificate), a.buf, &a.len);
        },
        [](Area &a) {
          return morvane_public_encrypt_cert(
              U(kat::kPublicEncryptPlaintext), L(kat::kPublicEncryptPlaintext),
              kat::kCertificate, L(kat::kCertificate), a.buf, sizeof a.buf,
              &a.len);
        },
        [](Area &a) {
          return publicDecryptCert(
              kat::kPrivateEncryption, L(kat::kPrivateEncryption),
              kat::kCertificate, L(kat::kCertificate), a.buf, &a.len);
        }}},
  };
}

const std::map<std::string, std::string> kFamilyName = {
    {"sha1", "SHA-1"}, {"des", "Triple-DES"},   {"base64", "Base64"},
    {"rsa", "RSA"},    {"cert", "certificate"},
};

// Run with the shim preloaded: every call of the family the shim alters
// refuses, writes nothing and leaves rv; another family's calls succeed.
void FamilyComputedOtherwiseRefuses() {
  const char *family = std::getenv("MRV_OTHERWISE");
  CHILD_EXPECT(family != nullptr);
  if (family == nullptr) return;
  auto calls = CallsByFamily();
  for (const Call &call : calls[family]) {
    Area area;
    rv = 0x5EED;
    CHILD_EXPECT(call(area) == MRV_ERR_SELF_TEST);
    CHILD_EXPECT(area.Untouched());
    CHILD_EXPECT(rv == 0x5EED);
  }
  const std::string name = kFamilyName.at(family);
  CHILD_EXPECT(StartsWith(Report(), "failed: " + name + ": "));
  CHILD_EXPECT(StartsWith(morvane_error_string(MRV_ERR_SELF_TEST),
                          "self-test failed: " + name + ": "));
  CHILD_EXPECT(morvane_selftest() == MRV_ERR_SELF_TEST);
  // A family the shim leaves alone still answers.
  const std::string other = std::string(family) == "base64" ? "des" : "base64";
  Area area;
  CHILD_EXPECT(calls[other][0](area) == 0);
  // SHA-1 computed otherwise spares the RSA calls that do not hash.
  if (std::string(family) == "sha1") {
    Area a;
    CHILD_EXPECT(calls["rsa"][2](a) == 0);
  }
}

// Run with a configuration under which every fetch fails: SHA-1,
// Triple-DES, the test key's operations and the certificate are not run,
// and the calls give what they give without the self-test.
void RefusedAlgorithmsAreNotRun() {
  Area area;
  CHILD_EXPECT(base64enc(kat::kBase64Bytes, L(kat::kBase64Bytes), area.buf,
                         &area.len) == 0);
  CHILD_EXPECT(Report().find("; not run: SHA-1, Triple-DES") !=
               std::string::npos);
  CHILD_EXPECT(StartsWith(Report(), "passed (1 family, "));
  Area des;
  const int r = desEncrypt(U(kat::kDesPlaintext), L(kat::kDesPlaintext),
                           kat::kDesKey, 24, des.buf, &des.len);
  CHILD_EXPECT(r != 0 && r != MRV_ERR_SELF_TEST);
  CHILD_EXPECT(morvane_selftest() == 0);
}

const std::map<std::string, void (*)()> kScenarios = {
    {"first-call", FirstCallLeavesTheCallersStateAlone},
    {"threads", ThreadsWaitForTheOneRun},
    {"fork-after", ForkedChildKeepsAFinishedRun},
    {"fork-during", ForkDuringTheRunRunsAgainInTheChild},
    {"otherwise", FamilyComputedOtherwiseRefuses},
    {"refused", RefusedAlgorithmsAreNotRun},
};

// ---- in the test ---------------------------------------------------------

// Runs the scenario in this binary started again, with `env` added; its
// exit status, its complaints in *err.
int RunScenario(const std::string &name, const std::vector<std::string> &env,
                std::string *err) {
  int pipefd[2];
  if (pipe(pipefd) != 0) return -1;
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(pipefd[1], 2);
    close(pipefd[0]);
    close(pipefd[1]);
    setenv(kScenarioVariable, name.c_str(), 1);
    for (const std::string &e : env) putenv(strdup(e.c_str()));
    char self[] = "/proc/self/exe";
    char *const argv[] = {self, nullptr};
    mrv::test::ExecProgram(self, argv);
    _exit(127);
  }
  close(pipefd[1]);
  char buf[512];
  ssize_t n;
  while ((n = read(pipefd[0], buf, sizeof buf)) > 0) {
    err->append(buf, static_cast<size_t>(n));
  }
  close(pipefd[0]);
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void ExpectPasses(const std::string &name,
                  const std::vector<std::string> &env = {}) {
  std::string err;
  EXPECT_EQ(0, RunScenario(name, env, &err)) << err;
}

TEST(SelfTestFirstCall, LeavesTheCallersStateAlone) {
  ExpectPasses("first-call");
}

TEST(SelfTestFirstCall, ThreadsWaitForTheOneRun) { ExpectPasses("threads"); }

TEST(SelfTestFirstCall, ForkedChildKeepsAFinishedRun) {
  ExpectPasses("fork-after");
}

TEST(SelfTestFirstCall, ForkDuringTheRunRunsAgainInTheChild) {
  ExpectPasses("fork-during");
}

constexpr bool Sanitized() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(memory_sanitizer)
  return true;
#else
  return false;
#endif
#else
  return false;
#endif
}

class ComputedOtherwise : public testing::TestWithParam<const char *> {};

TEST_P(ComputedOtherwise, EveryCallOfTheFamilyRefuses) {
  if (Sanitized()) {
    GTEST_SKIP() << "a preloaded library comes before the sanitizer's runtime";
  }
  ExpectPasses("otherwise", {std::string("LD_PRELOAD=") + MRV_OTHERWISE_SHIM,
                             std::string("MRV_OTHERWISE=") + GetParam()});
}

INSTANTIATE_TEST_SUITE_P(Families, ComputedOtherwise,
                         testing::Values("sha1", "des", "base64", "rsa",
                                         "cert"));

TEST(SelfTestFirstCall, AlgorithmsTheConfigurationRefusesAreNotRun) {
  ExpectPasses("refused",
               {std::string("OPENSSL_CONF=") + MRV_HOSTILE_FIPS_CNF});
}

}  // namespace

int main(int argc, char **argv) {
  if (const char *name = std::getenv(kScenarioVariable)) {
    const auto scenario = kScenarios.find(name);
    if (scenario == kScenarios.end()) return 2;
    scenario->second();
    std::fflush(nullptr);
    return failures == 0 ? 0 : 1;
  }
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
