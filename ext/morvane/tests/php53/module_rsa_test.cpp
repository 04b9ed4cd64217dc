// The RSA and certificate functions of the morvane module in the stand-in
// PHP 5.3 engine, with OpenSSL's API as the peer: key-pair generation,
// signing and verification, the chunked encryption pairs, certificate
// inspection, passwords, and the integer codes of library failures.
#include <gtest/gtest.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <ostream>
#include <string>
#include <vector>

#include "engine53_test.h"
#include "morvane_api.h"
#include "testing/pki.h"

namespace php53test {
namespace {

using namespace std::string_literals;
using mrv::test::KeyA;
using mrv::test::KeyB;
using mrv::test::kPassword;
using mrv::test::ToString;

// The functions that take a sealed key and its password.
constexpr const char *kWithPassword[] = {"sign", "privateEncryptPwd",
                                         "privateDecryptPwd"};

std::string SealedA(const std::string &password = kPassword) {
  return ToString(KeyA().Sealed(password));
}
std::string CertA() { return ToString(KeyA().cert); }
std::string CertB() { return ToString(KeyB().cert); }

mrv::test::Bytes Bytes(const std::string &s) { return mrv::test::ToBytes(s); }

std::string Sequence(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i * 7 + 1);
  return s;
}

// ---- genRSAKeyPwd -----------------------------------------------------------

mrv::UniquePtr<RSA> PrivateKeyOf(const std::string &der) {
  const unsigned char *p = reinterpret_cast<const unsigned char *>(der.data());
  return mrv::UniquePtr<RSA>(
      d2i_RSAPrivateKey(nullptr, &p, static_cast<long>(der.size())));
}

mrv::UniquePtr<RSA> PublicKeyOf(const std::string &der) {
  const unsigned char *p = reinterpret_cast<const unsigned char *>(der.data());
  return mrv::UniquePtr<RSA>(
      d2i_RSAPublicKey(nullptr, &p, static_cast<long>(der.size())));
}

TEST_F(Morvane53, GenRSAKeyPwdReturnsTwoSealedKeysOfOnePair) {
  // The second argument is not read: any string, the empty one included.
  for (const char *unused : {"", "anything at all"}) {
    SCOPED_TRACE(unused);
    Value r = Call("genRSAKeyPwd", {L(1024), S(unused), S("pw\0tail"s)});
    EXPECT_TRUE(engine_->warnings().empty());
    ASSERT_TRUE(r.is_array()) << r;
    ASSERT_EQ(r.Keys(), (std::vector<std::string>{"public", "publen", "private",
                                                  "prilen"}));
    const std::string pub = r["public"].sval();
    const std::string priv = r["private"].sval();
    EXPECT_EQ(r["publen"], L(static_cast<long>(pub.size())));
    EXPECT_EQ(r["prilen"], L(static_cast<long>(priv.size())));
    EXPECT_EQ(pub.size(), 140u);

    // Sealed under the part of the password before its zero byte.
    auto pub_key = PublicKeyOf(ToString(mrv::test::Unseal(Bytes(pub), "pw")));
    auto priv_key =
        PrivateKeyOf(ToString(mrv::test::Unseal(Bytes(priv), "pw")));
    ASSERT_NE(pub_key, nullptr);
    ASSERT_NE(priv_key, nullptr);
    EXPECT_EQ(BN_cmp(RSA_get0_n(pub_key.get()), RSA_get0_n(priv_key.get())), 0);
    EXPECT_EQ(BN_get_word(RSA_get0_e(pub_key.get())), 65537u);
    EXPECT_EQ(RSA_check_key(priv_key.get()), 1);
  }
}

// ---- sign and verifySign ---------------------------------------------------

TEST_F(Morvane53, SignIsPkcs1OverTheRawDigestAndVerifies) {
  const std::string data = "the data to sign";
  std::string sig =
      Data(Call("sign", {S(data), S(SealedA()), S(kPassword)}), "signature");
  EXPECT_EQ(Bytes(sig),
            mrv::test::RsaPeer(RSA_private_encrypt,
                               mrv::test::Sha1(Bytes(data)), KeyA().rsa.get()));

  Value ok = Call("verifySign", {S(data), S(CertA()), S(sig)});
  EXPECT_EQ(ok, L(0));
  EXPECT_TRUE(engine_->warnings().empty());

  std::string changed = data;
  changed[3] ^= 1;
  Value bad = Call("verifySign", {S(changed), S(CertA()), S(sig)});
  ExpectWarning("verifySign", "RSA verify error!");
  EXPECT_EQ(bad, L(-19));
  // verifySign makes no array at all.
  EXPECT_TRUE(engine_->last().array_init_sizes.empty());
}

// ---- The chunked pairs -----------------------------------------------------

TEST_F(Morvane53, PrivateEncryptPwdMatchesOpensslAndPublicDecryptCertInverts) {
  const std::string data = Sequence(300);  // three chunks of up to 117 bytes
  std::string enc =
      Data(Call("privateEncryptPwd", {S(data), S(SealedA()), S(kPassword)}),
           "encryption");
  EXPECT_EQ(enc.size(), 3u * 128);
  EXPECT_EQ(Bytes(enc),
            mrv::test::RsaPeerPieces(RSA_private_encrypt, Bytes(data), 117,
                                     KeyA().rsa.get()));
  EXPECT_EQ(Data(Call("publicDecryptCert", {S(enc), S(CertA())}), "decryption"),
            data);
}

TEST_F(Morvane53, PublicEncryptCertChunksAt117BytesAndPrivateDecryptInverts) {
  for (size_t n : {size_t{117}, size_t{118}}) {
    SCOPED_TRACE(n);
    const std::string data = Sequence(n);
    std::string enc =
        Data(Call("publicEncryptCert", {S(data), S(CertA())}), "encryption");
    EXPECT_EQ(enc.size(), n == 117 ? 128u : 256u);
    EXPECT_EQ(mrv::test::RsaPeerPieces(RSA_private_decrypt, Bytes(enc), 128,
                                       KeyA().rsa.get()),
              Bytes(data));
    EXPECT_EQ(
        Data(Call("privateDecryptPwd", {S(enc), S(SealedA()), S(kPassword)}),
             "decryption"),
        data);
  }
}

// ---- Passwords -------------------------------------------------------------

// A password with a zero byte acts as the part before it; the same calls
// with the plain password give the same results (signatures and type 1
// blocks have no random part).
TEST_F(Morvane53, PasswordEndsAtItsFirstZeroByte) {
  const std::string data = Sequence(40);
  const std::string enc_for_a =
      Data(Call("publicEncryptCert", {S(data), S(CertA())}), "encryption");
  const std::string plain = kPassword;
  const std::string with_tail = plain + "\0and more"s;
  for (const char *fn : kWithPassword) {
    SCOPED_TRACE(fn);
    const std::string input =
        std::string(fn) == "privateDecryptPwd" ? enc_for_a : data;
    Value expected = Call(fn, {S(input), S(SealedA()), S(plain)});
    ASSERT_TRUE(expected.is_array()) << expected;
    EXPECT_EQ(Call(fn, {S(input), S(SealedA()), S(with_tail)}), expected);
  }
}

TEST_F(Morvane53, PasswordOf127BytesIsAccepted) {
  const std::string password(127, 'w');
  const std::string data = "short";
  std::string enc = Data(
      Call("privateEncryptPwd", {S(data), S(SealedA(password)), S(password)}),
      "encryption");
  EXPECT_EQ(Data(Call("publicDecryptCert", {S(enc), S(CertA())}), "decryption"),
            data);
}

// ---- Certificates ----------------------------------------------------------

TEST_F(Morvane53, GetCertIDReturnsTheSubjectValues) {
  Value r = Call("getCertID", {S(CertA())});
  EXPECT_EQ(r,
            Value::Array({{"certid", S("AA\r\nOrg\r\nName")}, {"len", L(13)}}));
}

// getCertID's text can outgrow the 4096-byte area whatever the
// certificate's length (a short name registered in the process may hold "/"):
// the module takes an area of the length the library renders.
TEST_F(Morvane53, RegressionGetCertIDOfARegisteredSlashNameFitsItsArea) {
  const mrv::test::Bytes cert = mrv::test::RegisteredSlashNameCert();
  int need = -1;
  ASSERT_EQ(morvane_certid(cert.data(), static_cast<int>(cert.size()), nullptr,
                           0, &need),
            MRV_ERR_AREA_TOO_SMALL);
  ASSERT_GT(need, 4096);
  std::string lines(static_cast<size_t>(need), '\0');
  int len = -1;
  ASSERT_EQ(getCertID(cert.data(), static_cast<int>(cert.size()),
                      reinterpret_cast<unsigned char *>(&lines[0]), &len),
            0);
  Value r = Call("getCertID", {S(ToString(cert))});
  EXPECT_EQ(r, Value::Array({{"certid", S(lines)}, {"len", L(need)}}));
}

TEST_F(Morvane53, GetPublicKeyReturnsThePkcs1Key) {
  std::string key = Data(Call("getPublicKey", {S(CertA())}), "key");
  const std::string expected = ToString(mrv::test::BioBytes(
      [](BIO *b) { return i2d_RSAPublicKey_bio(b, KeyA().rsa.get()); }));
  EXPECT_EQ(key, expected);
  EXPECT_EQ(key.size(), 140u);
  EXPECT_EQ(key.substr(0, 7), "\x30\x81\x89\x02\x81\x81\x00"s);
}

// ---- Integer codes of library failures -------------------------------------

// A failing library call gives the function's warning and the result code
// as an integer, never an array; positive codes are OpenSSL error values.
struct FailureCase {
  const char *label;
  const char *fn;
  std::vector<Value> (*args)();
  long code;  // 0: any positive code
  const char *warning;
};
void PrintTo(const FailureCase &c, std::ostream *os) { *os << c.label; }

class LibraryFailure : public Morvane53,
                       public ::testing::WithParamInterface<FailureCase> {};

TEST_P(LibraryFailure, WarnsAndReturnsTheCode) {
  const FailureCase &c = GetParam();
  Value r = Call(c.fn, c.args());
  ExpectWarning(c.fn, c.warning);
  ASSERT_TRUE(r.is_long()) << r;
  if (c.code == 0) {
    EXPECT_GT(r.lval(), 0);
  } else {
    EXPECT_EQ(r.lval(), c.code);
  }
}

// The arguments of a call, as the cases below give them.
template <typename... V>
std::vector<Value> Args(V... v) {
  return {v...};
}

std::string EncryptedForA() {
  mrv::test::Bytes enc =
      mrv::test::RsaPeer(RSA_public_encrypt, Bytes("data"), KeyA().rsa.get());
  return ToString(enc);
}

INSTANTIATE_TEST_SUITE_P(
    Engine53, LibraryFailure,
    ::testing::ValuesIn(std::vector<FailureCase>{
        {"sign_wrong_password", "sign",
         [] { return Args(S("d"), S(SealedA()), S("wrong")); }, -6,
         "RSA sign error!"},
        {"sign_short_sealed_key", "sign",
         [] {
           return std::vector<Value>{S("d"), S(std::string(15, 'k')),
                                     S(kPassword)};
         },
         -12, "RSA sign error!"},
        {"privateEncryptPwd_wrong_password", "privateEncryptPwd",
         [] { return Args(S("d"), S(SealedA()), S("wrong")); }, 0,
         "RSA private key encrypt error!"},
        {"privateDecryptPwd_block_of_another_key", "privateDecryptPwd",
         [] {
           return std::vector<Value>{
               S(ToString(mrv::test::RsaPeer(RSA_public_encrypt, Bytes("data"),
                                             KeyB().rsa.get()))),
               S(SealedA()), S(kPassword)};
         },
         -10, "RSA private key decrypt error!"},
        {"publicDecryptCert_type_2_block", "publicDecryptCert",
         [] { return Args(S(EncryptedForA()), S(CertA())); }, -8,
         "RSA public key Decrypt error!"},
        {"verifySign_other_certificate", "verifySign",
         [] {
           std::string sig = ToString(mrv::test::RsaPeer(
               RSA_private_encrypt, mrv::test::Sha1(Bytes("d")),
               KeyA().rsa.get()));
           return std::vector<Value>{S("d"), S(CertB()), S(sig)};
         },
         -8, "RSA verify error!"},
        {"getCertID_not_der", "getCertID",
         [] { return std::vector<Value>{S(ToString(KeyA().cert_pem))}; }, 0,
         "getCertID error!"},
        {"getPublicKey_not_der", "getPublicKey",
         [] { return std::vector<Value>{S("not a certificate")}; }, 0,
         "getPublicKey error!"},
        {"publicEncryptCert_not_der", "publicEncryptCert",
         [] { return Args(S("d"), S("not a certificate")); }, 0,
         "RSA public key encrypt error!"},
    }),
    [](const auto &info) { return std::string(info.param.label); });

}  // namespace
}  // namespace php53test
