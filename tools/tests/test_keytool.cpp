// morvane-keytool end to end: its outputs go through the library's own
// operations (CEA_decrypt, sign, verifySign) and through the openssl command.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <stdlib.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "internal/ownership.h"
#include "morvane_api.h"
#include "testing/command.h"
#include "testing/pki.h"
#include "testing/secret_scan.h"

namespace {

using mrv::test::Bytes;
using mrv::test::Unseal;

const char kPassword[] = "sealing password";
const char kInPassphrase[] = "input passphrase";

std::string g_dir;

std::string At(const std::string &name) { return g_dir + "/" + name; }

Bytes ReadBytes(const std::string &name) {
  std::ifstream f(At(name), std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(f), {});
}

std::string ReadText(const std::string &name) {
  Bytes b = ReadBytes(name);
  return std::string(b.begin(), b.end());
}

void WriteText(const std::string &name, const std::string &text) {
  std::ofstream(At(name), std::ios::binary) << text;
}

// Runs a shell command in the work directory with no standard input;
// standard output and error land in the files "out" and "err".
int Sh(const std::string &cmd) { return mrv::test::RunCommandIn(g_dir, cmd); }

int Keytool(const std::string &args) {
  return Sh(mrv::test::ShellProgram(MRV_KEYTOOL) + " " + args);
}

// Runs an openssl command that must succeed.
void Openssl(const std::string &args) {
  ASSERT_EQ(Sh("openssl " + args), 0) << args << "\n" << ReadText("err");
}

// A 384-bit key, below what OpenSSL's key generation allows, built from two
// 192-bit primes.
void WriteSmallKey(const std::string &name) {
  mrv::UniquePtr<RSA> rsa = mrv::test::SmallRsaKey(192);
  mrv::UniquePtr<BIO> bio(BIO_new_file(At(name).c_str(), "w"));
  ASSERT_TRUE(bio);
  ASSERT_TRUE(PEM_write_bio_RSAPrivateKey(bio.get(), rsa.get(), nullptr,
                                          nullptr, 0, nullptr, nullptr));
}

// Work files, each made on first use from the ones it needs.
void Need(const std::string &name);
const std::map<std::string, std::function<void()>> &Makers() {
  static const std::map<std::string, std::function<void()>> makers = {
      {"pw", [] { WriteText("pw", std::string(kPassword) + "\n"); }},
      {"inpw", [] { WriteText("inpw", std::string(kInPassphrase) + "\n"); }},
      {"data", [] { WriteText("data", "The quick brown fox jumps over."); }},
      {"k.pem", [] { Openssl("genrsa -traditional -out k.pem 1024"); }},
      {"k.der",
       [] {
         Need("k.pem");
         Openssl("rsa -in k.pem -traditional -outform DER -out k.der");
       }},
      {"k.p8.der",
       [] {
         Need("k.pem");
         Openssl("pkcs8 -topk8 -nocrypt -in k.pem -outform DER -out k.p8.der");
       }},
      {"k.enc.pem",
       [] {
         Need("k.pem");
         Openssl("rsa -in k.pem -traditional -aes256 -passout pass:'" +
                 std::string(kInPassphrase) + "' -out k.enc.pem");
       }},
      {"k.p8enc.pem",
       [] {
         Need("k.pem");
         Openssl("pkcs8 -topk8 -v2 aes-256-cbc -in k.pem -passout pass:'" +
                 std::string(kInPassphrase) + "' -out k.p8enc.pem");
       }},
      {"k.pub.pem",
       [] {
         Need("k.pem");
         Openssl("rsa -in k.pem -pubout -out k.pub.pem");
       }},
      {"k.p8.pem",
       [] {
         Need("k.pem");
         Openssl("pkcs8 -topk8 -nocrypt -in k.pem -out k.p8.pem");
       }},
      {"k.req.pem",
       [] {
         Need("k.pem");
         Openssl("req -new -key k.pem -subj /CN=request -out k.req.pem");
       }},
      {"k.sealed",
       [] {
         Need("k.pem");
         Need("pw");
         ASSERT_EQ(Keytool("seal --in k.pem --out k.sealed --pubout "
                           "k.pub.sealed --password-file pw"),
                   0)
             << ReadText("err");
       }},
      {"cert.der",
       [] {
         Need("k.sealed");
         ASSERT_EQ(Keytool("selfsign --key k.sealed --password-file pw "
                           "--subject '/C=AA/O=Morvane Test/CN=t.example' "
                           "--days 30 --serial 42 --out cert.der"),
                   0)
             << ReadText("err");
       }},
      {"cert.pem",
       [] {
         Need("cert.der");
         Openssl("x509 -inform DER -in cert.der -out cert.pem");
       }},
      {"ec.pem",
       [] {
         Openssl(
             "genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 "
             "-out ec.pem");
       }},
      {"small.pem", [] { WriteSmallKey("small.pem"); }},
      {"big.pem",
       [] {
         Openssl(
             "genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:4104 "
             "-out big.pem");
       }},
  };
  return makers;
}

void Need(const std::string &name) {
  if (access(At(name).c_str(), F_OK) == 0) return;
  Makers().at(name)();
}

class WorkDir : public ::testing::Environment {
 public:
  void SetUp() override {
    dir_ = std::make_unique<mrv::test::TempDir>("morvane-keytool-test");
    g_dir = dir_->path();
    setenv("MRV_IN_PASS", kInPassphrase, 1);
    setenv("MRV_LONG_PASS", std::string(129, 'x').c_str(), 1);
  }
  void TearDown() override { dir_.reset(); }

 private:
  std::unique_ptr<mrv::test::TempDir> dir_;
};
const auto *const g_env = ::testing::AddGlobalTestEnvironment(new WorkDir);

// The library's signature with a sealed key; empty with the result code in
// *rc when it fails.
Bytes Sign(const std::string &sealed_name, const std::string &password,
           int *rc = nullptr) {
  Bytes key = ReadBytes(sealed_name);
  Bytes data = ReadBytes("data");
  Bytes sig(4096);
  int len = 0;
  int r =
      sign(data.data(), static_cast<int>(data.size()), key.data(),
           static_cast<int>(key.size()), password.c_str(), sig.data(), &len);
  if (rc) *rc = r;
  if (r != 0) return {};
  sig.resize(static_cast<size_t>(len));
  return sig;
}

int Verify(const Bytes &sig) {
  Bytes data = ReadBytes("data");
  Bytes cert = ReadBytes("cert.der");
  return verifySign(data.data(), static_cast<int>(data.size()), cert.data(),
                    static_cast<int>(cert.size()), sig.data(),
                    static_cast<int>(sig.size()));
}

std::string ModeOf(const std::string &name) {
  struct stat st;
  if (stat(At(name).c_str(), &st) != 0) return "missing";
  char buf[8];
  std::snprintf(buf, sizeof buf, "%04o", st.st_mode & 07777);
  return buf;
}

// ---- seal: every input form gives the same sealed key ----------------------

struct ImportCase {
  const char *name;
  const char *file;
  const char *extra;
};

void PrintTo(const ImportCase &c, std::ostream *os) { *os << c.name; }

class SealImport : public ::testing::TestWithParam<ImportCase> {};

TEST_P(SealImport, SignsAndVerifiesLikeOpenssl) {
  const ImportCase &c = GetParam();
  Need(c.file);
  Need("pw");
  Need("inpw");
  Need("k.der");
  Need("data");
  Need("cert.der");
  std::string out = std::string(c.name) + ".sealed";
  ASSERT_EQ(Keytool(std::string("seal --in ") + c.file + " --out " + out +
                    " --password-file pw " + c.extra),
            0)
      << ReadText("err");
  EXPECT_EQ(ModeOf(out), "0600");

  // The sealed key is the PKCS#1 DER that openssl writes, CEA-encrypted.
  Bytes sealed = ReadBytes(out);
  EXPECT_EQ(Unseal(sealed, kPassword), ReadBytes("k.der"));

  // sign with it equals openssl's PKCS#1 type 1 block over the raw SHA-1.
  Openssl("dgst -sha1 -binary -out digest data");
  Openssl("pkeyutl -sign -inkey k.pem -in digest -out sig.openssl");
  Bytes sig = Sign(out, kPassword);
  EXPECT_EQ(sig, ReadBytes("sig.openssl"));
  EXPECT_EQ(Verify(sig), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Forms, SealImport,
    ::testing::Values(ImportCase{"PemPkcs1", "k.pem", ""},
                      ImportCase{"DerPkcs8", "k.p8.der", ""},
                      ImportCase{"EncryptedPemPkcs1", "k.enc.pem",
                                 "--in-password-file inpw"},
                      ImportCase{"EncryptedPemPkcs8", "k.p8enc.pem",
                                 "--in-password-env MRV_IN_PASS"}),
    [](const ::testing::TestParamInfo<ImportCase> &i) { return i.param.name; });

// The library sizes its unsealing area to the sealed key, so a 2048-bit key
// (sealed key over 1024 bytes) is sealed without a warning and signs.
TEST(Regression, LargeSealedKeyIsUsableAndNotWarnedAbout) {
  Need("pw");
  Need("data");
  Openssl("genrsa -traditional -out k2048.pem 2048");
  ASSERT_EQ(
      Keytool("seal --in k2048.pem --out k2048.sealed --password-file pw"), 0)
      << ReadText("err");
  EXPECT_EQ(ReadText("err"), "");
  EXPECT_GT(ReadBytes("k2048.sealed").size(), 1024u);
  Openssl("dgst -sha1 -binary -out digest data");
  Openssl("pkeyutl -sign -inkey k2048.pem -in digest -out sig2048.openssl");
  EXPECT_EQ(Sign("k2048.sealed", kPassword), ReadBytes("sig2048.openssl"));
}

TEST(Seal, SealedPublicKeyUnsealsToPkcs1PublicDer) {
  Need("k.sealed");
  Openssl("rsa -in k.pem -RSAPublicKey_out -outform DER -out k.pub.der");
  EXPECT_EQ(ModeOf("k.pub.sealed"), "0600");
  EXPECT_EQ(Unseal(ReadBytes("k.pub.sealed"), kPassword),
            ReadBytes("k.pub.der"));
}

// ---- derived outputs, checked by openssl -----------------------------------

using Fields = std::vector<std::pair<std::string, std::string>>;

// The attributes of a name as `openssl req|x509 -subject -nameopt RFC2253`
// prints it ("subject=CN=Name,O=Org,C=AA"), in the name's own order and
// with the escapes undone. OpenSSL 3.0 to 3.5 print this form alike, where
// their default forms differ ("C = AA, O = Org" in 3.0, "C=AA, O=Org" in
// 3.5).
Fields SubjectFields(const std::string &line) {
  std::string text = line.substr(0, line.find('\n'));
  const std::string prefix = "subject=";
  if (text.compare(0, prefix.size(), prefix) == 0)
    text = text.substr(prefix.size());
  Fields fields;
  std::string type, value, *part = &type;
  auto flush = [&] {
    fields.insert(fields.begin(), {type, value});
    type.clear();
    value.clear();
    part = &type;
  };
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\\' && i + 1 < text.size()) {
      *part += text[++i];
    } else if (c == '=' && part == &type) {
      part = &value;
    } else if (c == ',') {
      flush();
    } else {
      *part += c;
    }
  }
  if (!type.empty()) flush();
  return fields;
}

TEST(Csr, VerifiesWithOpensslAndCarriesTheSubject) {
  Need("k.sealed");
  ASSERT_EQ(Keytool("csr --key k.sealed --password-file pw "
                    "--subject '/C=AA/O=Slash\\/Org/CN=Name' --out req.pem"),
            0)
      << ReadText("err");
  Openssl("req -in req.pem -verify -noout");
  Openssl("req -in req.pem -noout -subject -nameopt RFC2253");
  EXPECT_EQ(SubjectFields(ReadText("out")),
            (Fields{{"C", "AA"}, {"O", "Slash/Org"}, {"CN", "Name"}}));
  Openssl("req -in req.pem -noout -text");
  EXPECT_NE(ReadText("out").find("sha256WithRSAEncryption"), std::string::npos);
}

TEST(Selfsign, CertificateHoldsTheSealedKeyAndTheRequestedFields) {
  Need("cert.der");
  Need("k.pub.pem");
  Openssl("x509 -inform DER -in cert.der -noout -subject -nameopt RFC2253");
  EXPECT_EQ(SubjectFields(ReadText("out")),
            (Fields{{"C", "AA"}, {"O", "Morvane Test"}, {"CN", "t.example"}}));
  Openssl("x509 -inform DER -in cert.der -noout -serial");
  EXPECT_EQ(ReadText("out"), "serial=2A\n");
  Openssl("x509 -inform DER -in cert.der -noout -pubkey");
  EXPECT_EQ(ReadText("out"), ReadText("k.pub.pem"));
  // 30 days: valid in 29, expired in 31.
  Openssl("x509 -inform DER -in cert.der -noout -checkend 2505600");
  EXPECT_EQ(Sh("openssl x509 -inform DER -in cert.der -noout "
               "-checkend 2678400"),
            1);
  Openssl("x509 -inform DER -in cert.der -out cert.pem");
  Openssl("verify -CAfile cert.pem cert.pem");
}

TEST(Selfsign, PemOutputWithDefaultDaysAndRandomSerial) {
  Need("k.sealed");
  ASSERT_EQ(Keytool("selfsign --key k.sealed --password-file pw --subject "
                    "/CN=one --pem --out a.pem"),
            0);
  ASSERT_EQ(Keytool("selfsign --key k.sealed --password-file pw --subject "
                    "/CN=one --pem --out b.pem"),
            0);
  Openssl("x509 -in a.pem -noout -serial -checkend 31449600");  // 364 days
  std::string serial_a = ReadText("out");
  Openssl("x509 -in b.pem -noout -serial");
  EXPECT_NE(ReadText("out"), serial_a);
}

struct PubkeyCase {
  const char *name;
  const char *args;
  const char *openssl;  // what openssl writes for the same key
};

void PrintTo(const PubkeyCase &c, std::ostream *os) { *os << c.name; }

class Pubkey : public ::testing::TestWithParam<PubkeyCase> {};

TEST_P(Pubkey, EqualsOpensslsEncoding) {
  const PubkeyCase &c = GetParam();
  Need("k.sealed");
  ASSERT_EQ(Keytool(std::string("pubkey --key k.sealed --password-file pw ") +
                    c.args + " --out mine"),
            0)
      << ReadText("err");
  Openssl(std::string("rsa -in k.pem ") + c.openssl + " -out theirs");
  EXPECT_EQ(ReadBytes("mine"), ReadBytes("theirs"));
  Sh("rm -f mine theirs");
}

INSTANTIATE_TEST_SUITE_P(
    Formats, Pubkey,
    ::testing::Values(
        PubkeyCase{"SpkiPemByDefault", "", "-pubout"},
        PubkeyCase{"SpkiDer", "--format spki --der", "-pubout -outform DER"},
        PubkeyCase{"Pkcs1Pem", "--format pkcs1 --pem", "-RSAPublicKey_out"},
        PubkeyCase{"Pkcs1Der", "--format pkcs1 --der",
                   "-RSAPublicKey_out -outform DER"}),
    [](const ::testing::TestParamInfo<PubkeyCase> &i) { return i.param.name; });

TEST(Reseal, NewPasswordSignsIdenticallyAndTheOldOneIsRefused) {
  Need("k.sealed");
  Need("data");
  setenv("MRV_NEW_PASS", "another password", 1);
  ASSERT_EQ(Keytool("reseal --in k.sealed --out k2.sealed --password-file pw "
                    "--new-password-env MRV_NEW_PASS"),
            0)
      << ReadText("err");
  EXPECT_EQ(ModeOf("k2.sealed"), "0600");
  Bytes before = Sign("k.sealed", kPassword);
  ASSERT_FALSE(before.empty());
  EXPECT_EQ(Sign("k2.sealed", "another password"), before);
  int rc = 0;
  EXPECT_TRUE(Sign("k2.sealed", kPassword, &rc).empty());
  EXPECT_EQ(rc, MRV_ERR_PRIVKEY_DECODE);
  EXPECT_EQ(Keytool("inspect --key k2.sealed --password-file pw"), 3);
  EXPECT_EQ(Keytool("reseal --in k2.sealed --out k3.sealed --password-file pw "
                    "--new-password-env MRV_NEW_PASS"),
            3);
}

TEST(Inspect, ReportsBitsAndExponent) {
  Need("k.sealed");
  ASSERT_EQ(Keytool("inspect --key k.sealed --password-file pw"), 0);
  std::string out = ReadText("out");
  EXPECT_NE(out.find("decodes: yes\n"), std::string::npos) << out;
  EXPECT_NE(out.find("modulus bits: 1024\n"), std::string::npos) << out;
  EXPECT_NE(out.find("public exponent: 65537 "), std::string::npos) << out;
}

TEST(Help, ToolAndEveryCommandDocumentTheExitCodes) {
  for (const char *cmd : {"", "seal ", "reseal ", "pubkey ", "csr ",
                          "selfsign ", "inspect ", "selftest "}) {
    SCOPED_TRACE(cmd);
    ASSERT_EQ(Keytool(std::string(cmd) + "--help"), 0);
    EXPECT_NE(ReadText("out").find("5  the key size is out of range"),
              std::string::npos);
  }
}

TEST(Selftest, PassesWithTheRealLibcrypto) {
  ASSERT_EQ(Keytool("selftest"), 0) << ReadText("err");
  const std::string out = ReadText("out");
  EXPECT_EQ(out.rfind("self-test: passed (5 families, ", 0), 0u) << out;
  EXPECT_NE(out.find("\nOpenSSL in use: OpenSSL 3."), std::string::npos) << out;
}

// With a libcrypto whose Triple-DES output differs, the command says what
// differed and exits 7.
TEST(Selftest, ExitsSevenWhenAnAnswerDiffers) {
#ifdef MRV_OTHERWISE_SHIM
  ASSERT_EQ(
      Sh(std::string("MRV_OTHERWISE=des LD_PRELOAD='") + MRV_OTHERWISE_SHIM +
         "' " + mrv::test::ShellProgram(MRV_KEYTOOL) + " selftest"),
      7);
  EXPECT_NE(ReadText("out").find("failed: Triple-DES: desEncrypt's "
                                 "ciphertext differed"),
            std::string::npos);
  EXPECT_NE(ReadText("err").find("self-test failed: Triple-DES"),
            std::string::npos);
#else
  GTEST_SKIP() << "no libcrypto shim in this build";
#endif
}

TEST(Selftest, TakesNoPassword) {
  EXPECT_EQ(Keytool("selftest --password-env PW"), 1);
}

// ---- failures: exit code and message ----------------------------------------

struct ErrorCase {
  const char *name;
  std::vector<const char *> needs;
  const char *args;
  int code;
  const char *message;  // part of standard error
};

void PrintTo(const ErrorCase &c, std::ostream *os) { *os << c.name; }

class Errors : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(Errors, ExitCodeAndMessage) {
  const ErrorCase &c = GetParam();
  for (const char *n : c.needs) Need(n);
  EXPECT_EQ(Keytool(c.args), c.code) << ReadText("err");
  EXPECT_NE(ReadText("err").find(c.message), std::string::npos)
      << ReadText("err");
}

const std::vector<const char *> kSealed = {"k.sealed"};
const std::vector<const char *> kPlain = {"k.pem", "pw"};

INSTANTIATE_TEST_SUITE_P(
    Cases, Errors,
    ::testing::Values(
        ErrorCase{
            "WrongPassword",
            {"k.sealed", "inpw"},
            "selfsign --key k.sealed --password-file inpw --subject /CN=x "
            "--out x.der",
            3,
            "wrong password for sealed key k.sealed"},
        ErrorCase{"SealedPublicKeyGivenAsKey", kSealed,
                  "inspect --key k.pub.sealed --password-file pw", 3,
                  "is a sealed public key"},
        ErrorCase{"WrongInputPassphrase",
                  {"k.enc.pem", "pw"},
                  "seal --in k.enc.pem --out x.sealed --password-file pw "
                  "--in-password-file pw",
                  3,
                  "wrong passphrase for k.enc.pem"},
        ErrorCase{"UnreadableKey", kSealed,
                  "inspect --key missing.sealed --password-file pw", 2,
                  "cannot read missing.sealed"},
        ErrorCase{"UnreadablePasswordFile", kSealed,
                  "inspect --key k.sealed --password-file missing.pw", 2,
                  "cannot read missing.pw"},
        ErrorCase{"UnwritableOutput", kPlain,
                  "seal --in k.pem --out no/such/dir/x.sealed --password-file "
                  "pw",
                  2, "cannot write no/such/dir/x.sealed"},
        ErrorCase{"ExistingOutputWithoutForce", kPlain,
                  "seal --in k.pem --out pw --password-file pw", 2,
                  "pw exists; use --force"},
        ErrorCase{"EcKey",
                  {"ec.pem", "pw"},
                  "seal --in ec.pem --out x.sealed --password-file pw",
                  4,
                  "not an RSA key"},
        ErrorCase{"PublicKeyOnly",
                  {"k.pub.pem", "pw"},
                  "seal --in k.pub.pem --out x.sealed --password-file pw",
                  4,
                  "public key only"},
        ErrorCase{"KeyBelow512Bits",
                  {"small.pem", "pw"},
                  "seal --in small.pem --out x.sealed --password-file pw",
                  5,
                  "384-bit key"},
        ErrorCase{"KeyAbove4096Bits",
                  {"big.pem", "pw"},
                  "seal --in big.pem --out x.sealed --password-file pw",
                  5,
                  "4104-bit key"},
        ErrorCase{"UnknownCommand", {}, "frobnicate", 1, "unknown command"},
        ErrorCase{"UnknownOption", kPlain,
                  "seal --in k.pem --out x.sealed --password-file pw --bogus",
                  1, "unknown option --bogus"},
        ErrorCase{"PasswordOnCommandLine", kPlain,
                  "seal --in k.pem --out x.sealed --password secret", 1,
                  "never come from the command line"},
        ErrorCase{"MissingOut", kPlain, "seal --in k.pem --password-file pw", 1,
                  "--out is required"},
        ErrorCase{"NoPasswordSourceWithoutTerminal", kPlain,
                  "seal --in k.pem --out x.sealed", 1, "no password source"},
        ErrorCase{"EncryptedKeyWithoutTerminal",
                  {"k.enc.pem", "pw"},
                  "seal --in k.enc.pem --out x.sealed --password-file pw",
                  1,
                  "k.enc.pem is encrypted"},
        ErrorCase{"PasswordOf129Bytes", kPlain,
                  "seal --in k.pem --out x.sealed --password-env MRV_LONG_PASS",
                  1, "129 bytes; at most 128"},
        ErrorCase{"EmptyPassword", kPlain,
                  "seal --in k.pem --out x.sealed --password-file /dev/null", 1,
                  "is empty"},
        ErrorCase{"SubjectWithoutEquals", kSealed,
                  "csr --key k.sealed --password-file pw --subject /C=AA/O", 1,
                  "has no '='"},
        ErrorCase{"SubjectWithLoneBackslash", kSealed,
                  "csr --key k.sealed --password-file pw --subject '/CN=a\\'",
                  1, "lone backslash"},
        ErrorCase{"SubjectWithUnknownType", kSealed,
                  "csr --key k.sealed --password-file pw --subject /XYZ=1", 1,
                  "unknown attribute type \"XYZ\""},
        ErrorCase{"CountryOfThreeLetters", kSealed,
                  "csr --key k.sealed --password-file pw --subject /C=ABC", 1,
                  "bad value \"ABC\" for C"},
        ErrorCase{"SubjectWithoutLeadingSlash", kSealed,
                  "csr --key k.sealed --password-file pw --subject CN=x", 1,
                  "must begin with '/'"}),
    [](const ::testing::TestParamInfo<ErrorCase> &i) { return i.param.name; });

// ---- files of other kinds where a sealed key belongs
// -------------------------

struct FileKindCase {
  const char *name;
  const char *file;
  const char *message;  // standard error holds "FILE is ..." with it
};

void PrintTo(const FileKindCase &c, std::ostream *os) { *os << c.name; }

class FileKinds : public ::testing::TestWithParam<FileKindCase> {};

// A certificate or a plain key given to inspect was reported as a sealed key
// under a wrong password. The kind of file is named now, from its own bytes;
// the exit code stays 3 (it does not decode as a sealed key).
TEST_P(FileKinds, InspectNamesTheKindOfFileNotAWrongPassword) {
  const FileKindCase &c = GetParam();
  Need(c.file);
  Need("pw");
  EXPECT_EQ(
      Keytool(std::string("inspect --key ") + c.file + " --password-file pw"),
      3);
  EXPECT_EQ(ReadText("out"),
            std::string("sealed key: ") + c.file + "\ndecodes: no\n");
  const std::string err = ReadText("err");
  EXPECT_NE(err.find(std::string(c.file) + " is " + c.message),
            std::string::npos)
      << err;
  EXPECT_EQ(err.find("wrong password"), std::string::npos) << err;

  // Told from its bytes before any password is asked for: the same without
  // a password source (and with no terminal to prompt on).
  EXPECT_EQ(Keytool(std::string("inspect --key ") + c.file), 3);
  EXPECT_EQ(ReadText("out"),
            std::string("sealed key: ") + c.file + "\ndecodes: no\n");
  EXPECT_NE(ReadText("err").find(std::string(c.file) + " is " + c.message),
            std::string::npos)
      << ReadText("err");
}

const char kSealIt[] = "private key: seal it with `morvane-keytool seal`";

INSTANTIATE_TEST_SUITE_P(
    Regression, FileKinds,
    ::testing::Values(
        FileKindCase{"CertificateDer", "cert.der",
                     "an X.509 certificate, not a sealed key"},
        FileKindCase{"CertificatePem", "cert.pem",
                     "an X.509 certificate, not a sealed key"},
        FileKindCase{"Request", "k.req.pem",
                     "a PKCS#10 certificate request, not a sealed key"},
        FileKindCase{"PublicKeyPem", "k.pub.pem",
                     "a PEM public key, not a sealed key"},
        FileKindCase{"PemPkcs1", "k.pem",
                     "a plain PEM private key: seal it with `morvane-keytool "
                     "seal`"},
        FileKindCase{"PemPkcs8", "k.p8.pem", "a plain PEM private key: seal"},
        FileKindCase{"DerPkcs1", "k.der", "a plain DER private key: seal"},
        FileKindCase{"DerPkcs8", "k.p8.der", "a plain DER private key: seal"},
        FileKindCase{"EncryptedPemPkcs1", "k.enc.pem",
                     "an encrypted PEM private key: seal"},
        FileKindCase{"EncryptedPemPkcs8", "k.p8enc.pem",
                     "an encrypted PEM private key: seal"}),
    [](const ::testing::TestParamInfo<FileKindCase> &i) {
      return i.param.name;
    });

// The other commands that unseal a key name the file alike.
TEST(FileKinds, EveryCommandOnASealedKeyNamesTheFile) {
  Need("cert.der");
  Need("k.pem");
  for (const char *args :
       {"pubkey --key cert.der --out fk.pub",
        "csr --key cert.der --subject /CN=x",
        "selfsign --key cert.der --subject /CN=x --out fk.der",
        "reseal --in cert.der --out fk.sealed --new-password-file pw"}) {
    SCOPED_TRACE(args);
    EXPECT_EQ(Keytool(std::string(args) + " --password-file pw"), 3);
    EXPECT_NE(ReadText("err").find(
                  "cert.der is an X.509 certificate, not a sealed key"),
              std::string::npos)
        << ReadText("err");
  }
  EXPECT_EQ(Keytool("selfsign --key k.pem --subject /CN=x --out fk.der "
                    "--password-file pw"),
            3);
  EXPECT_NE(
      ReadText("err").find(std::string("k.pem is a plain PEM ") + kSealIt),
      std::string::npos)
      << ReadText("err");
  EXPECT_EQ(ModeOf("fk.der"), "missing");
}

// Sealing a certificate failed with exit code 6 ("holds no private key"),
// where a public key gives 4: a certificate or a request holds a public key
// only, and gives 4 too.
TEST(Regression, SealingACertificateExitsAsSealingAPublicKey) {
  Need("pw");
  const struct {
    const char *file;
    const char *message;
  } cases[] = {
      {"k.pub.pem", "k.pub.pem holds a public key only"},
      {"cert.der",
       "cert.der is an X.509 certificate, which holds a public key "
       "only; an RSA private key is needed"},
      {"cert.pem",
       "cert.pem is an X.509 certificate, which holds a public key "
       "only"},
      {"k.req.pem",
       "k.req.pem is a PKCS#10 certificate request, which holds "
       "a public key only"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.file);
    Need(c.file);
    EXPECT_EQ(Keytool(std::string("seal --in ") + c.file +
                      " --out fk.sealed --password-file pw"),
              4);
    EXPECT_NE(ReadText("err").find(c.message), std::string::npos)
        << ReadText("err");
    EXPECT_EQ(ModeOf("fk.sealed"), "missing");
  }
}

// Sealing a key that is sealed already, or an empty file, exited 6 ("other
// cryptographic failure"); it is a file that holds no key to seal: 4, with
// a hint.
TEST(Regression, SealingASealedOrEmptyFileExitsFourWithAHint) {
  Need("pw");
  Need("k.sealed");
  WriteText("empty", "");
  const struct {
    const char *file;
    const char *message;
  } cases[] = {
      {"k.sealed",
       "k.sealed holds no private key in PEM or DER form (already sealed? "
       "see `morvane-keytool inspect` and `morvane-keytool reseal`)"},
      {"empty", "empty is empty"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.file);
    EXPECT_EQ(Keytool(std::string("seal --in ") + c.file +
                      " --out fk.sealed --password-file pw"),
              4);
    EXPECT_NE(ReadText("err").find(c.message), std::string::npos)
        << ReadText("err");
    EXPECT_EQ(ModeOf("fk.sealed"), "missing");
  }
}

// ---- inputs that are no regular file, outputs that name one file -----------

struct InputCase {
  const char *name;
  const char *args;  // IN stands for the input under test
};

// Opening a FIFO for reading waited for a writer forever: the type is now
// checked on a descriptor opened without blocking, and anything but a
// regular file is refused (exit 2) at once.
TEST(Regression, FifoOrOtherNonRegularInputIsRefusedWithoutHanging) {
  Need("k.sealed");
  ASSERT_EQ(Sh("rm -f in.fifo && mkfifo in.fifo"), 0);
  const InputCase commands[] = {
      {"seal", "seal --in IN --out nr.sealed --password-file pw"},
      {"inspect", "inspect --key IN --password-file pw"},
      {"selfsign",
       "selfsign --key IN --password-file pw --subject /CN=x --out nr.der"},
  };
  for (const char *input : {"in.fifo", "/dev/zero", "."}) {
    for (const InputCase &c : commands) {
      std::string args = c.args;
      args.replace(args.find("IN"), 2, input);
      SCOPED_TRACE(args);
      EXPECT_EQ(
          Sh("timeout 20 " + mrv::test::ShellProgram(MRV_KEYTOOL) + " " + args),
          2)
          << ReadText("err");
      EXPECT_NE(ReadText("err").find("not a regular file"), std::string::npos)
          << ReadText("err");
    }
  }
  EXPECT_EQ(ModeOf("nr.sealed"), "missing");
}

// The temporary file was the output's name plus 7 bytes: an output name of
// 249 to 255 bytes, which is valid, failed with "File name too long". It is
// now a short name in the output's directory, and none is left behind.
TEST(Regression, OutputNamesUpToTheLongestAreWritten) {
  Need("k.sealed");
  ASSERT_EQ(Sh("rm -rf long && mkdir long"), 0);
  for (const size_t length : {size_t{248}, size_t{249}, size_t{255}}) {
    SCOPED_TRACE(length);
    const std::string sealed =
        "long/" + std::string(length - 7, 's') + ".sealed";
    const std::string pub = "long/" + std::string(length - 4, 'p') + ".pem";
    ASSERT_EQ(Keytool("reseal --in k.sealed --out " + sealed +
                      " --password-file pw --new-password-file pw"),
              0)
        << ReadText("err");
    EXPECT_EQ(ModeOf(sealed), "0600");
    ASSERT_EQ(
        Keytool("pubkey --key " + sealed + " --password-file pw --out " + pub),
        0)
        << ReadText("err");
    EXPECT_EQ(Sh("openssl pkey -pubin -in " + pub + " -noout"), 0);
  }
  EXPECT_EQ(Sh("ls -A long | grep -v -e '^s*\\.sealed$' -e '^p*\\.pem$'"), 1)
      << "a temporary file was left behind";
}

// --password-file reads a pipe or a FIFO and waits for its writer: the safe
// way to hand over a password from a command.
TEST(KeytoolPasswordFile, ReadsAPipeAndWaitsForAFifosWriter) {
  Need("k.sealed");
  EXPECT_EQ(Sh("bash -c \"timeout 20 " + mrv::test::ShellProgram(MRV_KEYTOOL) +
               " inspect --key k.sealed --password-file <(cat pw)\""),
            0)
      << ReadText("err");
  ASSERT_EQ(Sh("rm -f pw.fifo && mkfifo pw.fifo"), 0);
  // The writer opens the FIFO whenever it gets to it; the tool waits.
  EXPECT_EQ(Sh("(cat pw > pw.fifo &) && timeout 20 " +
               mrv::test::ShellProgram(MRV_KEYTOOL) +
               " inspect --key k.sealed --password-file pw.fifo"),
            0)
      << ReadText("err");
}

struct SameFileCase {
  const char *name;
  const char *setup;  // shell commands making the files
  const char *args;
  const char *victim;  // a file that must stay as it was
  const char *message;
};

void PrintTo(const SameFileCase &c, std::ostream *os) { *os << c.name; }

class SameFileOutputs : public ::testing::TestWithParam<SameFileCase> {};

// "--out x --pubout ./x --force" replaced the sealed private key with the
// public one and exited 0. Paths are compared by real path (and inode), and
// an output may not name the input it is derived from; the refusal comes
// before anything is written.
TEST_P(SameFileOutputs, RefusedBeforeAnythingIsWritten) {
  const SameFileCase &c = GetParam();
  Need("k.sealed");
  ASSERT_EQ(Sh("rm -rf same && mkdir same && cp k.sealed k.pem same/ && "
               "cp pw same/pw && cd same && " +
               std::string(c.setup)),
            0)
      << ReadText("err");
  const std::string victim = std::string("same/") + c.victim;
  const Bytes before = ReadBytes(victim);
  ASSERT_FALSE(before.empty());
  ASSERT_EQ(Sh("ls -A same"), 0);
  const std::string files = ReadText("out");
  EXPECT_EQ(
      Sh("cd same && " + mrv::test::ShellProgram(MRV_KEYTOOL) + " " + c.args),
      1)
      << ReadText("err");
  EXPECT_NE(ReadText("err").find(c.message), std::string::npos)
      << ReadText("err");
  EXPECT_EQ(ReadBytes(victim), before);
  ASSERT_EQ(Sh("ls -A same"), 0);
  EXPECT_EQ(ReadText("out"), files);  // nothing written, not even a temporary
}

INSTANTIATE_TEST_SUITE_P(
    Regression, SameFileOutputs,
    ::testing::Values(
        SameFileCase{"OutAndPuboutByDotSlash", "cp k.sealed x",
                     "seal --in k.pem --out x --pubout ./x --password-file pw "
                     "--force",
                     "x", "--out and --pubout name the same file"},
        SameFileCase{"OutAndPuboutThroughSymlink",
                     "cp k.sealed x && ln -s x link",
                     "seal --in k.pem --out x --pubout link --password-file pw "
                     "--force",
                     "x", "--out and --pubout name the same file"},
        SameFileCase{"OutAndPuboutThroughDirectory", "cp k.sealed x && mkdir d",
                     "genkey --bits 512 --out x --pubout d/../x "
                     "--password-file pw --force",
                     "x", "--out and --pubout name the same file"},
        SameFileCase{"SealOutIsTheInput", "true",
                     "seal --in k.pem --out ./k.pem --password-file pw --force",
                     "k.pem", "--out names the same file as --in"},
        SameFileCase{"SealPuboutIsTheInput", "true",
                     "seal --in k.pem --out y --pubout k.pem --password-file "
                     "pw --force",
                     "k.pem", "--pubout names the same file as --in"},
        SameFileCase{"PubkeyOutIsTheKey", "true",
                     "pubkey --key k.sealed --out ./k.sealed --password-file "
                     "pw --force",
                     "k.sealed", "--out names the same file as --key"},
        SameFileCase{"CsrOutIsAHardLinkOfTheKey", "ln k.sealed hard",
                     "csr --key k.sealed --out hard --subject /CN=x "
                     "--password-file pw --force",
                     "k.sealed", "--out names the same file as --key"},
        SameFileCase{"SelfsignOutIsTheKey", "true",
                     "selfsign --key k.sealed --out k.sealed --subject /CN=x "
                     "--password-file pw --force",
                     "k.sealed", "--out names the same file as --key"}),
    [](const ::testing::TestParamInfo<SameFileCase> &i) {
      return i.param.name;
    });

// reseal is the one command whose output may be its input: the key is read
// whole before the new sealed key is moved into its place.
TEST(Reseal, InPlaceWithForceStillWorks) {
  Need("k.sealed");
  Need("data");
  ASSERT_EQ(Sh("cp k.sealed inplace.sealed"), 0);
  setenv("MRV_NEW_PASS", "another long password", 1);
  ASSERT_EQ(Keytool("reseal --in inplace.sealed --out ./inplace.sealed "
                    "--password-file pw --new-password-env MRV_NEW_PASS "
                    "--force"),
            0)
      << ReadText("err");
  EXPECT_EQ(Sign("inplace.sealed", "another long password"),
            Sign("k.sealed", kPassword));
}

// The unsealed private key of a sealed key file, checked to be exact DER.
mrv::UniquePtr<RSA> UnsealedKey(const std::string &name,
                                const std::string &password) {
  Bytes der = Unseal(ReadBytes(name), password);
  const unsigned char *p = der.data();
  mrv::UniquePtr<RSA> rsa(
      d2i_RSAPrivateKey(nullptr, &p, static_cast<long>(der.size())));
  EXPECT_TRUE(rsa && p == der.data() + der.size());
  OPENSSL_cleanse(der.data(), der.size());
  return rsa;
}

// ---- sealing passwords ------------------------------------------------------

// A sealed key can be tested offline against guessed passwords (the password
// is the CEA key: no salt, no key derivation), so sealing under fewer than
// 16 bytes warns; the key is sealed all the same.
TEST(SealingPassword, ShortOnesAreWarnedAbout) {
  Need("k.pem");
  const struct {
    const char *command;
    const char *password;
    bool warns;
  } cases[] = {
      {"seal --in k.pem", "fifteen bytes!!", true},
      {"seal --in k.pem", "sixteen bytes!!!", false},
      {"genkey --bits 1024", "short", true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.command) + " / " + c.password);
    WriteText("shortpw", std::string(c.password) + "\n");
    ASSERT_EQ(Keytool(std::string(c.command) +
                      " --out short.sealed --password-file shortpw --force"),
              0)
        << ReadText("err");
    EXPECT_EQ(ReadText("err").find("warning: the password has only") !=
                  std::string::npos,
              c.warns)
        << ReadText("err");
    EXPECT_TRUE(UnsealedKey("short.sealed", c.password));
  }
  setenv("MRV_NEW_PASS", "tiny", 1);
  ASSERT_EQ(Keytool("reseal --in short.sealed --out short2.sealed "
                    "--password-file shortpw --new-password-env MRV_NEW_PASS"),
            0);
  EXPECT_NE(ReadText("err").find("warning: the password has only 4 bytes"),
            std::string::npos)
      << ReadText("err");
}

// ---- genkey -----------------------------------------------------------------

struct GenkeyCase {
  const char *name;
  const char *bits_option;
  int bits;
  bool warns;  // below 2048 bits
};

void PrintTo(const GenkeyCase &c, std::ostream *os) { *os << c.name; }

class Genkey : public ::testing::TestWithParam<GenkeyCase> {};

// The key exists only sealed; certificates, requests and signatures made
// from it are checked by openssl.
TEST_P(Genkey, SealedOnlyAndUsableLikeAnySealedKey) {
  const GenkeyCase &c = GetParam();
  Need("pw");
  Need("data");
  ASSERT_EQ(Sh("rm -rf gen gen.cert.pem gen.req.pem gen.pub.pem && mkdir gen"),
            0);
  ASSERT_EQ(Keytool(std::string("genkey ") + c.bits_option +
                    " --out gen/g.sealed --pubout gen/g.pub.sealed "
                    "--password-file pw"),
            0)
      << ReadText("err");
  EXPECT_EQ(ReadText("err").find("-bit key is below the 2048 bits") !=
                std::string::npos,
            c.warns)
      << ReadText("err");
  ASSERT_EQ(Sh("ls -A gen"), 0);
  EXPECT_EQ(ReadText("out"), "g.pub.sealed\ng.sealed\n");
  EXPECT_EQ(ModeOf("gen/g.sealed"), "0600");
  EXPECT_EQ(ModeOf("gen/g.pub.sealed"), "0600");

  mrv::UniquePtr<RSA> rsa = UnsealedKey("gen/g.sealed", kPassword);
  ASSERT_TRUE(rsa);
  EXPECT_EQ(RSA_bits(rsa.get()), c.bits);
  EXPECT_EQ(RSA_check_key(rsa.get()), 1);
  const BIGNUM *e = nullptr;
  RSA_get0_key(rsa.get(), nullptr, &e, nullptr);
  EXPECT_TRUE(BN_is_word(e, RSA_F4));
  // The sealed public key is the PKCS#1 public DER, as genRSAKeyPwd writes.
  int pub_len = i2d_RSAPublicKey(rsa.get(), nullptr);
  ASSERT_GT(pub_len, 0);
  Bytes pub(static_cast<size_t>(pub_len));
  unsigned char *q = pub.data();
  i2d_RSAPublicKey(rsa.get(), &q);
  EXPECT_EQ(Unseal(ReadBytes("gen/g.pub.sealed"), kPassword), pub);

  ASSERT_EQ(Keytool("selfsign --key gen/g.sealed --password-file pw "
                    "--subject /CN=generated --pem --out gen.cert.pem"),
            0)
      << ReadText("err");
  Openssl("verify -CAfile gen.cert.pem gen.cert.pem");
  Openssl("x509 -in gen.cert.pem -noout -text");
  EXPECT_NE(
      ReadText("out").find("Public-Key: (" + std::to_string(c.bits) + " bit)"),
      std::string::npos);
  Openssl("x509 -in gen.cert.pem -noout -pubkey -out gen.pub.pem");
  ASSERT_EQ(Keytool("csr --key gen/g.sealed --password-file pw --subject "
                    "/CN=generated --out gen.req.pem"),
            0)
      << ReadText("err");
  Openssl("req -in gen.req.pem -verify -noout");

  // sign with the library, verified by openssl against the certificate's key.
  Bytes sig = Sign("gen/g.sealed", kPassword);
  ASSERT_FALSE(sig.empty());
  std::ofstream(At("gen.sig"), std::ios::binary)
      .write(reinterpret_cast<const char *>(sig.data()),
             static_cast<std::streamsize>(sig.size()));
  Openssl("dgst -sha1 -binary -out gen.digest data");
  Openssl(
      "pkeyutl -verify -pubin -inkey gen.pub.pem -in gen.digest "
      "-sigfile gen.sig");
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, Genkey,
    ::testing::Values(GenkeyCase{"Smallest", "--bits 512", 512, true},
                      GenkeyCase{"Odd", "--bits 1000", 1000, true},
                      GenkeyCase{"Default", "", 2048, false}),
    [](const ::testing::TestParamInfo<GenkeyCase> &i) { return i.param.name; });

TEST(Genkey, BitsOutOfRangeAreRefusedAndWriteNothing) {
  Need("pw");
  const struct {
    const char *bits;
    int code;
    const char *message;
  } cases[] = {
      {"511", 5, "keys have 512 to 4096 bits"},
      {"4097", 5, "keys have 512 to 4096 bits"},
      {"0", 5, "keys have 512 to 4096 bits"},
      {"-2048", 5, "keys have 512 to 4096 bits"},
      {"99999999999999999999", 5, "keys have 512 to 4096 bits"},
      {"2k", 1, "--bits needs a number"},
      {"' 1024'", 1, "--bits needs a number"},
      {"''", 1, "--bits is required"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.bits);
    EXPECT_EQ(Keytool(std::string("genkey --bits ") + c.bits +
                      " --out oor.sealed --password-file pw"),
              c.code);
    EXPECT_NE(ReadText("err").find(c.message), std::string::npos)
        << ReadText("err");
    EXPECT_EQ(ModeOf("oor.sealed"), "missing");
  }
}

TEST(Help, GenkeyDocumentsItsOptionsAndTheExitCodes) {
  ASSERT_EQ(Keytool("genkey --help"), 0);
  EXPECT_NE(ReadText("out").find("--bits N"), std::string::npos);
  EXPECT_NE(ReadText("out").find("5  the key size is out of range"),
            std::string::npos);
  ASSERT_EQ(Keytool("--help"), 0);
  EXPECT_NE(ReadText("out").find("genkey"), std::string::npos);
}

// ---- what the tool leaves in its memory ------------------------------------

// The tool's writable memory at the moment it exits (heap, stack, data),
// taken under ptrace at PTRACE_EVENT_EXIT. Returns the exit code, or -1 when
// the process cannot be traced here.
int MemoryAtExit(const std::vector<std::string> &args, Bytes *memory) {
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(g_dir.c_str()) != 0) _exit(126);
    int in = open("/dev/null", O_RDONLY);
    int out = open("out", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = open("err", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || err < 0) _exit(126);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    // Lazy binding saves the vector registers, which can still hold bytes
    // of the last copy made, on the stack; binding at load time (as
    // -z now does) keeps the check to what the tool's code leaves.
    setenv("LD_BIND_NOW", "1", 1);
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(MRV_KEYTOOL));
    for (const std::string &a : args)
      argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) _exit(125);
    mrv::test::ExecProgram(MRV_KEYTOOL, argv.data());
    _exit(127);
  }
  if (pid < 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFSTOPPED(status)) return -1;
  ptrace(PTRACE_SETOPTIONS, pid, nullptr,
         reinterpret_cast<void *>(PTRACE_O_TRACEEXIT | PTRACE_O_EXITKILL));
  ptrace(PTRACE_CONT, pid, nullptr, nullptr);
  for (;;) {
    if (waitpid(pid, &status, 0) != pid) return -1;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return -1;
    int sig = 0;
    if (status >> 8 == (SIGTRAP | (PTRACE_EVENT_EXIT << 8))) {
      std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
      int mem =
          open(("/proc/" + std::to_string(pid) + "/mem").c_str(), O_RDONLY);
      std::string line;
      while (mem >= 0 && std::getline(maps, line)) {
        unsigned long start = 0, end = 0;
        char perms[5] = {0};
        if (std::sscanf(line.c_str(), "%lx-%lx %4s", &start, &end, perms) != 3)
          continue;
        if (perms[0] != 'r' || perms[1] != 'w') continue;
        if (end - start > (1ul << 30)) continue;  // reserved, never touched
        size_t at = memory->size();
        memory->resize(at + (end - start));
        ssize_t n = pread(mem, memory->data() + at, end - start,
                          static_cast<off_t>(start));
        memory->resize(at + (n > 0 ? static_cast<size_t>(n) : 0));
      }
      if (mem >= 0) close(mem);
    } else if (WIFSTOPPED(status)) {
      sig = WSTOPSIG(status);
    }
    ptrace(PTRACE_CONT, pid, nullptr, reinterpret_cast<void *>(sig));
  }
}

// How many places in memory hold 16 or more bytes of d, p, q, dP, dQ or
// qInv, in DER order or as BIGNUM words of either byte order.
int CopiesOfPrivateParts(const Bytes &memory, const RSA *rsa) {
  const BIGNUM *d = nullptr, *p = nullptr, *q = nullptr, *dp = nullptr,
               *dq = nullptr, *qinv = nullptr;
  RSA_get0_key(rsa, nullptr, nullptr, &d);
  RSA_get0_factors(rsa, &p, &q);
  RSA_get0_crt_params(rsa, &dp, &dq, &qinv);
  int copies = 0;
  for (const BIGNUM *bn : {d, p, q, dp, dq, qinv})
    copies += mrv::test::CopiesOfNumber(memory, bn);
  return copies;
}

// The count finds a private number in memory, as DER bytes and as words
// stored in this host's byte order or in the other one.
TEST(MemoryScan, FindsANumberPlantedInAnyForm) {
  Need("k.pem");
  mrv::UniquePtr<BIO> bio(BIO_new_file(At("k.pem").c_str(), "r"));
  ASSERT_TRUE(bio);
  mrv::UniquePtr<RSA> key(
      PEM_read_bio_RSAPrivateKey(bio.get(), nullptr, nullptr, nullptr));
  ASSERT_TRUE(key);
  const BIGNUM *q = RSA_get0_q(key.get());
  const Bytes noise = mrv::test::Pattern(4096, 9);
  for (const Bytes &planted :
       {mrv::test::NumberAs(q, mrv::test::NumberForm::kBigEndianBytes),
        mrv::test::WordsAsStored(q, false),
        mrv::test::WordsAsStored(q, true)}) {
    Bytes memory = noise;
    memory.insert(memory.begin() + 1001, planted.begin(), planted.end());
    EXPECT_EQ(CopiesOfPrivateParts(noise, key.get()), 0);
    EXPECT_EQ(CopiesOfPrivateParts(memory, key.get()), 1);
  }
}

std::vector<std::string> Words(const std::string &text) {
  std::istringstream in(text);
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

// After seal, OpenSSL's decoders had left the key's DER (d, p, q) in freed
// heap, once per decoding stage (1 to 2 full copies, 16 to 24 places in
// all). Every input form, genkey and the commands that unseal are checked.
TEST(Regression, NoCopyOfThePrivateKeyIsLeftInMemory) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "LeakSanitizer traces the tool itself at exit";
#endif
  Need("k.sealed");
  Need("k.der");
  Need("k.p8.der");
  Need("k.enc.pem");
  Need("k.p8enc.pem");
  Need("inpw");
  mrv::UniquePtr<BIO> bio(BIO_new_file(At("k.pem").c_str(), "r"));
  ASSERT_TRUE(bio);
  mrv::UniquePtr<RSA> key(
      PEM_read_bio_RSAPrivateKey(bio.get(), nullptr, nullptr, nullptr));
  ASSERT_TRUE(key);
  const std::string seal_args =
      " --out mem.sealed --password-file pw --in-password-file inpw --force";
  const char *const commands[] = {
      "seal --in k.pem",     "seal --in k.der",       "seal --in k.p8.der",
      "seal --in k.enc.pem", "seal --in k.p8enc.pem",
  };
  for (const char *c : commands) {
    SCOPED_TRACE(c);
    Bytes memory;
    int rc = MemoryAtExit(Words(c + seal_args), &memory);
    if (rc == -1) GTEST_SKIP() << "the tool cannot be traced here";
    ASSERT_EQ(rc, 0) << ReadText("err");
    ASSERT_GT(memory.size(), 100000u);
    EXPECT_EQ(CopiesOfPrivateParts(memory, key.get()), 0);
  }
  const char *const unsealing[] = {
      "reseal --in k.sealed --out mem2.sealed --password-file pw "
      "--new-password-file pw --force",
      "selfsign --key k.sealed --password-file pw --subject /CN=m --out "
      "mem.der --force",
      "csr --key k.sealed --password-file pw --subject /CN=m --out mem.csr "
      "--force",
  };
  for (const char *c : unsealing) {
    SCOPED_TRACE(c);
    Bytes memory;
    ASSERT_EQ(MemoryAtExit(Words(c), &memory), 0) << ReadText("err");
    EXPECT_EQ(CopiesOfPrivateParts(memory, key.get()), 0);
  }
  SCOPED_TRACE("genkey");
  Bytes memory;
  ASSERT_EQ(MemoryAtExit(Words("genkey --bits 1024 --out memgen.sealed "
                               "--password-file pw --force"),
                         &memory),
            0)
      << ReadText("err");
  mrv::UniquePtr<RSA> generated = UnsealedKey("memgen.sealed", kPassword);
  ASSERT_TRUE(generated);
  EXPECT_EQ(CopiesOfPrivateParts(memory, generated.get()), 0);
}

}  // namespace
