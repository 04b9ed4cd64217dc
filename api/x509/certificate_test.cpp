// verifySign, getCertID, getPublicKey, publicEncryptCert and
// publicDecryptCert on DER certificates made by the fixture, checked against
// OpenSSL as the peer (its C API and the openssl command).
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "morvane_api.h"
#include "testing/chunked_round_trip.h"
#include "testing/pki.h"

namespace {

using mrv::test::Bytes;
using mrv::test::CertWithSubject;
using mrv::test::ChunkedDirection;
using mrv::test::Concat;
using mrv::test::ExpectChunkedRoundTrip;
using mrv::test::KeyA;
using mrv::test::KeyB;
using mrv::test::kPassword;
using mrv::test::kRvSentinel;
using mrv::test::Len;
using mrv::test::NameEntry;
using mrv::test::OutArea;
using mrv::test::QueuedError;
using mrv::test::RandomBytes;
using mrv::test::RsaFixture;
using mrv::test::RsaPeer;
using mrv::test::RunCommand;
using mrv::test::Sha1;
using mrv::test::TempDir;
using mrv::test::ToBytes;

// A signature made by sign with KeyA over data.
Bytes SignA(const Bytes &data) {
  // Signs with the sealed form of KeyA's private key, which sign opens with kPassword. A call that
  // fails is recorded as a test failure but does not stop the helper: GoogleTest's ASSERT macros
  // return from a void function and this one returns a value, so callers assert the signature's
  // size where they depend on it.
  Bytes key = KeyA().Sealed();
  OutArea sig;
  EXPECT_EQ(sign(data.data(), Len(data), key.data(), Len(key), kPassword,
                 sig.data(), &sig.len),
            0);
  return sig.Data();
}

// ---- verifySign ---------------------------------------------------------

enum class Change { kNone, kDataByte, kOtherCert, kSignatureByte };

// One verification: what is altered after signing, and the result that verifySign must then give.
struct VerifyCase {
  const char *name;
  Change change;
  int expected;
};
// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of the type it prints. Without it a failing case would be shown as the raw bytes of the struct,
// pointer values included.
void PrintTo(const VerifyCase &c, std::ostream *os) { *os << c.name; }

class VerifySign : public ::testing::TestWithParam<VerifyCase> {};

// Signs first and applies the change afterwards, so the signature still belongs to the original
// data and KeyA. A changed certificate is passed in place of KeyA's, while a changed data or
// signature byte is flipped in the local copy.
TEST_P(VerifySign, ChecksSignatureFromSign) {
  const VerifyCase &c = GetParam();
  Bytes data = ToBytes("payment order 42");
  Bytes sig = SignA(data);
  // The size is asserted before the changes because the signature case writes to index 64. 128
  // bytes is the length of one block under KeyA's modulus.
  ASSERT_EQ(sig.size(), 128u);
  Bytes cert = c.change == Change::kOtherCert ? KeyB().cert : KeyA().cert;
  if (c.change == Change::kDataByte) data[3] ^= 0x01;
  if (c.change == Change::kSignatureByte) sig[64] ^= 0x01;
  // The queue is emptied and rv is set to the sentinel after signing, so what the checks below
  // find comes from verifySign and not from the sign call.
  ERR_clear_error();
  rv = kRvSentinel;
  EXPECT_EQ(verifySign(data.data(), Len(data), cert.data(), Len(cert),
                       sig.data(), Len(sig)),
            c.expected);
  // The block holds the bare SHA-1 digest with no algorithm identifier around it, so
  // RSA_public_decrypt returns 20 and that count stays in rv.
  if (c.expected == 0) {
    EXPECT_EQ(rv, 20) << "rv holds the signature block's length";
  } else {
    EXPECT_EQ(rv, QueuedError()) << "rv is not the captured error value";
  }
  // With -8 the RSA call itself failed and OpenSSL has queued an error, so rv has to be non-zero.
  // With -19 the RSA call succeeded and the digests differ, so rv is compared with the queue but
  // is not required to be non-zero.
  if (c.expected == -8) {
    EXPECT_NE(rv, 0);
  }
}

// The two failure codes separate two stages. A changed data byte still gives a well-formed block
// that holds another digest, hence -19. The wrong key or a changed signature byte gives a block
// whose padding does not check, hence -8 before a digest is compared.
const VerifyCase kVerifyCases[] = {
    {"Matches", Change::kNone, 0},
    {"DataByteChanged", Change::kDataByte, -19},
    {"OtherKeysCertificate", Change::kOtherCert, -8},
    {"SignatureByteChanged", Change::kSignatureByte, -8},
};

INSTANTIATE_TEST_SUITE_P(Cases, VerifySign, ::testing::ValuesIn(kVerifyCases),
                         [](const auto &info) { return info.param.name; });

// A signature whose recovered block is the first `prefix` digest bytes
// followed by `zeros` zero bytes, one of which may be made non-zero.
Bytes BlockSignature(const Bytes &data, size_t prefix, size_t zeros,
                     int nonzero_at = -1) {
  // RSA_private_encrypt is called directly because sign offers no way to choose the block's
  // content. nonzero_at is an index into the whole block and not into the zero bytes: with a
  // prefix of 20, index 25 is the sixth zero byte. A value of -1 leaves the zeros as they are.
  Bytes md = Sha1(data);
  Bytes block(md.begin(), md.begin() + prefix);
  block.resize(prefix + zeros, 0);
  if (nonzero_at >= 0) block[nonzero_at] = 0x01;
  return RsaPeer(RSA_private_encrypt, block, KeyA().rsa.get());
}

// The recovered bytes here all agree with the digest, so comparing no more than the block's length
// would accept a signature that carries one digest byte. VerifyWithKey therefore refuses a block
// below 20 bytes before its comparison loop; 19 is the longest such block.
TEST(Regression, VerifySignShortBlockIsRejected) {
  Bytes data = ToBytes("short block");
  for (size_t prefix : {1u, 19u}) {
    SCOPED_TRACE("digest bytes in the block: " + std::to_string(prefix));
    Bytes sig = BlockSignature(data, prefix, 0);
    ASSERT_EQ(sig.size(), 128u);
    EXPECT_EQ(verifySign(data.data(), Len(data), KeyA().cert.data(),
                         Len(KeyA().cert), sig.data(), Len(sig)),
              -19);
  }
}

// The shape of a block after its 20 digest bytes: how many zero bytes follow, and the index in the
// whole block of the one made non-zero, or -1 for none.
struct BlockCase {
  const char *name;
  size_t zeros;
  int nonzero_at;
  int expected;
};
void PrintTo(const BlockCase &c, std::ostream *os) { *os << c.name; }

class VerifySignBlock : public ::testing::TestWithParam<BlockCase> {};

// VerifyWithKey puts the 20-byte digest into a 64-byte area filled with zeros and compares as many
// bytes as the block has. A longer block thus matches when its tail is zero, and this test pins
// that behaviour together with its upper limit.
TEST_P(VerifySignBlock, ComparesAgainstTheZeroFilledDigestArea) {
  const BlockCase &c = GetParam();
  Bytes data = ToBytes("long block");
  Bytes sig = BlockSignature(data, 20, c.zeros, c.nonzero_at);
  rv = kRvSentinel;
  EXPECT_EQ(verifySign(data.data(), Len(data), KeyA().cert.data(),
                       Len(KeyA().cert), sig.data(), Len(sig)),
            c.expected);
  if (c.expected == 0) {
    // On success rv holds the recovered length, tail included: 20 + 12 gives 32 and 20 + 44 gives
    // 64.
    EXPECT_EQ(rv, static_cast<int>(20 + c.zeros));
  }
}

// Tails of 12, 44 and 45 zeros make blocks of 32, 64 and 65 bytes. Index 63 is the last byte of
// the 64-byte area, so that case shows the comparison reaching its end. The 65-byte block is
// refused for its length alone, although its tail is all zero.
const BlockCase kBlockCases[] = {
    {"Digest32ZeroTail", 12, -1, 0}, {"Digest32NonZeroTail", 12, 25, -19},
    {"Digest64ZeroTail", 44, -1, 0}, {"Digest64NonZeroLastByte", 44, 63, -19},
    {"Block65Bytes", 45, -1, -19},
};

INSTANTIATE_TEST_SUITE_P(Shapes, VerifySignBlock,
                         ::testing::ValuesIn(kBlockCases),
                         [](const auto &info) { return info.param.name; });

// ---- argument checks of all five ----------------------------------------

enum class CertOp { kVerify, kCertId, kPublicKey, kEncrypt, kDecrypt };

// The names serve as trace text and as the first part of generated test names, where GoogleTest
// accepts letters, digits and underscores, so they have to keep to those characters.
const char *CertOpName(CertOp op) {
  switch (op) {
    case CertOp::kVerify:
      return "verifySign";
    case CertOp::kCertId:
      return "getCertID";
    case CertOp::kPublicKey:
      return "getPublicKey";
    case CertOp::kEncrypt:
      return "publicEncryptCert";
    case CertOp::kDecrypt:
      return "publicDecryptCert";
  }
  return "";
}

// The union of the arguments of the five operations. Call passes on those the chosen operation
// takes and ignores the rest, so a fault in an ignored field has no effect on the result.
struct CallArgs {
  const unsigned char *data;
  int len;
  const unsigned char *cert;
  int cert_len;
  const unsigned char *sig;
  int sig_len;
  unsigned char *out;
  int *out_len;
};

int Call(CertOp op, const CallArgs &a) {
  switch (op) {
    case CertOp::kVerify:
      return verifySign(a.data, a.len, a.cert, a.cert_len, a.sig, a.sig_len);
    case CertOp::kCertId:
      return getCertID(a.cert, a.cert_len, a.out, a.out_len);
    case CertOp::kPublicKey:
      return getPublicKey(a.cert, a.cert_len, a.out, a.out_len);
    case CertOp::kEncrypt:
      return publicEncryptCert(a.data, a.len, a.cert, a.cert_len, a.out,
                               a.out_len);
    case CertOp::kDecrypt:
      return publicDecryptCert(a.data, a.len, a.cert, a.cert_len, a.out,
                               a.out_len);
  }
  return 0;
}

constexpr CertOp kAllCertOps[] = {CertOp::kVerify, CertOp::kCertId,
                                  CertOp::kPublicKey, CertOp::kEncrypt,
                                  CertOp::kDecrypt};

enum class ArgFault {
  kNullData,
  kZeroLength,
  kNegativeLength,
  kNullCert,
  kZeroCertLength,
  kNegativeCertLength,
  kNullSignature,
  kZeroSignatureLength,
  kNegativeSignatureLength,
  kNullOut,
  kNullOutLength,
};

struct ArgCase {
  std::string name;
  CertOp op;
  ArgFault fault;
};
void PrintTo(const ArgCase &c, std::ostream *os) { *os << c.name; }

// Pairs each operation with faults in arguments it really takes; a null data pointer given to
// getCertID, for example, would be ignored and the call would succeed. verifySign gets 9 cases,
// getCertID and getPublicKey 5 each, and the two block operations 8 each, 35 in all.
std::vector<ArgCase> ArgCases() {
  const std::pair<const char *, ArgFault> data_faults[] = {
      {"NullData", ArgFault::kNullData},
      {"ZeroLength", ArgFault::kZeroLength},
      {"NegativeLength", ArgFault::kNegativeLength}};
  const std::pair<const char *, ArgFault> cert_faults[] = {
      {"NullCert", ArgFault::kNullCert},
      {"ZeroCertLength", ArgFault::kZeroCertLength},
      {"NegativeCertLength", ArgFault::kNegativeCertLength}};
  const std::pair<const char *, ArgFault> sig_faults[] = {
      {"NullSignature", ArgFault::kNullSignature},
      {"ZeroSignatureLength", ArgFault::kZeroSignatureLength},
      {"NegativeSignatureLength", ArgFault::kNegativeSignatureLength}};
  const std::pair<const char *, ArgFault> out_faults[] = {
      {"NullOut", ArgFault::kNullOut},
      {"NullOutLength", ArgFault::kNullOutLength}};
  std::vector<ArgCase> cases;
  // A generic lambda, because the fault arrays differ in length and so in type: three entries for
  // data, certificate and signature, two for the outputs.
  auto add = [&](CertOp op, const auto &faults) {
    for (const auto &[name, fault] : faults)
      cases.push_back({std::string(CertOpName(op)) + "_" + name, op, fault});
  };
  for (CertOp op : kAllCertOps) {
    add(op, cert_faults);
    if (op == CertOp::kVerify) add(op, sig_faults);
    if (op != CertOp::kCertId && op != CertOp::kPublicKey) add(op, data_faults);
    if (op != CertOp::kVerify) add(op, out_faults);
  }
  return cases;
}

class CertArgumentCheck : public ::testing::TestWithParam<ArgCase> {};

// Starts from arguments that are valid for the operation and spoils exactly one, so -1 can be put
// down to that one. The argument checks return before a Frame is made, which is why rv and the
// output have to be left as they were.
TEST_P(CertArgumentCheck, ReturnsMinusOneLeavingRvAndOutputs) {
  const ArgCase &c = GetParam();
  const RsaFixture &a = KeyA();
  Bytes data = ToBytes("argument check");
  Bytes sig = SignA(data);
  // publicDecryptCert needs a block made with the private key to have valid input. The replacement
  // has to come before args is filled, since args keeps a pointer into data's storage.
  if (c.op == CertOp::kDecrypt)
    data = RsaPeer(RSA_private_encrypt, data, a.rsa.get());
  OutArea out;
  CallArgs args{data.data(), Len(data), a.cert.data(), Len(a.cert),
                sig.data(),  Len(sig),  out.data(),    &out.len};
  switch (c.fault) {
    case ArgFault::kNullData:
      args.data = nullptr;
      break;
    case ArgFault::kZeroLength:
      args.len = 0;
      break;
    case ArgFault::kNegativeLength:
      args.len = -1;
      break;
    case ArgFault::kNullCert:
      args.cert = nullptr;
      break;
    case ArgFault::kZeroCertLength:
      args.cert_len = 0;
      break;
    case ArgFault::kNegativeCertLength:
      args.cert_len = -1;
      break;
    case ArgFault::kNullSignature:
      args.sig = nullptr;
      break;
    case ArgFault::kZeroSignatureLength:
      args.sig_len = 0;
      break;
    case ArgFault::kNegativeSignatureLength:
      args.sig_len = -1;
      break;
    case ArgFault::kNullOut:
      // getCertID and publicEncryptCert pass INT_MAX as the size to their bounded forms. Those
      // accept a null area with size 0 alone, so a null out is refused here.
      args.out = nullptr;
      break;
    case ArgFault::kNullOutLength:
      args.out_len = nullptr;
      break;
  }
  rv = kRvSentinel;
  EXPECT_EQ(Call(c.op, args), -1);
  EXPECT_EQ(rv, kRvSentinel);
  EXPECT_TRUE(out.Untouched());
}

INSTANTIATE_TEST_SUITE_P(Table, CertArgumentCheck,
                         ::testing::ValuesIn(ArgCases()),
                         [](const auto &info) { return info.param.name; });

// ---- certificates the key operations cannot use -------------------------

struct UnusableCase {
  const char *name;
  // A function and not the bytes themselves, so filling the table creates no certificate; the test
  // body asks for it. The result is a reference, so the bytes must outlive the call.
  const Bytes &(*cert)();
  const char *subject_lines;  // getCertID's output, or null when it fails
};
void PrintTo(const UnusableCase &c, std::ostream *os) { *os << c.name; }

const Bytes &PemCert() { return KeyA().cert_pem; }
// The static local gives the returned reference storage that lasts, and makes repeated calls
// return the same bytes.
const Bytes &RandomCert() {
  static const Bytes b = RandomBytes(400);
  return b;
}

class UnusableCert : public ::testing::TestWithParam<UnusableCase> {};

// The DSA and EC certificates decode but hold no RSA key: the four key operations fail while
// getCertID, which reads the subject alone, succeeds. PEM text and random bytes do not decode as
// DER, so there all five fail. A failure here returns a positive OpenSSL error value, the same one
// left in rv, and not a negative MRV_ code.
TEST_P(UnusableCert, KeyOperationsReturnTheCapturedError) {
  const UnusableCase &c = GetParam();
  const Bytes &cert = c.cert();
  Bytes data = ToBytes("data");
  Bytes sig = SignA(data);
  for (CertOp op : kAllCertOps) {
    SCOPED_TRACE(CertOpName(op));
    OutArea out;
    CallArgs args{data.data(), Len(data), cert.data(), Len(cert),
                  sig.data(),  Len(sig),  out.data(),  &out.len};
    // Both are reset for each operation, since the one before has left its own error in the queue
    // and in rv.
    ERR_clear_error();
    rv = kRvSentinel;
    int result = Call(op, args);
    if (op == CertOp::kCertId && c.subject_lines != nullptr) {
      EXPECT_EQ(result, 0);
      EXPECT_EQ(mrv::test::ToString(out.Data()), c.subject_lines);
      continue;
    }
    EXPECT_GT(result, 0) << "expected the captured OpenSSL error value";
    EXPECT_EQ(rv, result);
    EXPECT_TRUE(out.Untouched());
  }
}

const UnusableCase kUnusableCases[] = {
    {"Dsa", mrv::test::DsaCert, "AA\r\nDsa\r\nHolder"},
    {"Ec", mrv::test::EcCert, "AA\r\nEc\r\nHolder"},
    {"PemText", PemCert, nullptr},
    {"RandomBytes", RandomCert, nullptr},
};

INSTANTIATE_TEST_SUITE_P(Kinds, UnusableCert,
                         ::testing::ValuesIn(kUnusableCases),
                         [](const auto &info) { return info.param.name; });

// ---- getCertID ----------------------------------------------------------

struct SubjectCase {
  const char *name;
  std::vector<NameEntry> subject;
  std::string lines;
};
void PrintTo(const SubjectCase &c, std::ostream *os) { *os << c.name; }

class GetCertId : public ::testing::TestWithParam<SubjectCase> {};

// RenderCertIdOf collects each value followed by CR LF and leaves the last CR LF out of the
// length. For AA, Org and Name that is 15 bytes collected and 13 written. The output is counted
// bytes and not a C string.
TEST_P(GetCertId, GivesSubjectValuesAsLines) {
  const SubjectCase &c = GetParam();
  Bytes cert = CertWithSubject(c.subject);
  OutArea out;
  rv = kRvSentinel;
  ASSERT_EQ(getCertID(cert.data(), Len(cert), out.data(), &out.len), 0);
  EXPECT_EQ(out.len, static_cast<int>(c.lines.size()));
  EXPECT_EQ(mrv::test::ToString(out.Data()), c.lines);
  EXPECT_TRUE(out.UnwrittenFrom(c.lines.size())) << "no terminating zero";
  EXPECT_EQ(rv, kRvSentinel) << "getCertID stores nothing in rv on success";
}

// These stand above the table because its entries copy them, and objects in one source file are
// initialised in the order of their definitions.
const std::string kLongO(600, 'o'), kLongCn(2000, 'c');

// The table pins how special characters come out. Of a=b=c the part after the last equals sign is
// left, and the single value x/y gives two lines, x and then x/y. A backslash stays as it is,
// while the two bytes of a UTF-8 letter become eight characters of escape text. The long values
// use a plain ASN.1 string type because OpenSSL applies an attribute's length limit to the
// MBSTRING types.
const SubjectCase kSubjectCases[] = {
    {"ThreeEntries", mrv::test::Subject("Org", "Name"), "AA\r\nOrg\r\nName"},
    {"OneEntry", {{"CN", MBSTRING_ASC, "Solo"}}, "Solo"},
    {"ValueWithEquals",
     {{"O", MBSTRING_ASC, "Org"}, {"CN", MBSTRING_ASC, "a=b=c"}},
     "Org\r\nc"},
    {"ValueWithSlash",
     {{"O", MBSTRING_ASC, "x/y"}, {"CN", MBSTRING_ASC, "Name"}},
     "x\r\nx/y\r\nName"},
    {"ValueWithBackslash", {{"CN", MBSTRING_ASC, "a\\b"}}, "a\\b"},
    {"NonAsciiValue", {{"CN", MBSTRING_UTF8, "\xC3\xA9"}}, "\\xC3\\xA9"},
    {"NoEntries", {}, ""},
    {"LongValues",
     {{"O", V_ASN1_UTF8STRING, kLongO}, {"CN", V_ASN1_UTF8STRING, kLongCn}},
     kLongO + "\r\n" + kLongCn},
};

INSTANTIATE_TEST_SUITE_P(Subjects, GetCertId,
                         ::testing::ValuesIn(kSubjectCases),
                         [](const auto &info) { return info.param.name; });

// A registered short name may hold "/" and be of any length, so no length of
// the certificate bounds getCertID's text: morvane_certid renders first and
// writes only into the area it is given.
TEST(Regression, CertIdOfARegisteredSlashNameIsSizedByRendering) {
  const Bytes cert = mrv::test::RegisteredSlashNameCert();
  int need = -1;
  rv = kRvSentinel;
  // A null area of size 0 is the way to ask for the length: *outlen is set before the size is
  // compared, so the refusal still reports it.
  ASSERT_EQ(morvane_certid(cert.data(), Len(cert), nullptr, 0, &need),
            MRV_ERR_AREA_TOO_SMALL);
  ASSERT_GT(need, 4096) << "longer than the PHP modules' fixed area";
  EXPECT_EQ(rv, kRvSentinel);

  // Sixteen spare bytes with a fixed fill show a write past the text. The size passed below is
  // need - 1 and then need, the two sides of the limit.
  std::vector<unsigned char> area(static_cast<size_t>(need) + 16, 0xA5);
  int len = -1;
  EXPECT_EQ(morvane_certid(cert.data(), Len(cert), area.data(), need - 1, &len),
            MRV_ERR_AREA_TOO_SMALL);
  EXPECT_EQ(len, need);
  EXPECT_TRUE(std::all_of(area.begin(), area.end(), [](unsigned char b) {
    return b == 0xA5;
  })) << "nothing written into a short area";

  ASSERT_EQ(morvane_certid(cert.data(), Len(cert), area.data(), need, &len), 0);
  EXPECT_EQ(len, need);
  EXPECT_EQ(area[static_cast<size_t>(need)], 0xA5) << "nothing past the text";

  // getCertID is told no size, so the caller must already have room for the whole text; here the
  // length comes from the bounded calls above.
  std::vector<unsigned char> plain(static_cast<size_t>(need));
  int plain_len = -1;
  ASSERT_EQ(getCertID(cert.data(), Len(cert), plain.data(), &plain_len), 0);
  EXPECT_EQ(plain_len, need);
  EXPECT_TRUE(std::equal(plain.begin(), plain.end(), area.begin()));
  EXPECT_EQ(rv, kRvSentinel);
}

TEST(CertId, BoundedFormGivesGetCertIdsResultsAndFailures) {
  const Bytes cert = CertWithSubject(mrv::test::Subject("Org", "Name"));
  OutArea out;
  // 13 is the exact length of the text: 2 + 3 + 4 for the values and 2 for each of the two
  // separators.
  ASSERT_EQ(morvane_certid(cert.data(), Len(cert), out.data(), 13, &out.len),
            0);
  EXPECT_EQ(mrv::test::ToString(out.Data()), "AA\r\nOrg\r\nName");
  const Bytes junk = {0x30, 0x03, 0x02, 0x01, 0x00};
  int len = -1;
  OutArea plain;
  // The results are compared with each other because a decoding failure returns OpenSSL's own
  // error value, which the test does not fix.
  EXPECT_EQ(morvane_certid(junk.data(), Len(junk), out.data(), 100, &len),
            getCertID(junk.data(), Len(junk), plain.data(), &plain.len));
  EXPECT_EQ(len, -1) << "a failure reports no length";
  EXPECT_EQ(morvane_certid(cert.data(), Len(cert), nullptr, 5, &len),
            MRV_ERR_ARGS);
  EXPECT_EQ(morvane_certid(cert.data(), Len(cert), out.data(), -1, &len),
            MRV_ERR_ARGS);
}

// An empty subject renders as no text, which fits the null area of size 0
// the header allows: nothing is copied from or to anywhere.
TEST(Regression, CertIdOfAnEmptySubjectIntoNoAreaCopiesNothing) {
  const Bytes cert = CertWithSubject({});
  int len = -1;
  rv = kRvSentinel;
  EXPECT_EQ(morvane_certid(cert.data(), Len(cert), nullptr, 0, &len), 0);
  EXPECT_EQ(len, 0);
  EXPECT_EQ(rv, kRvSentinel);
}

// ---- getPublicKey -------------------------------------------------------

TEST(CertGetPublicKey, EqualsOpensslRsaPublicKeyDer) {
  const RsaFixture &a = KeyA();
  TempDir dir;
  const std::string cert = dir.Write("cert.der", a.cert);
  ASSERT_EQ(RunCommand("openssl x509 -inform DER -in " + cert +
                       " -pubkey -noout -out " + dir.Path("pub.pem")),
            0);
  ASSERT_EQ(
      RunCommand("openssl rsa -pubin -in " + dir.Path("pub.pem") +
                 " -RSAPublicKey_out -outform DER -out " + dir.Path("pk.der")),
      0);
  Bytes expected = dir.Read("pk.der");
  ASSERT_EQ(expected.size(), 140u);

  // Bytes after the certificate's encoding are ignored.
  for (const Bytes &in : {a.cert, Concat({a.cert, Bytes(16, 0x30)})}) {
    SCOPED_TRACE("input length " + std::to_string(in.size()));
    OutArea out;
    rv = kRvSentinel;
    ASSERT_EQ(getPublicKey(in.data(), Len(in), out.data(), &out.len), 0);
    EXPECT_EQ(out.len, 140);
    // rv holds the return value of i2d_RSAPublicKey, which is the length of the encoding.
    EXPECT_EQ(rv, 140);
    EXPECT_EQ(out.Data(), expected);
    EXPECT_EQ(Bytes(out.buf.begin(), out.buf.begin() + 7),
              Bytes({0x30, 0x81, 0x89, 0x02, 0x81, 0x81, 0x00}));
    EXPECT_TRUE(out.UnwrittenFrom(140));
  }
}

// ---- publicEncryptCert / publicDecryptCert --------------------------------

class CertPublicEncryptChunks : public ::testing::TestWithParam<int> {};

// Checks the encryption from two sides, with the openssl command on the private key and with the
// library's own privateDecryptPwd. The lambdas capture locals by reference, which holds because
// the round trip runs before this body returns.
TEST_P(CertPublicEncryptChunks, EachBlockDecryptsWithOpensslToItsChunk) {
  const RsaFixture &a = KeyA();
  const Bytes sealed = a.Sealed();
  ChunkedDirection d;
  d.encrypt = [&](const Bytes &data, OutArea *enc) {
    return publicEncryptCert(data.data(), Len(data), a.cert.data(), Len(a.cert),
                             enc->data(), &enc->len);
  };
  d.peer_file = "key.pem";
  d.peer_pem = a.key_pem;
  d.peer_command = [](const std::string &key) {
    return "openssl pkeyutl -decrypt -inkey " + key;
  };
  d.decrypt = [&](const OutArea &enc, OutArea *dec) {
    return privateDecryptPwd(enc.buf.data(), enc.len, sealed.data(),
                             Len(sealed), kPassword, dec->data(), &dec->len);
  };
  ExpectChunkedRoundTrip(d, a.k(), GetParam());
}

// With a 128-byte modulus and 11 bytes of padding a chunk holds up to 117 bytes. 1 and 117 give
// one block, 118 gives two with a single byte in the second, and 234 fills two exactly.
INSTANTIATE_TEST_SUITE_P(Sizes, CertPublicEncryptChunks,
                         ::testing::Values(1, 117, 118, 234));

// The bounded form reads the modulus from the certificate: an area shorter
// than the encryption gets nothing and the exact length; an area of that
// length gets publicEncryptCert's bytes, length and rv.
TEST(CertPublicEncrypt, BoundedFormSaysTheExactLengthBeforeEncrypting) {
  const RsaFixture &a = KeyA();
  // The division rounds up to whole chunks. With k = 128 it is (5000 + 116) / 117 = 43 blocks, and
  // 43 * 128 gives 5504 bytes.
  const int n = 5000, k = a.k(), need = k * ((n + k - 12) / (k - 11));
  const Bytes data = RandomBytes(n);
  std::vector<unsigned char> area(static_cast<size_t>(need) + 16, 0xA5);
  int len = -1;
  rv = kRvSentinel;
  EXPECT_EQ(
      morvane_public_encrypt_cert(data.data(), n, a.cert.data(), Len(a.cert),
                                  area.data(), need - 1, &len),
      MRV_ERR_AREA_TOO_SMALL);
  EXPECT_EQ(len, need);
  EXPECT_TRUE(std::all_of(area.begin(), area.end(), [](unsigned char b) {
    return b == 0xA5;
  })) << "nothing written into a short area";
  EXPECT_EQ(morvane_public_encrypt_cert(data.data(), n, a.cert.data(),
                                        Len(a.cert), nullptr, 0, &len),
            MRV_ERR_AREA_TOO_SMALL);
  EXPECT_EQ(len, need);

  ASSERT_EQ(morvane_public_encrypt_cert(data.data(), n, a.cert.data(),
                                        Len(a.cert), area.data(), need, &len),
            0);
  EXPECT_EQ(len, need);
  // rv keeps the result of the last RSA call, which is one block's length and not the total in
  // len.
  EXPECT_EQ(rv, k);
  EXPECT_EQ(area[static_cast<size_t>(need)], 0xA5) << "nothing past it";
  const Bytes sealed = a.Sealed();
  OutArea dec;
  // Random padding rules out a comparison with bytes from a second encryption, so the content is
  // checked by decrypting it.
  ASSERT_EQ(privateDecryptPwd(area.data(), need, sealed.data(), Len(sealed),
                              kPassword, dec.data(), &dec.len),
            0);
  EXPECT_EQ(dec.Data(), data);

  EXPECT_EQ(morvane_public_encrypt_cert(data.data(), n, a.cert.data(),
                                        Len(a.cert), nullptr, 5, &len),
            MRV_ERR_ARGS);
  EXPECT_EQ(morvane_public_encrypt_cert(data.data(), n, a.cert.data(),
                                        Len(a.cert), area.data(), -1, &len),
            MRV_ERR_ARGS);
}

// 200 bytes make two blocks, of 117 and 83 data bytes. The lengths of two encryptions agree while
// their bytes differ, and both still decrypt to the same data.
TEST(PublicEncryptCert, RandomPaddingGivesNewBlocksEachCall) {
  const RsaFixture &a = KeyA();
  Bytes data = RandomBytes(200);
  Bytes sealed = a.Sealed();
  OutArea first, second;
  ASSERT_EQ(publicEncryptCert(data.data(), Len(data), a.cert.data(),
                              Len(a.cert), first.data(), &first.len),
            0);
  ASSERT_EQ(publicEncryptCert(data.data(), Len(data), a.cert.data(),
                              Len(a.cert), second.data(), &second.len),
            0);
  EXPECT_EQ(first.len, second.len);
  EXPECT_NE(first.Data(), second.Data());
  for (const OutArea *enc : {&first, &second}) {
    OutArea dec;
    ASSERT_EQ(privateDecryptPwd(enc->buf.data(), enc->len, sealed.data(),
                                Len(sealed), kPassword, dec.data(), &dec.len),
              0);
    EXPECT_EQ(dec.Data(), data);
  }
}

// The second kind of block was made with the public key, and applying the public key again does
// not undo that, so the type 1 padding check fails. In the mixed input the first block's 60 bytes
// are still written and counted in the length despite the -8, and the third block adds nothing.
TEST(PublicDecryptCert, StopsAtTheFirstBlockThatIsNotType1) {
  const RsaFixture &a = KeyA();
  Bytes chunk = RandomBytes(60);
  Bytes type1 = RsaPeer(RSA_private_encrypt, chunk, a.rsa.get());
  Bytes type2 = RsaPeer(RSA_public_encrypt, chunk, a.rsa.get());
  struct Case {
    const char *name;
    Bytes in;
    Bytes decrypted;
  } cases[] = {
      {"type 2 block only", type2, Bytes()},
      {"type 1, type 2, type 1", Concat({type1, type2, type1}), chunk},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    OutArea out;
    ERR_clear_error();
    EXPECT_EQ(publicDecryptCert(c.in.data(), Len(c.in), a.cert.data(),
                                Len(a.cert), out.data(), &out.len),
              -8);
    EXPECT_EQ(out.len, Len(c.decrypted));
    EXPECT_EQ(out.Data(), c.decrypted);
    EXPECT_NE(rv, 0);
    EXPECT_EQ(rv, QueuedError());
  }
}

// A remainder shorter than 128 bytes is ignored without an error. With no whole block no RSA call
// stores a result, so rv keeps the sentinel; 128 + 127 bytes give one block, and rv is its 90 data
// bytes.
TEST(PublicDecryptCert, ReadsWholeBlocksOnly) {
  const RsaFixture &a = KeyA();
  Bytes chunk = RandomBytes(90);
  Bytes block = RsaPeer(RSA_private_encrypt, chunk, a.rsa.get());
  struct Case {
    const char *name;
    Bytes in;
    Bytes expected;
    int rv_after;
  } cases[] = {
      {"one byte", Bytes(1, 0x42), Bytes(), kRvSentinel},
      {"k - 1 bytes", Bytes(block.begin(), block.end() - 1), Bytes(),
       kRvSentinel},
      {"a block and k - 1 more", Concat({block, Bytes(127, 0x42)}), chunk, 90},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    OutArea out;
    rv = kRvSentinel;
    ASSERT_EQ(publicDecryptCert(c.in.data(), Len(c.in), a.cert.data(),
                                Len(a.cert), out.data(), &out.len),
              0);
    EXPECT_EQ(out.Data(), c.expected);
    EXPECT_EQ(rv, c.rv_after);
    // After a decrypted block the area is checked from byte 128 on, a whole block's length, so
    // bytes 90 to 127 are left out of the check. With no block decrypted the whole area must be
    // unwritten.
    EXPECT_TRUE(out.UnwrittenFrom(c.expected.empty() ? 0 : 128));
  }
}

}  // namespace
