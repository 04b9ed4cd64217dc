// The PHP 5.3 engine ends a call that runs out of time, or of memory, with
// a fatal error that longjmps out of whatever code runs. Through the
// stand-in engine, which does the same: a timeout raised inside a libcrypto
// call of each family leaves no lock held and no key in memory, and an
// allocation that fails finds no secret in an unwiped area.
#include <gtest/gtest.h>
#include <openssl/crypto.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine53_test.h"
#include "morvane_api.h"
#include "testing/memory_scan.h"
#include "testing/stack_probe.h"

namespace php53test {
namespace {

const char kTimeout[] = "Maximum execution time of 300 seconds exceeded";

std::string Fixture(const std::string &name) {
  std::ifstream f(std::string(MRV53_FIXTURES) + "/" + name, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

std::string Password() {
  std::string p = Fixture("key.password");
  return p.substr(0, p.find_first_of("\r\n"));
}

// The fixture key's private numbers, as hexadecimal text only.
std::vector<std::string> KeyNumbers() {
  std::istringstream lines(Fixture("key.numbers"));
  std::vector<std::string> numbers;
  std::string name, hex;
  while (lines >> name >> hex) numbers.push_back(hex);
  return numbers;
}

// A call of a function with arguments from the fixtures.
struct Case {
  const char *function;
  const char *stand_in;  // the libcrypto (or libc) function timed out in
};

class Timeout53 : public Morvane53 {
 protected:
  void SetUp() override {
#ifndef MRV53_SIGPROF_HOOK
    GTEST_SKIP() << "no SIGPROF stand-ins in this build";
#endif
    Morvane53::SetUp();
    engine_->SetTimeLimit(300);
    key_ = Fixture("key.sealed");
    cert_ = Fixture("cert.der");
    password_ = Password();
    ASSERT_FALSE(key_.empty());
    ASSERT_FALSE(cert_.empty());
  }
  void TearDown() override {
    unsetenv("MRV_SIGPROF_IN");
    unsetenv("MRV_SIGPROF_FIRED");
    // The certificate cache as the run set it (a test may turn it on).
    const char *entries = getenv("MORVANE_CERT_CACHE");
    morvane_cache_config(
        entries != nullptr && *entries != '\0' ? atoi(entries) : 256, -1, -1);
    Morvane53::TearDown();
  }

  std::vector<Value> ArgsOf(const std::string &function) {
    const std::string data(300, 'd');
    if (function == "genRSAKeyPwd") return {L(1024), S(""), S(password_)};
    if (function == "sign" || function == "privateEncryptPwd") {
      return {S(data), S(key_), S(password_)};
    }
    if (function == "privateDecryptPwd") {
      return {S(Data(engine_->Call("publicEncryptCert", {S(data), S(cert_)}),
                     "encryption")),
              S(key_), S(password_)};
    }
    if (function == "verifySign") {
      return {S(data), S(cert_),
              S(Data(engine_->Call("sign", {S(data), S(key_), S(password_)}),
                     "signature"))};
    }
    if (function == "getCertID" || function == "getPublicKey") {
      return {S(cert_)};
    }
    if (function == "publicEncryptCert") return {S(data), S(cert_)};
    if (function == "publicDecryptCert") {
      return {S(Data(engine_->Call("privateEncryptPwd",
                                   {S(data), S(key_), S(password_)}),
                     "encryption")),
              S(cert_)};
    }
    const std::string des_key = "twenty-four bytes of key";
    if (function == "desEncrypt") return {S(data), S(des_key)};
    if (function == "desDecrypt") {
      return {S(Data(engine_->Call("desEncrypt", {S(data), S(des_key)}),
                     "encryption")),
              S(des_key)};
    }
    if (function == "base64enc") return {S(data)};
    if (function == "base64dec") return {S("ZGF0YQ==")};
    if (function == "genDESKey") return {L(24), S("1")};
    ADD_FAILURE() << "no arguments for " << function;
    return {};
  }

  // Every crypto function once more: each succeeds (none hangs on a lock a
  // timeout left held).
  void EveryCallSucceeds() {
    for (const Function &f : Functions()) {
      if (std::string(f.name) == "confirm_morvane_compiled") continue;
      SCOPED_TRACE(f.name);
      std::vector<Value> args = ArgsOf(f.name);
      Value r = Call(f.name, args);
      EXPECT_TRUE(engine_->last().fatal.empty()) << engine_->last().fatal;
      if (std::string(f.name) == "verifySign") {
        EXPECT_EQ(L(0), r);
      } else {
        EXPECT_TRUE(r.is_array() && !r.entries().empty()) << r;
      }
      EXPECT_TRUE(engine_->warnings().empty());
    }
  }

  std::string key_, cert_, password_;
};

// A timeout raised inside a libcrypto call of each family, and inside
// libc's rand under genDESKey's lock: the call ends with the timeout's fatal
// error, delivered once the call's work is done; then every call works in
// the same process and no copy of the key's numbers is left.
// The scan of the process looked for a BIGNUM's words in the little-endian
// order only (the whole number reversed), so on s390x it passed without
// finding a key's words. Each form planted alone is found, whichever the
// host's order: the number is kept masked, so that only the form planted
// is in memory.
TEST(MemoryScan, RegressionFindsANumberPlantedInEitherByteOrder) {
  if (!mrv::test::MemoryScanUsable()) GTEST_SKIP() << "not under sanitizers";
  constexpr unsigned char kMask = 0x5A;
  const unsigned char masked[32] = {
      0x99, 0xFB, 0xAA, 0x57, 0x04, 0xB7, 0x48, 0x6E, 0xEB, 0x31, 0x5A,
      0xEF, 0x84, 0xF7, 0xE4, 0xB5, 0x5B, 0x79, 0x1F, 0x3D, 0xD3, 0xF1,
      0x97, 0xB5, 0xD2, 0xC3, 0xF0, 0xE1, 0x96, 0x87, 0xB4, 0xA5};
  std::string hex;
  for (unsigned char b : masked) {
    char digits[3];
    std::snprintf(digits, sizeof digits, "%02X", b ^ kMask);
    hex += digits;
  }
  // Where byte i of each form comes from in the big-endian number.
  const struct {
    const char *form;
    size_t (*from)(size_t i);
  } cases[] = {
      {"big-endian bytes (DER)", [](size_t i) { return i; }},
      {"little-endian words", [](size_t i) { return 31 - i; }},
      {"big-endian words (s390x)",
       [](size_t i) { return 32 - 8 * (i / 8 + 1) + i % 8; }},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.form);
    std::vector<unsigned char> planted(32);
    // Read through volatile, so that no unmasked copy of the whole number
    // is made once for every form.
    const volatile unsigned char *from = masked;
    for (size_t i = 0; i < planted.size(); ++i)
      planted[i] = from[c.from(i)] ^ kMask;
    EXPECT_GE(mrv::test::CopiesInMemory({hex}), 1);
    OPENSSL_cleanse(planted.data(), planted.size());
  }
}

TEST_F(Timeout53, RegressionTimeoutInsideALibraryCallHangsTheWorker) {
  const Case cases[] = {
      {"privateDecryptPwd", "RSA_private_decrypt"},
      {"privateDecryptPwd", "d2i_RSAPrivateKey_bio"},
      {"sign", "RSA_private_encrypt"},
      {"privateEncryptPwd", "d2i_RSAPrivateKey_bio"},
      {"genRSAKeyPwd", "i2d_RSAPrivateKey"},
      {"getCertID", "X509_up_ref"},
      {"getPublicKey", "RSA_up_ref"},
      {"getPublicKey", "i2d_RSAPublicKey"},
      {"verifySign", "RSA_public_decrypt"},
      {"publicEncryptCert", "RSA_public_encrypt"},
      {"publicDecryptCert", "RSA_public_decrypt"},
      {"desEncrypt", "EVP_EncryptUpdate"},
      {"desDecrypt", "EVP_DecryptUpdate"},
      {"base64enc", "EVP_EncodeBlock"},
      {"base64dec", "EVP_DecodeBlock"},
      {"genDESKey", "rand"},
  };
  // The certificate in the cache first: its lock is then held at each
  // X509_up_ref of a lookup. The cache is on for this test whatever the
  // run's MORVANE_CERT_CACHE says (with it off, no lookup takes the lock).
  ASSERT_EQ(0, morvane_cache_config(256, -1, -1));
  Call("getCertID", {S(cert_)});
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.function) + " in " + c.stand_in);
    std::vector<Value> args = ArgsOf(c.function);
    const std::string arm = std::string(c.stand_in) + ":1";
    unsetenv("MRV_SIGPROF_FIRED");
    setenv("MRV_SIGPROF_IN", arm.c_str(), 1);
    engine_->Call(c.function, args);
    unsetenv("MRV_SIGPROF_IN");
    const char *fired = getenv("MRV_SIGPROF_FIRED");
    ASSERT_TRUE(fired != nullptr && std::string(fired) == c.stand_in)
        << "the library's call did not reach " << c.stand_in;
    EXPECT_EQ(kTimeout, engine_->last().fatal);
    EveryCallSucceeds();
    if (mrv::test::MemoryScanUsable()) {
      EXPECT_EQ(0, mrv::test::CopiesInMemory(KeyNumbers()));
    }
  }
}

// genDESKey keeps its key and its effect on libc's generator: after a
// timeout inside it, a call gives the key it gives in a process of its own,
// and rand() goes on as after srand(seed) and one draw per byte asked for.
TEST_F(Timeout53, RegressionTimeoutInsideGenDesKeyLeavesItsLockHeld) {
  setenv("MRV_SIGPROF_IN", "rand:500", 1);
  engine_->Call("genDESKey", {L(4096), S("7")});
  EXPECT_EQ(kTimeout, engine_->last().fatal);
  unsetenv("MRV_SIGPROF_IN");

  std::srand(1);
  std::string expected;
  for (int i = 0; i < 24; ++i) {
    const char byte = static_cast<char>(std::rand() & 0xFF);
    if (byte == 0) break;
    expected += byte;
  }
  std::srand(1);
  for (int i = 0; i < 24; ++i) std::rand();
  const int next = std::rand();
  EXPECT_EQ(expected, Data(Call("genDESKey", {L(24), S("1")}), "key"));
  EXPECT_EQ(next, std::rand());
}

// One timeout of the engine's own timer (max_execution_time 1 s of CPU) in
// a loop of long genDESKey calls, wherever it lands; genDESKey then works.
TEST_F(Timeout53, RegressionRealTimeLimitInGenDesKeyLoop) {
  engine_->SetTimeLimit(1);
  for (int i = 0; i < 1000 && engine_->last().fatal.empty(); ++i) {
    engine_->Call("genDESKey", {L(67108863), S("7")});
  }
  EXPECT_EQ("Maximum execution time of 1 second exceeded",
            engine_->last().fatal);
  engine_->SetTimeLimit(0);
  EXPECT_EQ(24u, Data(Call("genDESKey", {L(24), S("1")}), "key").size());
}

// Under memory_limit, each allocation of a call in turn fails (the engine's
// fatal error and bailout): none finds the output in an unwiped area (the
// call's stack, or request memory it frees), and the call that has memory
// enough succeeds.
TEST_F(Timeout53, RegressionAllocationFailureSkipsTheWipe) {
  std::string plain(2 * 117, 'p');
  for (size_t i = 0; i < plain.size(); ++i) {
    plain[i] = static_cast<char>(0x80 + (i * 7) % 113);
  }
  const std::string cipher = Data(
      engine_->Call("publicEncryptCert", {S(plain), S(cert_)}), "encryption");
  struct {
    const char *function;
    std::vector<Value> args;
    const char *key;
  } calls[] = {
      {"genDESKey", {L(200), S("4242")}, "key"},
      {"privateDecryptPwd", {S(cipher), S(key_), S(password_)}, "decryption"},
  };
  for (const auto &c : calls) {
    SCOPED_TRACE(c.function);
    const std::string output = Data(Call(c.function, c.args), c.key);
    ASSERT_GE(output.size(), 24u);
    bool succeeded = false;
    for (size_t limit = 8; limit < 64 * 1024 && !succeeded; limit += 8) {
      engine_->SetMemoryLimit(limit);
      Value r = engine_->Call(c.function, c.args);
      succeeded = engine_->last().fatal.empty();
      if (!succeeded) {
        EXPECT_EQ(0u, engine_->last().fatal.find("Allowed memory size of"));
        if (mrv::test::StackProbeUsable()) {
          EXPECT_FALSE(mrv::test::StackBelowHolds(output.data(), 24))
              << "limit " << limit;
        }
      } else {
        EXPECT_EQ(output, Data(r, c.key));
      }
      EXPECT_EQ(0u, engine_->last().freed_unwiped) << "limit " << limit;
    }
    engine_->SetMemoryLimit(0);
    EXPECT_TRUE(succeeded);
  }
}

}  // namespace
}  // namespace php53test
