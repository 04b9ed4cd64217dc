// The known-answer self-test: the families' runs, the verdicts, the gate
// every operation passes first, morvane_selftest and its report.
#include "selftest/selftest.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <string>

#include "base64/base64.h"
#include "cache/fork_guard.h"
#include "cache/key_cache.h"
#include "des/des.h"
#include "frame/frame.h"
#include "internal/ownership.h"
#include "morvane_api.h"
#include "rsa/rsa_steps.h"
#include "rsa/sealed_key.h"
#include "selftest/known_answers.h"
#include "x509/certificate.h"

namespace mrv {
namespace selftest {
namespace {

namespace kat = answers;

// Every answer: its name, its family's index, what a difference means.
#define MRV_SELFTEST_ANSWERS(ANSWER)                                        \
  ANSWER(kSha1Short, 0, "SHA-1: the digest of \"abc\" differed")            \
  ANSWER(kSha1Long, 0, "SHA-1: the digest of the 56-byte message differed") \
  ANSWER(kDesEncrypt, 1, "Triple-DES: desEncrypt's ciphertext differed")    \
  ANSWER(kDesDecrypt, 1, "Triple-DES: desDecrypt's plaintext differed")     \
  ANSWER(kBase64Encode, 2, "Base64: base64enc's text differed")             \
  ANSWER(kBase64Decode, 2, "Base64: base64dec's bytes differed")            \
  ANSWER(kUnseal, 3, "RSA: the sealed test key did not unseal to its key")  \
  ANSWER(kSign, 3, "RSA: sign's signature differed")                        \
  ANSWER(kPrivateEncrypt, 3, "RSA: privateEncryptPwd's block differed")     \
  ANSWER(kPrivateDecrypt, 3, "RSA: privateDecryptPwd's plaintext differed") \
  ANSWER(kBadPadding, 3,                                                    \
         "RSA: privateDecryptPwd decrypted a block with bad padding")       \
  ANSWER(kCertId, 4, "certificate: getCertID's text differed")              \
  ANSWER(kPublicKey, 4, "certificate: getPublicKey's key differed")         \
  ANSWER(kVerify, 4, "certificate: verifySign refused the known signature") \
  ANSWER(kPublicDecrypt, 4,                                                 \
         "certificate: publicDecryptCert's plaintext differed")             \
  ANSWER(kPublicEncrypt, 4,                                                 \
         "certificate: publicEncryptCert's blocks did not decrypt back")

#define MRV_ANSWER_ID(id, family, text) id,
enum Answer : int { MRV_SELFTEST_ANSWERS(MRV_ANSWER_ID) kAnswerCount };
#undef MRV_ANSWER_ID

#define MRV_ANSWER_TEXT(id, family, text) text,
constexpr const char *kAnswerText[] = {MRV_SELFTEST_ANSWERS(MRV_ANSWER_TEXT)};
#undef MRV_ANSWER_TEXT

#define MRV_REFUSAL_TEXT(id, family, text) "self-test failed: " text,
constexpr const char *kRefusalText[] = {MRV_SELFTEST_ANSWERS(MRV_REFUSAL_TEXT)};
#undef MRV_REFUSAL_TEXT

constexpr const char *kFamilyName[kFamilyCount] = {
    "SHA-1", "Triple-DES", "Base64", "RSA", "certificate"};

enum class Outcome { kMatch, kDiffered, kRefused };

// A family's verdict.
enum Verdict : unsigned char { kPassed, kDiffered, kNotRun };

// Whether the RSA step that just failed rejected the block it computed (its
// padding check): the newest entry of the queue is a reason of the RSA
// library's own, not one of the reasons every library shares (out of
// memory, an internal error) nor a system error. The self-test's entries
// are all removed when it ends.
bool BlockRejected() {
  const unsigned long e = ERR_peek_last_error();
  return e != 0 && !ERR_SYSTEM_ERROR(e) && ERR_GET_LIB(e) == ERR_LIB_RSA &&
         (ERR_GET_RFLAGS(e) & ERR_RFLAG_COMMON) == 0;
}

// What one family's run found.
class Tally {
 public:
  // A step's result code and whether its output was the known one. A code
  // that only different bytes give (unsealed bytes that are no consistent
  // key, a signature that does not match, text that is no Base64, an RSA
  // block whose padding check failed) counts as a difference; any other
  // failure (out of memory, an algorithm libcrypto does not offer) is
  // libcrypto refusing the step.
  void Check(Answer answer, int code, bool output_matches) {
    switch (code) {
      case MRV_OK:
        Record(answer, output_matches ? Outcome::kMatch : Outcome::kDiffered);
        break;
      case MRV_ERR_PRIVKEY_DECODE:
      case MRV_ERR_UNSEAL:
      case MRV_ERR_BAD_SIGNATURE:
      case MRV_ERR_BASE64_DECODE:
        Record(answer, Outcome::kDiffered);
        break;
      case MRV_ERR_PUBLIC_DECRYPT:
      case MRV_ERR_PRIVATE_DECRYPT:
        Record(answer,
               BlockRejected() ? Outcome::kDiffered : Outcome::kRefused);
        break;
      default:
        Record(answer, Outcome::kRefused);
        break;
    }
  }

  void Record(Answer answer, Outcome outcome) {
    if (outcome == Outcome::kDiffered && !differed_) {
      differed_ = true;
      first_ = answer;
    }
    if (outcome == Outcome::kRefused) refused_ = true;
  }

  Verdict verdict() const {
    if (differed_) return kDiffered;
    return refused_ ? kNotRun : kPassed;
  }
  Answer first_difference() const { return first_; }

 private:
  bool differed_ = false;
  bool refused_ = false;
  Answer first_ = kAnswerCount;
};

bool Same(const unsigned char *out, int outlen, const void *expected,
          size_t size) {
  return outlen >= 0 && static_cast<size_t>(outlen) == size &&
         std::memcmp(out, expected, size) == 0;
}

template <size_t N>
int Length(const char (&)[N]) {
  return static_cast<int>(N - 1);
}

template <size_t N>
const unsigned char *Bytes(const char (&text)[N]) {
  return reinterpret_cast<const unsigned char *>(text);
}

// The largest output of any answer, with room to spare: an output longer
// than its known answer is a difference, never an overrun.
constexpr size_t kOutArea = 512;

void RunSha1(Tally &t) {
  Frame f(RvStore::kLeave);
  f.Setup();
  unsigned char digest[EVP_MAX_MD_SIZE] = {};
  {
    const int code = Sha1Digest(f, Bytes(kat::kSha1ShortMessage),
                                Length(kat::kSha1ShortMessage), digest);
    t.Check(kSha1Short, code,
            Same(digest, kSha1Length, kat::kSha1ShortDigest,
                 sizeof kat::kSha1ShortDigest));
  }
  std::memset(digest, 0, sizeof digest);
  {
    const int code = Sha1Digest(f, Bytes(kat::kSha1LongMessage),
                                Length(kat::kSha1LongMessage), digest);
    t.Check(kSha1Long, code,
            Same(digest, kSha1Length, kat::kSha1LongDigest,
                 sizeof kat::kSha1LongDigest));
  }
}

void RunTripleDes(Tally &t) {
  unsigned char out[kOutArea] = {};
  int outlen = 0;
  {
    const int code = TripleDes(true, RvStore::kLeave, Bytes(kat::kDesPlaintext),
                               Length(kat::kDesPlaintext), kat::kDesKey,
                               sizeof kat::kDesKey, out, &outlen);
    t.Check(kDesEncrypt, code,
            Same(out, outlen, kat::kDesCiphertext, sizeof kat::kDesCiphertext));
  }
  std::memset(out, 0, sizeof out);
  outlen = 0;
  {
    const int code = TripleDes(false, RvStore::kLeave, kat::kDesCiphertext,
                               sizeof kat::kDesCiphertext, kat::kDesKey,
                               sizeof kat::kDesKey, out, &outlen);
    t.Check(kDesDecrypt, code,
            Same(out, outlen, kat::kDesPlaintext, Length(kat::kDesPlaintext)));
  }
}

void RunBase64(Tally &t) {
  unsigned char out[kOutArea] = {};
  int outlen = 0;
  {
    const int code = Base64Encode(RvStore::kLeave, kat::kBase64Bytes,
                                  sizeof kat::kBase64Bytes, out, &outlen);
    t.Check(kBase64Encode, code,
            Same(out, outlen, kat::kBase64Text, Length(kat::kBase64Text)));
  }
  std::memset(out, 0, sizeof out);
  outlen = 0;
  {
    const int code = Base64Decode(RvStore::kLeave, kat::kBase64Text,
                                  Length(kat::kBase64Text), out, &outlen);
    t.Check(kBase64Decode, code,
            Same(out, outlen, kat::kBase64Bytes, sizeof kat::kBase64Bytes));
  }
}

// The test key unsealed, for the certificate family's round trip too.
void RunRsa(Tally &t, bool sha1_passed, UniquePtr<RSA> &rsa) {
  Frame f(RvStore::kLeave);
  KeyCacheLookup uncached(nullptr, 0, nullptr);  // the caches never see it
  SecureBuffer area(kKeyArea);
  const int unsealed =
      UnsealKey(f, uncached, kat::kSealedKey, sizeof kat::kSealedKey,
                kat::kPassword, area, MRV_ERR_PRIVKEY_DECODE, rsa);
  if (unsealed != 0) {
    rsa.reset();
    t.Check(kUnseal, unsealed, false);
    return;
  }
  unsigned char out[kOutArea] = {};
  int outlen = 0;
  // sign also hashes: with SHA-1 refused or different, its calls are
  // SHA-1's to refuse, and its answer says nothing of RSA.
  if (sha1_passed) {
    {
      const int code =
          SignWithKey(f, Bytes(kat::kSignedMessage),
                      Length(kat::kSignedMessage), rsa.get(), out, &outlen);
      t.Check(kSign, code,
              Same(out, outlen, kat::kSignature, sizeof kat::kSignature));
    }
  }
  std::memset(out, 0, sizeof out);
  outlen = 0;
  {
    const int code = EncryptWithPrivateKey(
        f, Bytes(kat::kPrivateEncryptPlaintext),
        Length(kat::kPrivateEncryptPlaintext), rsa.get(), out, &outlen);
    t.Check(kPrivateEncrypt, code,
            Same(out, outlen, kat::kPrivateEncryption,
                 sizeof kat::kPrivateEncryption));
  }
  // One call over two blocks: the known one, then the one with bad padding.
  // The call fails at the second and hands out the first's plaintext.
  unsigned char blocks[sizeof kat::kPublicEncryption + sizeof kat::kBadPadding];
  std::memcpy(blocks, kat::kPublicEncryption, sizeof kat::kPublicEncryption);
  std::memcpy(blocks + sizeof kat::kPublicEncryption, kat::kBadPadding,
              sizeof kat::kBadPadding);
  std::memset(out, 0, sizeof out);
  outlen = 0;
  const int decrypted = DecryptWithPrivateKey(
      f, blocks, static_cast<int>(sizeof blocks), rsa.get(), out, &outlen);
  const bool plaintext = std::memcmp(out, kat::kPublicEncryptPlaintext,
                                     Length(kat::kPublicEncryptPlaintext)) == 0;
  if (decrypted == MRV_OK) {
    t.Record(kBadPadding, Outcome::kDiffered);
  } else if (decrypted == MRV_ERR_PRIVATE_DECRYPT && outlen == 0) {
    // The first block failed: what a refusal and a difference both give.
    t.Check(kPrivateDecrypt, decrypted, false);
  } else {
    t.Check(kPrivateDecrypt,
            decrypted == MRV_ERR_PRIVATE_DECRYPT ? MRV_OK : decrypted,
            outlen == Length(kat::kPublicEncryptPlaintext) && plaintext);
  }
}

void RunCertificate(Tally &t, bool sha1_passed, RSA *private_key) {
  Frame f(RvStore::kLeave);
  f.Setup();
  UniquePtr<X509> x509;
  UniquePtr<RSA> rsa;
  if (const int code = DecodeCertificateKey(
          f, kat::kCertificate, sizeof kat::kCertificate, x509, rsa)) {
    // A certificate that does not decode: libcrypto refused it.
    t.Record(kCertId, Outcome::kRefused);
    (void)code;
    return;
  }
  std::string collected;
  int length = 0;
  const int rendered = RenderCertIdOf(f, x509.get(), collected, &length);
  t.Check(kCertId, rendered,
          length >= 0 && static_cast<size_t>(length) <= collected.size() &&
              Same(reinterpret_cast<const unsigned char *>(collected.data()),
                   length, kat::kCertId, Length(kat::kCertId)));
  unsigned char out[kOutArea] = {};
  int outlen = 0;
  {
    const int code = PublicKeyDer(f, rsa.get(), out, &outlen);
    t.Check(kPublicKey, code,
            Same(out, outlen, kat::kPublicKey, sizeof kat::kPublicKey));
  }
  if (sha1_passed) {
    {
      const int code = VerifyWithKey(f, Bytes(kat::kSignedMessage),
                                     Length(kat::kSignedMessage), rsa.get(),
                                     kat::kSignature, sizeof kat::kSignature);
      t.Check(kVerify, code, true);
    }
  }
  std::memset(out, 0, sizeof out);
  outlen = 0;
  {
    const int code = DecryptWithPublicKey(f, kat::kPrivateEncryption,
                                          sizeof kat::kPrivateEncryption,
                                          rsa.get(), out, &outlen);
    t.Check(kPublicDecrypt, code,
            Same(out, outlen, kat::kPrivateEncryptPlaintext,
                 Length(kat::kPrivateEncryptPlaintext)));
  }
  // Randomized: a round trip through the test key, when RSA has its key.
  std::memset(out, 0, sizeof out);
  outlen = 0;
  const int encrypted = EncryptWithPublicKey(
      f, Bytes(kat::kPublicEncryptPlaintext),
      Length(kat::kPublicEncryptPlaintext), rsa.get(), out, &outlen);
  if (encrypted != MRV_OK || private_key == nullptr) {
    t.Check(kPublicEncrypt, encrypted, true);
    return;
  }
  unsigned char back[kOutArea] = {};
  int backlen = 0;
  const int decrypted =
      DecryptWithPrivateKey(f, out, outlen, private_key, back, &backlen);
  t.Check(kPublicEncrypt, decrypted == MRV_OK ? MRV_OK : MRV_ERR_PUBLIC_DECRYPT,
          outlen == static_cast<int>(sizeof kat::kPublicEncryption) &&
              Same(back, backlen, kat::kPublicEncryptPlaintext,
                   Length(kat::kPublicEncryptPlaintext)));
}

struct Report {
  Verdict verdict[kFamilyCount];
  Answer difference[kFamilyCount];
  double ms;
};

// Every family in turn; the caller's rv, error queue and caches untouched.
Report RunAll() {
  const auto start = std::chrono::steady_clock::now();
  Report report{};
  // An outer frame of its own: its success path removes whatever the
  // answers queued, and leaves the host's entries and marks as they were.
  Frame outer(RvStore::kLeave);
  Tally tally[kFamilyCount];
  try {
    RunSha1(tally[0]);
    RunTripleDes(tally[1]);
    RunBase64(tally[2]);
    const bool sha1_passed = tally[0].verdict() == kPassed;
    UniquePtr<RSA> rsa;
    RunRsa(tally[3], sha1_passed, rsa);
    RunCertificate(tally[4], sha1_passed,
                   tally[3].verdict() == kPassed ? rsa.get() : nullptr);
  } catch (...) {
    // Out of memory: what is not known is not run.
    for (Tally &t : tally) t.Record(kAnswerCount, Outcome::kRefused);
  }
  outer.Done();
  for (int i = 0; i < kFamilyCount; ++i) {
    report.verdict[i] = tally[i].verdict();
    report.difference[i] = tally[i].first_difference();
  }
  report.ms = std::chrono::duration<double, std::milli>(
                  std::chrono::steady_clock::now() - start)
                  .count();
  return report;
}

// The process's self-test state. `mu` guards the phase and the report; the
// verdicts every call reads are atomics.
enum class Phase { kNone, kRunning, kFinished };

struct State {
  std::mutex mu;
  // Made anew in a forked child (see InChild), never destroyed.
  alignas(std::condition_variable) unsigned char cv_area[sizeof(
      std::condition_variable)];
  Phase phase = Phase::kNone;
  bool have_report = false;
  Report report{};
  std::atomic<bool> finished{false};
  std::atomic<unsigned> differed{0};
  std::atomic<int> refusal{kAnswerCount};
  unsigned long runs = 0;  // finished, guarded by mu

  State() { new (cv_area) std::condition_variable; }
  std::condition_variable &cv() {
    return *std::launder(reinterpret_cast<std::condition_variable *>(cv_area));
  }
};

State &TheState() {
  static State state;
  return state;
}

// With `mu` held in the child: the thread of a run under way is not there,
// and no thread waits.
void InChild() {
  State &s = TheState();
  new (s.cv_area) std::condition_variable;
  if (s.phase == Phase::kRunning) {
    s.phase = s.have_report ? Phase::kFinished : Phase::kNone;
  }
}

std::once_flag fork_guard;

// Runs the self-test now, once any run under way has finished; with
// `only_first`, does nothing when a run finished before.
void Run(bool only_first) {
  std::call_once(fork_guard, [] { HoldAcrossFork(&TheState().mu, InChild); });
  State &s = TheState();
  std::unique_lock<std::mutex> lock(s.mu);
  while (s.phase == Phase::kRunning) s.cv().wait(lock);
  if (only_first && s.phase == Phase::kFinished) return;
  s.phase = Phase::kRunning;
  lock.unlock();
  if (run_starting_for_tests != nullptr) run_starting_for_tests();
  const Report report = RunAll();
  lock.lock();
  unsigned differed = 0;
  int refusal = kAnswerCount;
  for (int i = 0; i < kFamilyCount; ++i) {
    if (report.verdict[i] != kDiffered) continue;
    differed |= 1u << i;
    if (refusal == kAnswerCount) refusal = report.difference[i];
  }
  s.report = report;
  s.have_report = true;
  ++s.runs;
  s.refusal.store(refusal, std::memory_order_relaxed);
  s.differed.store(differed, std::memory_order_relaxed);
  s.finished.store(true, std::memory_order_release);
  s.phase = Phase::kFinished;
  lock.unlock();
  s.cv().notify_all();
}

}  // namespace

void (*run_starting_for_tests)() = nullptr;

unsigned long FinishedRuns() noexcept {
  State &s = TheState();
  std::lock_guard<std::mutex> lock(s.mu);
  return s.runs;
}

int Gate(unsigned families) noexcept {
  State &s = TheState();
  if (!s.finished.load(std::memory_order_acquire)) {
    try {
      Run(true);
    } catch (...) {
      return 0;
    }
  }
  return (s.differed.load(std::memory_order_relaxed) & families) != 0
             ? MRV_ERR_SELF_TEST
             : 0;
}

const char *RefusalText() noexcept {
  const int answer = TheState().refusal.load(std::memory_order_relaxed);
  if (answer >= 0 && answer < kAnswerCount) return kRefusalText[answer];
  return "self-test failed: a known answer differed";
}

}  // namespace selftest
}  // namespace mrv

extern "C" {

MRV_API int morvane_selftest(void) {
  try {
    mrv::selftest::Run(false);
  } catch (...) {
    return MRV_ERR_ALLOC;
  }
  return mrv::selftest::TheState().differed.load(std::memory_order_relaxed) != 0
             ? MRV_ERR_SELF_TEST
             : MRV_OK;
}

MRV_API size_t morvane_selftest_report(char *text, size_t size) {
  using namespace mrv::selftest;
  std::string line;
  try {
    State &s = TheState();
    std::lock_guard<std::mutex> lock(s.mu);
    if (!s.have_report) {
      line = "not yet run";
    } else {
      const Report &r = s.report;
      int passed = 0;
      std::string failed;
      std::string not_run;
      for (int i = 0; i < kFamilyCount; ++i) {
        if (r.verdict[i] == kPassed) {
          ++passed;
        } else if (r.verdict[i] == kDiffered) {
          failed += failed.empty() ? "failed: " : "; ";
          failed += r.difference[i] < kAnswerCount
                        ? kAnswerText[r.difference[i]]
                        : kFamilyName[i];
        } else {
          not_run += not_run.empty() ? "not run: " : ", ";
          not_run += kFamilyName[i];
        }
      }
      char summary[64];
      std::snprintf(summary, sizeof summary, "passed (%d %s, %.2f ms)", passed,
                    passed == 1 ? "family" : "families", r.ms);
      line = failed.empty() ? summary : failed + "; " + summary;
      if (!not_run.empty()) line += "; " + not_run + " (libcrypto refused)";
    }
  } catch (...) {
    line = "unknown (out of memory)";
  }
  if (size > 0) {
    const size_t n = line.size() < size - 1 ? line.size() : size - 1;
    std::memcpy(text, line.data(), n);
    text[n] = '\0';
  }
  return line.size();
}

}  // extern "C"
