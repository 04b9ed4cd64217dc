// genRSAKeyPwd, sign, privateEncryptPwd and privateDecryptPwd, checked
// against OpenSSL as the peer (its C API and the openssl command).
#include <gtest/gtest.h>
#include <openssl/bn.h>

#include <algorithm>
#include <climits>
#include <ostream>
#include <string>
#include <vector>

#include "morvane_api.h"
#include "testing/chunked_round_trip.h"
#include "testing/pki.h"

namespace {

using mrv::test::Bytes;
using mrv::test::ChunkedDirection;
using mrv::test::Concat;
using mrv::test::ExpectChunkedRoundTrip;
using mrv::test::KeyA;
using mrv::test::kPassword;
using mrv::test::kRvSentinel;
using mrv::test::Len;
using mrv::test::OutArea;
using mrv::test::QueuedError;
using mrv::test::RandomBytes;
using mrv::test::RsaFixture;
using mrv::test::RsaPeer;
using mrv::test::RsaPeerPieces;
using mrv::test::RunCommand;
using mrv::test::Seal;
using mrv::test::Sha1;
using mrv::test::TempDir;
using mrv::test::ToBytes;
using mrv::test::Unseal;

// Holds what one genRSAKeyPwd call leaves behind: its result code and the two output areas with
// their lengths, so a test can check both the data and the bytes beyond it.
struct Generated {
  int result;
  OutArea pub, priv;
};

// Calls genRSAKeyPwd with fresh areas. The password goes in as the address of a char pointer,
// hence the const_cast and the local variable; `unused` is handed on as it is, null included.
Generated Generate(int bits, const char *unused, const std::string &password) {
  Generated g;
  char *pw = const_cast<char *>(password.c_str());
  g.result = genRSAKeyPwd(bits, unused, g.pub.data(), &g.pub.len, g.priv.data(),
                          &g.priv.len, &pw);
  return g;
}

// Decodes a PKCS#1 private key and insists that it fills the whole buffer. d2i moves `p` past the
// bytes it consumed, so trailing bytes leave `p` short of the end and give null, just as a failed
// decode does.
mrv::UniquePtr<RSA> DecodePrivate(const Bytes &der) {
  const unsigned char *p = der.data();
  mrv::UniquePtr<RSA> k(d2i_RSAPrivateKey(nullptr, &p, Len(der)));
  return p == der.data() + der.size() ? std::move(k) : nullptr;
}

// The same whole-buffer check for a public key. The form expected is the bare PKCS#1 RSAPublicKey
// (modulus and exponent), not the SubjectPublicKeyInfo that d2i_RSA_PUBKEY reads.
mrv::UniquePtr<RSA> DecodePublic(const Bytes &der) {
  const unsigned char *p = der.data();
  mrv::UniquePtr<RSA> k(d2i_RSAPublicKey(nullptr, &p, Len(der)));
  return p == der.data() + der.size() ? std::move(k) : nullptr;
}

// ---- genRSAKeyPwd -------------------------------------------------------

TEST(GenRsaKeyPwd, Seals1024BitPairThatOpensslAccepts) {
  // The sentinel separates an rv the call stored from one left over by an earlier test, since rv
  // is a global.
  rv = kRvSentinel;
  Generated g = Generate(1024, nullptr, kPassword);
  ASSERT_EQ(g.result, 0);
  EXPECT_EQ(rv, 0);
  // The DER of a 1024-bit public key has a fixed size: 3 bytes of sequence header, 132 for the
  // modulus with its leading zero, 5 for the exponent 65537, 140 in all. The sealed length is the
  // same, so sealing adds no bytes.
  EXPECT_EQ(g.pub.len, 140);
  // The private DER has no fixed size, because d and the CRT values lose leading zero bytes from
  // one key to the next; hence a range here and an exact length for the public key.
  EXPECT_GE(g.priv.len, 600);
  EXPECT_LE(g.priv.len, 612);
  EXPECT_TRUE(g.pub.UnwrittenFrom(g.pub.len));
  EXPECT_TRUE(g.priv.UnwrittenFrom(g.priv.len));

  // Both halves are sealed under the one password. They are opened here and decoded strictly, so
  // padding or a length prefix left inside the seal would fail the test.
  Bytes priv_der = Unseal(g.priv.Data(), kPassword);
  Bytes pub_der = Unseal(g.pub.Data(), kPassword);
  mrv::UniquePtr<RSA> priv = DecodePrivate(priv_der);
  mrv::UniquePtr<RSA> pub = DecodePublic(pub_der);
  ASSERT_TRUE(priv) << "sealed private key is not exactly one PKCS#1 DER";
  ASSERT_TRUE(pub) << "sealed public key is not exactly one RSAPublicKey";
  EXPECT_EQ(RSA_size(priv.get()), 128);
  // Equal moduli show that the two outputs belong to one pair; each could be a valid key on its
  // own without that.
  EXPECT_EQ(BN_cmp(RSA_get0_n(priv.get()), RSA_get0_n(pub.get())), 0);
  EXPECT_TRUE(BN_is_word(RSA_get0_e(priv.get()), 65537));
  EXPECT_TRUE(BN_is_word(RSA_get0_e(pub.get()), 65537));

  // The command line tool reads the same DER as a second judge. For the private key, -check also
  // tests the arithmetic between the primes, the modulus and the exponents, which decoding alone
  // does not.
  TempDir dir;
  EXPECT_EQ(RunCommand("openssl rsa -inform DER -check -noout -in " +
                       dir.Write("priv.der", priv_der)),
            0);
  EXPECT_EQ(RunCommand("openssl rsa -RSAPublicKey_in -inform DER -noout -in " +
                       dir.Write("pub.der", pub_der)),
            0);
}

// Passes null and then some text as the second argument, and both must succeed. Different moduli
// show that a second call with the same size and password does not return the first pair.
TEST(GenRsaKeyPwd, EachCallMakesANewPairUsableBySign) {
  Generated first = Generate(1024, nullptr, kPassword);
  Generated second = Generate(1024, "any text at all", kPassword);
  ASSERT_EQ(first.result, 0);
  ASSERT_EQ(second.result, 0);
  mrv::UniquePtr<RSA> a = DecodePublic(Unseal(first.pub.Data(), kPassword));
  mrv::UniquePtr<RSA> b = DecodePublic(Unseal(second.pub.Data(), kPassword));
  ASSERT_TRUE(a && b);
  EXPECT_NE(BN_cmp(RSA_get0_n(a.get()), RSA_get0_n(b.get())), 0);

  Bytes data = ToBytes("signed with a generated key");
  Bytes key = second.priv.Data();
  OutArea sig;
  ASSERT_EQ(sign(data.data(), Len(data), key.data(), Len(key), kPassword,
                 sig.data(), &sig.len),
            0);
  // Ties the sealed private key to the public key of the same call: the signature made with one is
  // opened with the other. What comes out is the bare 20-byte SHA-1 value, with no DigestInfo
  // around it.
  EXPECT_EQ(RsaPeer(RSA_public_decrypt, sig.Data(), b.get()), Sha1(data));
}

// The password limits differ between the functions: genRSAKeyPwd and sign take 128 bytes, while
// privateEncryptPwd stops at 127. A key sealed under the longest password is therefore usable with
// sign but refused by privateEncryptPwd.
TEST(GenRsaKeyPwd, KeySealedUnder128BytePasswordServesOnlySign) {
  const std::string pw(128, 'p');
  Generated g = Generate(1024, nullptr, pw);
  ASSERT_EQ(g.result, 0);
  Bytes key = g.priv.Data();
  Bytes data = ToBytes("data");
  OutArea out;
  EXPECT_EQ(sign(data.data(), Len(data), key.data(), Len(key), pw.c_str(),
                 out.data(), &out.len),
            0);
  EXPECT_EQ(out.len, 128);
  OutArea enc;
  rv = kRvSentinel;
  EXPECT_EQ(privateEncryptPwd(data.data(), Len(data), key.data(), Len(key),
                              pw.c_str(), enc.data(), &enc.len),
            -1);
  // An untouched rv and output area show that the refusal is an argument check, not a failed
  // attempt to open the key.
  EXPECT_EQ(rv, kRvSentinel);
  EXPECT_TRUE(enc.Untouched());
}

// The two null cases differ: kNullStored passes the address of a null pointer, kNullParam7 passes
// null in place of that address.
enum class GenPw { kGood, kEmpty, kLong129, kNullStored, kNullParam7 };
enum class GenNull { kNone, kPub, kPubLen, kPriv, kPrivLen };

// One row of the table below: a bit count, a password kind and at most one output argument
// replaced by null, with the result code they must give.
struct GenFailure {
  const char *name;
  int bits;
  GenPw pw;
  GenNull null_out;
  int expected;
};
// GoogleTest finds this by argument-dependent lookup and prints the row's name in place of a dump
// of the struct's bytes.
void PrintTo(const GenFailure &c, std::ostream *os) { *os << c.name; }

class GenRsaKeyPwdFailure : public ::testing::TestWithParam<GenFailure> {};

// Builds the call from the row. Whatever the code returned, neither output area may have been
// written, so a caller never sees half a pair.
TEST_P(GenRsaKeyPwdFailure, ReturnsCodeAndWritesNothing) {
  const GenFailure &c = GetParam();
  std::string text = c.pw == GenPw::kEmpty     ? ""
                     : c.pw == GenPw::kLong129 ? std::string(129, 'x')
                                               : kPassword;
  // `pw` points into `text`, so `text` has to stay alive and unchanged until the call returns.
  char *pw = c.pw == GenPw::kNullStored ? nullptr : text.data();
  OutArea pub, priv;
  // Empties OpenSSL's error queue first, so that the QueuedError comparison below cannot match an
  // entry left by an earlier test.
  ERR_clear_error();
  rv = kRvSentinel;
  int result = genRSAKeyPwd(
      c.bits, "unused", c.null_out == GenNull::kPub ? nullptr : pub.data(),
      c.null_out == GenNull::kPubLen ? nullptr : &pub.len,
      c.null_out == GenNull::kPriv ? nullptr : priv.data(),
      c.null_out == GenNull::kPrivLen ? nullptr : &priv.len,
      c.pw == GenPw::kNullParam7 ? nullptr : &pw);
  EXPECT_EQ(result, c.expected);
  // Argument errors (-1) must leave rv alone. Any other code must leave rv equal to the queued
  // error, which this comparison lets be 0 where OpenSSL itself reported nothing.
  if (c.expected == -1) {
    EXPECT_EQ(rv, kRvSentinel);
  } else {
    EXPECT_EQ(rv, QueuedError()) << "rv is not the captured error value";
  }
  // Here the failure comes from OpenSSL's key generation, so a real error code has to be in rv.
  if (c.expected == -14) {
    EXPECT_NE(rv, 0);
  }
  EXPECT_TRUE(pub.Untouched());
  EXPECT_TRUE(priv.Untouched());
}

// A null password is an argument error (-1), but an empty one or one of 129 bytes gives -11. Sizes
// are refused with -3 once the private DER cannot fit in 1023 bytes: a 2048-bit key needs nearly
// 1200. INT_MAX is the largest size a caller can pass, where rounding a bit count up would
// overflow.
const GenFailure kGenFailures[] = {
    {"ZeroBits", 0, GenPw::kGood, GenNull::kNone, -1},
    {"NegativeBits", -1024, GenPw::kGood, GenNull::kNone, -1},
    {"NullPassword", 1024, GenPw::kNullStored, GenNull::kNone, -1},
    {"NullPasswordLocation", 1024, GenPw::kNullParam7, GenNull::kNone, -1},
    {"NullPublicBuffer", 1024, GenPw::kGood, GenNull::kPub, -1},
    {"NullPublicLength", 1024, GenPw::kGood, GenNull::kPubLen, -1},
    {"NullPrivateBuffer", 1024, GenPw::kGood, GenNull::kPriv, -1},
    {"NullPrivateLength", 1024, GenPw::kGood, GenNull::kPrivLen, -1},
    {"PrivateDerOver1023Bytes", 2048, GenPw::kGood, GenNull::kNone, -3},
    // Regression: sizes whose private DER cannot fit used to run OpenSSL's
    // key generation first, which has no upper limit (hours at 100000 bits).
    {"RegressionSizeAbove4092BitsRefusedWithoutGenerating", 4093, GenPw::kGood,
     GenNull::kNone, -3},
    {"RegressionHugeSizeRefusedWithoutGenerating", 100000, GenPw::kGood,
     GenNull::kNone, -3},
    {"RegressionIntMaxBitsRefusedWithoutGenerating", INT_MAX, GenPw::kGood,
     GenNull::kNone, -3},
    {"ModulusBelowOpensslMinimum", 256, GenPw::kGood, GenNull::kNone, -14},
    {"EmptyPassword", 1024, GenPw::kEmpty, GenNull::kNone, -11},
    {"Password129Bytes", 1024, GenPw::kLong129, GenNull::kNone, -11},
};

// The row's name becomes part of the test name, so names in the table must be unique and made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Table, GenRsaKeyPwdFailure,
                         ::testing::ValuesIn(kGenFailures),
                         [](const auto &info) { return info.param.name; });

// ---- sign -----------------------------------------------------------------

TEST(Sign, SignatureRecoversWithOpensslToTheSha1Digest) {
  const RsaFixture &a = KeyA();
  Bytes key = a.Sealed();
  Bytes data = ToBytes("The quick brown fox jumps over the lazy dog");
  OutArea first, second;
  rv = kRvSentinel;
  ASSERT_EQ(sign(data.data(), Len(data), key.data(), Len(key), kPassword,
                 first.data(), &first.len),
            0);
  EXPECT_EQ(first.len, 128);
  // On success rv holds the length of the RSA block, 128 for this 1024-bit key, and not 0 as after
  // genRSAKeyPwd.
  EXPECT_EQ(rv, 128);
  EXPECT_TRUE(first.UnwrittenFrom(128));
  ASSERT_EQ(sign(data.data(), Len(data), key.data(), Len(key), kPassword,
                 second.data(), &second.len),
            0);
  EXPECT_EQ(first.Data(), second.Data()) << "block type 1 is deterministic";

  TempDir dir;
  // With no digest option, verifyrecover strips the PKCS#1 padding and writes the payload as it
  // stands. The result can thus be compared with the plain digest; a DigestInfo wrapper would show
  // up as extra bytes.
  ASSERT_EQ(
      RunCommand("openssl pkeyutl -verifyrecover -certin -inkey " +
                 dir.Write("cert.pem", a.cert_pem) +
                 " -pkeyopt rsa_padding_mode:pkcs1 -in " +
                 dir.Write("sig", first.Data()) + " -out " + dir.Path("rec")),
      0);
  // The expected digest comes from the command too, so no SHA-1 code of the library is on both
  // sides of the comparison.
  ASSERT_EQ(RunCommand("openssl dgst -sha1 -binary -out " + dir.Path("md") +
                       " " + dir.Write("data", data)),
            0);
  Bytes md = dir.Read("md");
  EXPECT_EQ(md.size(), 20u);
  EXPECT_EQ(dir.Read("rec"), md);
}

// ---- privateEncryptPwd: chunked blocks ------------------------------------

class RsaPrivateEncryptChunks : public ::testing::TestWithParam<int> {};

// Fills a ChunkedDirection with the operation tested, an OpenSSL command that recovers a block,
// and publicDecryptCert as the inverse. The lambdas capture `key` and `a` by reference, so the
// helper has to run before this scope ends.
TEST_P(RsaPrivateEncryptChunks, EachBlockRecoversWithOpensslToItsChunk) {
  const RsaFixture &a = KeyA();
  const Bytes key = a.Sealed();
  ChunkedDirection d;
  d.encrypt = [&](const Bytes &data, OutArea *enc) {
    return privateEncryptPwd(data.data(), Len(data), key.data(), Len(key),
                             kPassword, enc->data(), &enc->len);
  };
  d.peer_file = "cert.pem";
  d.peer_pem = a.cert_pem;
  d.peer_command = [](const std::string &cert) {
    return "openssl pkeyutl -verifyrecover -certin -inkey " + cert +
           " -pkeyopt rsa_padding_mode:pkcs1";
  };
  // Uses the certificate of the same key, so the library's own public side must also reverse what
  // privateEncryptPwd wrote.
  d.decrypt = [&](const OutArea &enc, OutArea *dec) {
    return publicDecryptCert(enc.buf.data(), enc.len, a.cert.data(),
                             Len(a.cert), dec->data(), &dec->len);
  };
  ExpectChunkedRoundTrip(d, a.k(), GetParam());
}

// One byte; k - 11 (one block); k - 10 (two, the second with one byte);
// 2(k - 11) (two full chunks), for k = 128.
INSTANTIATE_TEST_SUITE_P(Sizes, RsaPrivateEncryptChunks,
                         ::testing::Values(1, 117, 118, 234));

// The sized form reads the modulus from the unsealed key: an area shorter
// than the encryption gets nothing and the exact length; an area of that
// length gets privateEncryptPwd's bytes (block type 1 is deterministic),
// length and rv. Its argument checks are privateEncryptPwd's, and a wrong
// password is the same failure.
TEST(RsaPrivateEncrypt, SizedFormSaysTheExactLengthBeforeEncrypting) {
  const RsaFixture &a = KeyA();
  // The quotient is n / (k - 11) rounded up, the number of chunks. With k = 128 it is (5000 + 116)
  // / 117 = 43 blocks, so `need` is 5504 bytes.
  const int n = 5000, k = a.k(), need = k * ((n + k - 12) / (k - 11));
  const Bytes data = RandomBytes(n);
  const Bytes key = a.Sealed();
  // The 16 spare bytes and the 0xA5 fill act as a guard: a write past the stated size, or into an
  // area that was refused, changes the pattern.
  std::vector<unsigned char> area(static_cast<size_t>(need) + 16, 0xA5);
  int len = -1;
  rv = kRvSentinel;
  // One byte short is the tightest refusal. It catches a limit that is off by one, which a much
  // smaller area would not.
  EXPECT_EQ(morvane_private_encrypt_pwd(data.data(), n, key.data(), Len(key),
                                        kPassword, area.data(), need - 1, &len),
            MRV_ERR_AREA_TOO_SMALL);
  EXPECT_EQ(len, need);
  EXPECT_NE(rv, kRvSentinel) << "rv as the unsealing left it";
  EXPECT_TRUE(std::all_of(area.begin(), area.end(), [](unsigned char b) {
    return b == 0xA5;
  })) << "nothing written into a short area";
  // Null with size 0 is the way to ask for the length and gives the same code and length as a
  // short area. Null with a positive size is an argument error, as the table below shows.
  EXPECT_EQ(morvane_private_encrypt_pwd(data.data(), n, key.data(), Len(key),
                                        kPassword, nullptr, 0, &len),
            MRV_ERR_AREA_TOO_SMALL);
  EXPECT_EQ(len, need);

  ASSERT_EQ(morvane_private_encrypt_pwd(data.data(), n, key.data(), Len(key),
                                        kPassword, area.data(), need, &len),
            0);
  EXPECT_EQ(len, need);
  EXPECT_EQ(rv, k);
  EXPECT_EQ(area[static_cast<size_t>(need)], 0xA5) << "nothing past it";
  std::vector<unsigned char> plain(static_cast<size_t>(need) + 16, 0xA5);
  int plain_len = -1;
  ASSERT_EQ(privateEncryptPwd(data.data(), n, key.data(), Len(key), kPassword,
                              plain.data(), &plain_len),
            0);
  EXPECT_EQ(plain_len, need);
  // Compares the guard bytes as well, so both forms must write the same bytes and stop at the same
  // place.
  EXPECT_EQ(area, plain);

  const std::string too_long(128, 'p');
  struct Refused {
    const char *why;
    const unsigned char *data;
    int len;
    const char *password;
    unsigned char *out;
    int size;
  } refused[] = {
      {"null out with a size", data.data(), n, kPassword, nullptr, 5},
      {"negative size", data.data(), n, kPassword, area.data(), -1},
      {"no data", nullptr, n, kPassword, area.data(), need},
      {"empty data", data.data(), 0, kPassword, area.data(), need},
      {"password over 127 bytes", data.data(), n, too_long.c_str(), area.data(),
       need},
  };
  // Each row spoils one argument, or the pair of area and size, and keeps the rest valid, so a
  // refusal can be traced to that row's reason.
  for (const Refused &r : refused) {
    SCOPED_TRACE(r.why);
    EXPECT_EQ(morvane_private_encrypt_pwd(r.data, r.len, key.data(), Len(key),
                                          r.password, r.out, r.size, &len),
              MRV_ERR_ARGS);
  }
  // A wrong password must win over the missing area, since the length is known only after the key
  // is open. The two checks that follow rule out both calls agreeing on 0 or on the too-small
  // code.
  int wrong = 0;
  EXPECT_EQ(
      morvane_private_encrypt_pwd(data.data(), n, key.data(), Len(key),
                                  "not the password", nullptr, 0, &len),
      wrong = privateEncryptPwd(data.data(), n, key.data(), Len(key),
                                "not the password", plain.data(), &plain_len));
  EXPECT_NE(wrong, 0);
  EXPECT_NE(wrong, MRV_ERR_AREA_TOO_SMALL);
}

// ---- privateDecryptPwd ---------------------------------------------------

TEST(RsaPrivateDecryptPwd, StopsAtTheFirstBadBlockKeepingWhatCameBefore) {
  // The middle block is made with the private key, so the private key does not undo it and
  // decryption fails there. The third block is good on its own, which shows that the result and
  // length stop at the first failure.
  const RsaFixture &a = KeyA();
  Bytes key = a.Sealed();
  Bytes chunk = RandomBytes(50);
  Bytes good = RsaPeer(RSA_public_encrypt, chunk, a.rsa.get());
  Bytes type1 = RsaPeer(RSA_private_encrypt, chunk, a.rsa.get());
  Bytes in = Concat({good, type1, good});
  OutArea out;
  ERR_clear_error();
  EXPECT_EQ(privateDecryptPwd(in.data(), Len(in), key.data(), Len(key),
                              kPassword, out.data(), &out.len),
            -10);
  // Only the first block's 50 bytes count. The zeros checked below, from byte 50 up to 384, also
  // show that no plaintext of the third block is left behind.
  EXPECT_EQ(out.len, 50);
  EXPECT_EQ(out.Data(), chunk);
  EXPECT_NE(rv, 0);
  EXPECT_EQ(rv, QueuedError());
  // The first 3k bytes were zero-filled before decrypting.
  EXPECT_EQ(Bytes(out.buf.begin() + 50, out.buf.begin() + 3 * 128),
            Bytes(3 * 128 - 50, 0));
  EXPECT_TRUE(out.UnwrittenFrom(3 * 128));
}

// The block count is the length divided by 128, rounded down: 1 and 127 bytes give 0 blocks, and
// 255 gives 1. No whole block is a success with empty output, not an error.
TEST(RsaPrivateDecryptPwd, ReadsWholeBlocksOnly) {
  const RsaFixture &a = KeyA();
  Bytes key = a.Sealed();
  Bytes chunk = RandomBytes(100);
  Bytes block = RsaPeer(RSA_public_encrypt, chunk, a.rsa.get());
  struct Case {
    const char *name;
    Bytes in;
    Bytes expected;
  } cases[] = {
      {"one byte", Bytes(1, 0x42), Bytes()},
      {"k - 1 bytes", Bytes(block.begin(), block.end() - 1), Bytes()},
      {"a block and k - 1 more", Concat({block, Bytes(127, 0x42)}), chunk},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    OutArea out;
    rv = kRvSentinel;
    ASSERT_EQ(privateDecryptPwd(c.in.data(), Len(c.in), key.data(), Len(key),
                                kPassword, out.data(), &out.len),
              0);
    EXPECT_EQ(out.Data(), c.expected);
    // With a block decrypted rv is its plaintext length, 100 here; with none it is 0.
    EXPECT_EQ(rv, Len(c.expected));
    // The zero fill covers whole blocks, so one block touches 128 bytes although its plaintext has
    // 100, and no block touches nothing.
    EXPECT_TRUE(out.UnwrittenFrom(c.expected.empty() ? 0 : 128));
  }
}

// ---- all three: sealed keys, passwords, arguments ----------------------

TEST(RsaPrivateKeyOps, AcceptA127BytePassword) {
  // 127 bytes is the longest password that all three operations take. Each output is checked with
  // OpenSSL, so a password cut short on the way in would be noticed as a key that does not open.
  const RsaFixture &a = KeyA();
  const std::string pw(127, 'q');
  Bytes key = a.Sealed(pw);
  Bytes data = ToBytes("twelve bytes");
  OutArea sig, enc, dec;
  ASSERT_EQ(sign(data.data(), Len(data), key.data(), Len(key), pw.c_str(),
                 sig.data(), &sig.len),
            0);
  EXPECT_EQ(RsaPeer(RSA_public_decrypt, sig.Data(), a.rsa.get()), Sha1(data));
  ASSERT_EQ(privateEncryptPwd(data.data(), Len(data), key.data(), Len(key),
                              pw.c_str(), enc.data(), &enc.len),
            0);
  EXPECT_EQ(RsaPeer(RSA_public_decrypt, enc.Data(), a.rsa.get()), data);
  Bytes block = RsaPeer(RSA_public_encrypt, data, a.rsa.get());
  ASSERT_EQ(privateDecryptPwd(block.data(), Len(block), key.data(), Len(key),
                              pw.c_str(), dec.data(), &dec.len),
            0);
  EXPECT_EQ(dec.Data(), data);
}

// Returns the 4096-bit key for any argument other than 2048, so a new size in the suite below
// needs a branch here as well.
const RsaFixture &KeyOfBits(int bits) {
  return bits == 2048 ? mrv::test::Key2048() : mrv::test::Key4096();
}

class RsaLargeSealedKey : public ::testing::TestWithParam<int> {};

TEST_P(RsaLargeSealedKey, WorksWithAllThreeOperations) {
  const RsaFixture &f = KeyOfBits(GetParam());
  const int k = f.k();
  Bytes key = f.Sealed();
  // Keeps the test meaningful: these sealed keys are larger than genRSAKeyPwd can produce, since
  // it refuses a private DER over 1023 bytes, yet the operations must still accept them.
  ASSERT_GT(key.size(), 1024u);
  // One full chunk and 5 bytes more, so both chunked operations handle two blocks, the last one
  // partial. For k = 256 that is 245 + 5 = 250 bytes.
  Bytes data = RandomBytes(k - 11 + 5);

  OutArea sig;
  ASSERT_EQ(sign(data.data(), Len(data), key.data(), Len(key), kPassword,
                 sig.data(), &sig.len),
            0);
  EXPECT_EQ(sig.len, k);
  EXPECT_EQ(RsaPeer(RSA_public_decrypt, sig.Data(), f.rsa.get()), Sha1(data));

  OutArea enc;
  ASSERT_EQ(privateEncryptPwd(data.data(), Len(data), key.data(), Len(key),
                              kPassword, enc.data(), &enc.len),
            0);
  EXPECT_EQ(enc.len, 2 * k);
  EXPECT_EQ(RsaPeerPieces(RSA_public_decrypt, enc.Data(), k, f.rsa.get()),
            data);

  // The piece size follows the direction: k - 11 bytes of plain data go into a block when
  // encrypting, and k bytes make up a block when the peer decrypts above.
  Bytes blocks = RsaPeerPieces(RSA_public_encrypt, data, k - 11, f.rsa.get());
  OutArea dec;
  ASSERT_EQ(privateDecryptPwd(blocks.data(), Len(blocks), key.data(), Len(key),
                              kPassword, dec.data(), &dec.len),
            0);
  EXPECT_EQ(dec.Data(), data);
}

INSTANTIATE_TEST_SUITE_P(Bits, RsaLargeSealedKey,
                         ::testing::Values(2048, 4096));

// With an 11-byte modulus the chunk size k - 11 is 0, so no number of blocks could hold the data.
// Both the private and the certificate operation must refuse with -1 before writing output or
// length.
TEST(RsaTinyModulus, ChunkedEncryptionRefusesAnElevenByteModulus) {
  const mrv::test::TinyRsa &tiny = mrv::test::Tiny();
  Bytes key = Seal(tiny.der, kPassword);
  Bytes data = ToBytes("data");
  OutArea priv, pub;
  EXPECT_EQ(privateEncryptPwd(data.data(), Len(data), key.data(), Len(key),
                              kPassword, priv.data(), &priv.len),
            -1);
  EXPECT_TRUE(priv.Untouched());
  EXPECT_EQ(publicEncryptCert(data.data(), Len(data), tiny.cert.data(),
                              Len(tiny.cert), pub.data(), &pub.len),
            -1);
  EXPECT_TRUE(pub.Untouched());
}

enum class Op { kSign, kEncrypt, kDecrypt };
const char *OpName(Op op) {
  return op == Op::kSign      ? "sign"
         : op == Op::kEncrypt ? "privateEncryptPwd"
                              : "privateDecryptPwd";
}

// Each value stands for one thing wrong with an otherwise valid call; the test body turns it into
// arguments.
enum class Fault {
  kNullData,
  kZeroLength,
  kNegativeLength,
  kNullKey,
  kZeroKeyLength,
  kNegativeKeyLength,
  kKey15Bytes,
  kNullOut,
  kNullOutLength,
  kNullPassword,
  kEmptyPassword,
  kPassword128,
  kPassword129,
  kWrongPassword,
  kSealedPublicKey,
};

// Result expected where the operation returns the captured OpenSSL value.
constexpr int kCaptured = INT_MIN;

// Here the name is a std::string, because it is put together from the operation and the row at run
// time.
struct PrivFailure {
  std::string name;
  Op op;
  Fault fault;
  int expected;
};
void PrintTo(const PrivFailure &c, std::ostream *os) { *os << c.name; }

// Expands 15 rows by three operations into one case per pair. Password128 has 0 for sign, which
// allows that length, so 44 cases result. The codes differ on purpose: a null key is -1 for sign
// and -12 for the others, and a key that does not decode is -6 for sign and the captured OpenSSL
// value for the others.
std::vector<PrivFailure> PrivFailures() {
  struct Row {
    const char *name;
    Fault fault;
    int sign, encrypt, decrypt;  // 0: not a case for that operation
  } rows[] = {
      {"NullData", Fault::kNullData, -1, -1, -1},
      {"ZeroLength", Fault::kZeroLength, -1, -1, -1},
      {"NegativeLength", Fault::kNegativeLength, -1, -1, -1},
      {"NullKey", Fault::kNullKey, -1, -12, -12},
      {"ZeroKeyLength", Fault::kZeroKeyLength, -1, -12, -12},
      {"NegativeKeyLength", Fault::kNegativeKeyLength, -1, -12, -12},
      {"Key15Bytes", Fault::kKey15Bytes, -12, -12, -12},
      {"NullOut", Fault::kNullOut, -1, -1, -1},
      {"NullOutLength", Fault::kNullOutLength, -1, -1, -1},
      {"NullPassword", Fault::kNullPassword, -1, -1, -1},
      {"EmptyPassword", Fault::kEmptyPassword, -12, -12, -12},
      {"Password128", Fault::kPassword128, 0, -1, -1},
      {"Password129", Fault::kPassword129, -12, -1, -1},
      {"WrongPassword", Fault::kWrongPassword, -6, kCaptured, kCaptured},
      {"SealedPublicKey", Fault::kSealedPublicKey, -6, kCaptured, kCaptured},
  };
  std::vector<PrivFailure> out;
  for (const Row &r : rows) {
    const std::pair<Op, int> per_op[] = {{Op::kSign, r.sign},
                                         {Op::kEncrypt, r.encrypt},
                                         {Op::kDecrypt, r.decrypt}};
    for (auto [op, expected] : per_op)
      if (expected != 0)
        out.push_back(
            {std::string(OpName(op)) + "_" + r.name, op, r.fault, expected});
  }
  return out;
}

class RsaPrivateKeyFailure : public ::testing::TestWithParam<PrivFailure> {};

// Starts from a valid call and changes the one thing the fault names, so the code returned can be
// put down to that fault.
TEST_P(RsaPrivateKeyFailure, ReturnsCodeAndWritesNothing) {
  const PrivFailure &c = GetParam();
  const RsaFixture &a = KeyA();
  Bytes key = a.Sealed();
  // Only the seal changes; the call still passes kPassword, so the key unseals to bytes that are
  // no private key.
  if (c.fault == Fault::kWrongPassword) key = a.Sealed("not the password");
  if (c.fault == Fault::kSealedPublicKey) {
    // This key opens correctly under the right password but holds an RSAPublicKey. It must fail at
    // decoding with the same codes as a wrong password.
    key = mrv::test::BioBytes(
        [&](BIO *b) { return i2d_RSAPublicKey_bio(b, a.rsa.get()); });
    key = Seal(key, kPassword);
  }
  if (c.fault == Fault::kKey15Bytes) key.resize(15);
  // For the password faults the key stays sealed under kPassword. The codes expected differ from
  // those of WrongPassword, which shows that the length is refused before the key is decoded.
  std::string pw = c.fault == Fault::kEmptyPassword ? ""
                   : c.fault == Fault::kPassword128 ? std::string(128, 'p')
                   : c.fault == Fault::kPassword129 ? std::string(129, 'p')
                                                    : kPassword;
  // Decryption gets a well-formed block, the others plain data.
  Bytes data = ToBytes("some data");
  if (c.op == Op::kDecrypt)
    data = RsaPeer(RSA_public_encrypt, data, a.rsa.get());

  // Pointer and length are spoiled separately: a null pointer keeps its positive length and a bad
  // length keeps its valid pointer, so neither check can hide the absence of the other.
  const unsigned char *data_p =
      c.fault == Fault::kNullData ? nullptr : data.data();
  int data_len = c.fault == Fault::kZeroLength       ? 0
                 : c.fault == Fault::kNegativeLength ? -5
                                                     : Len(data);
  const unsigned char *key_p =
      c.fault == Fault::kNullKey ? nullptr : key.data();
  int key_len = c.fault == Fault::kZeroKeyLength       ? 0
                : c.fault == Fault::kNegativeKeyLength ? -16
                                                       : Len(key);
  OutArea out;
  unsigned char *out_p = c.fault == Fault::kNullOut ? nullptr : out.data();
  int *out_len = c.fault == Fault::kNullOutLength ? nullptr : &out.len;
  const char *pw_p = c.fault == Fault::kNullPassword ? nullptr : pw.c_str();

  // The three operations share one signature, which lets a single function pointer and argument
  // list serve all cases.
  auto fn = c.op == Op::kSign      ? sign
            : c.op == Op::kEncrypt ? privateEncryptPwd
                                   : privateDecryptPwd;
  ERR_clear_error();
  rv = kRvSentinel;
  int result = fn(data_p, data_len, key_p, key_len, pw_p, out_p, out_len);
  // The captured value depends on the OpenSSL in use, so no number is expected: the result must be
  // positive, which sets it apart from the library's negative codes, and equal to rv.
  if (c.expected == kCaptured) {
    EXPECT_GT(result, 0) << "expected the captured OpenSSL error value";
    EXPECT_EQ(rv, result);
  } else {
    EXPECT_EQ(result, c.expected);
    if (c.expected == -1) {
      EXPECT_EQ(rv, kRvSentinel) << "argument checks must leave rv alone";
    } else {
      EXPECT_EQ(rv, QueuedError()) << "rv is not the captured error value";
    }
    // A failed decode leaves an error in OpenSSL's queue, so rv cannot be 0 here. For -12 the test
    // asks only that rv match the queue.
    if (c.expected == -6) {
      EXPECT_NE(rv, 0);
    }
  }
  // Covers the length as well as the buffer: no failure in this table may leave a partial result
  // for the caller.
  EXPECT_TRUE(out.Untouched());
}

INSTANTIATE_TEST_SUITE_P(Table, RsaPrivateKeyFailure,
                         ::testing::ValuesIn(PrivFailures()),
                         [](const auto &info) { return info.param.name; });

}  // namespace
