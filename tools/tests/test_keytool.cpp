// morvane-keytool end to end: its outputs go through the library's own
// operations (CEA_decrypt, sign, verifySign) and through the openssl command.
#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "morvane_api.h"
#include "internal/ownership.h"
#include "testing/pki.h"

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
  return Sh(std::string("'") + MRV_KEYTOOL + "' " + args);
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

TEST(Csr, VerifiesWithOpensslAndCarriesTheSubject) {
  Need("k.sealed");
  ASSERT_EQ(Keytool("csr --key k.sealed --password-file pw "
                    "--subject '/C=AA/O=Slash\\/Org/CN=Name' --out req.pem"),
            0)
      << ReadText("err");
  Openssl("req -in req.pem -verify -noout");
  Openssl("req -in req.pem -noout -subject");
  EXPECT_EQ(ReadText("out"), "subject=C = AA, O = Slash/Org, CN = Name\n");
  Openssl("req -in req.pem -noout -text");
  EXPECT_NE(ReadText("out").find("sha256WithRSAEncryption"), std::string::npos);
}

TEST(Selfsign, CertificateHoldsTheSealedKeyAndTheRequestedFields) {
  Need("cert.der");
  Need("k.pub.pem");
  Openssl("x509 -inform DER -in cert.der -noout -subject -serial");
  EXPECT_EQ(ReadText("out"),
            "subject=C = AA, O = Morvane Test, CN = t.example\nserial=2A\n");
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
  for (const char *cmd :
       {"", "seal ", "reseal ", "pubkey ", "csr ", "selfsign ", "inspect "}) {
    SCOPED_TRACE(cmd);
    ASSERT_EQ(Keytool(std::string(cmd) + "--help"), 0);
    EXPECT_NE(ReadText("out").find("5  the key size is out of range"),
              std::string::npos);
  }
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

}  // namespace
