// The caches seen from outside: every certificate and sealed-key operation
// gives the same result code, rv, output, output length and newest queued
// error with the caches on (first call and later hits) as with them off,
// for inputs that succeed and inputs that fail; morvane_cache_config's
// checks; a name registered after a certificate was cached.
#include <gtest/gtest.h>
#include <openssl/err.h>
#include <openssl/objects.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "morvane_api.h"
#include "testing/bytes.h"
#include "testing/heap_count.h"
#include "testing/out_area.h"
#include "testing/pki.h"

namespace mrv {
namespace {

using test::Bytes;

struct Outcome {
  int code;
  int rv;
  int outlen;
  Bytes out;
  unsigned long newest_error;
  bool operator==(const Outcome &o) const {
    return code == o.code && rv == o.rv && outlen == o.outlen && out == o.out &&
           newest_error == o.newest_error;
  }
};

std::ostream &operator<<(std::ostream &os, const Outcome &o) {
  return os << "{code " << o.code << ", rv " << o.rv << ", outlen " << o.outlen
            << ", " << o.out.size() << " output bytes, error " << std::hex
            << o.newest_error << std::dec << "}";
}

// One call, from the same state every time: rv at a sentinel, one earlier
// error queued (which a failing step that queues nothing reports).
using Call = std::function<int(unsigned char *out, int *outlen)>;

// The output area of every call; getCertID, whose text no area bounds, is
// called here only for certificates whose subjects use no registered name.
constexpr int kArea = 8192;

Outcome RunOnce(const Call &call) {
  ERR_clear_error();
  ERR_raise(ERR_LIB_USER, 0x45);
  rv = test::kRvSentinel;
  Bytes out(kArea, test::kFill);
  int outlen = -7;
  const int code = call(out.data(), &outlen);
  Outcome o{code, rv, outlen, out, ERR_peek_last_error()};
  ERR_clear_error();
  return o;
}

void CachesOff() { ASSERT_EQ(0, morvane_cache_config(0, 0, -1)); }
void CachesOn() { ASSERT_EQ(0, morvane_cache_config(256, 8, 300)); }

// The certificate cache's size when the test started: 256, or what
// MORVANE_CERT_CACHE sets (a test run with the cache off keeps it off).
int StartingCertEntries() {
  const char *text = std::getenv("MORVANE_CERT_CACHE");
  return text != nullptr && *text != '\0' ? std::atoi(text) : 256;
}

class CacheTest : public ::testing::Test {
 protected:
  void TearDown() override {
    morvane_cache_config(StartingCertEntries(), 0, 300);
  }
};

// Off, then on three times (a miss that fills the cache, then hits): the
// same outcome every time.
void ExpectSameWithAndWithout(const char *what, const Call &call) {
  CachesOff();
  const Outcome off = RunOnce(call);
  EXPECT_EQ(off, RunOnce(call)) << what << " (off, twice)";
  CachesOn();
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(off, RunOnce(call)) << what << " (on, call " << i + 1 << ")";
  }
}

struct CertCase {
  const char *name;
  Bytes cert;
};

std::vector<CertCase> CertCases() {
  const Bytes &good = test::KeyA().cert;
  Bytes flipped = good;
  flipped.back() ^= 0x01;  // decodes: another certificate of the same key
  Bytes truncated(good.begin(), good.end() - 1);
  Bytes trailing = good;
  trailing.push_back(0x00);
  return {{"rsa", good},
          {"rsa, one bit of the signature flipped", flipped},
          {"truncated", truncated},
          {"trailing byte", trailing},
          {"ec", test::EcCert()},
          {"dsa", test::DsaCert()},
          {"bytes of no certificate", test::ToBytes("not a certificate")}};
}

TEST_F(CacheTest, CertificateOperationsGiveWhatTheyGiveUncached) {
  const test::RsaFixture &a = test::KeyA();
  const Bytes data = test::RandomBytes(1000);
  const Bytes good_sig =
      test::RsaPeer(RSA_private_encrypt, test::Sha1(data), a.rsa.get());
  Bytes bad_sig = good_sig;
  bad_sig[5] ^= 0x40;
  const Bytes priv_enc =
      test::RsaPeerPieces(RSA_private_encrypt, data, 117, a.rsa.get());
  for (const CertCase &c : CertCases()) {
    SCOPED_TRACE(c.name);
    const int certlen = static_cast<int>(c.cert.size());
    for (const Bytes *sig : std::vector<const Bytes *>{&good_sig, &bad_sig}) {
      ExpectSameWithAndWithout("verifySign", [&](unsigned char *, int *) {
        return verifySign(data.data(), static_cast<int>(data.size()),
                          c.cert.data(), certlen, sig->data(),
                          static_cast<int>(sig->size()));
      });
    }
    ExpectSameWithAndWithout("getCertID", [&](unsigned char *out, int *len) {
      return getCertID(c.cert.data(), certlen, out, len);
    });
    ExpectSameWithAndWithout("getPublicKey", [&](unsigned char *out, int *len) {
      return getPublicKey(c.cert.data(), certlen, out, len);
    });
    ExpectSameWithAndWithout(
        "publicDecryptCert", [&](unsigned char *out, int *len) {
          return publicDecryptCert(priv_enc.data(),
                                   static_cast<int>(priv_enc.size()),
                                   c.cert.data(), certlen, out, len);
        });
    // Random padding: the blocks differ, all else is the same.
    ExpectSameWithAndWithout(
        "publicEncryptCert", [&](unsigned char *out, int *len) {
          const int code =
              publicEncryptCert(data.data(), static_cast<int>(data.size()),
                                c.cert.data(), certlen, out, len);
          if (code == 0) std::fill(out, out + *len, 0);
          return code;
        });
  }
}

TEST_F(CacheTest, HitsAreCheckedByTheirPeer) {
  CachesOn();
  const test::RsaFixture &a = test::KeyA();
  const Bytes data = test::RandomBytes(300);
  unsigned char out[4096];
  int len = 0;
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(0, publicEncryptCert(data.data(), 300, a.cert.data(),
                                   static_cast<int>(a.cert.size()), out, &len));
    EXPECT_EQ(data,
              test::RsaPeerPieces(RSA_private_decrypt, Bytes(out, out + len),
                                  128, a.rsa.get()));
  }
}

TEST_F(CacheTest, SealedKeyOperationsGiveWhatTheyGiveUncached) {
  const test::RsaFixture &a = test::KeyA();
  const Bytes sealed = a.Sealed();
  const Bytes data = test::RandomBytes(700);
  const Bytes pub_enc =
      test::RsaPeerPieces(RSA_public_encrypt, data, 117, a.rsa.get());
  struct KeyCase {
    const char *name;
    Bytes key;
    std::string password;
  };
  const Bytes short_key(sealed.begin(), sealed.begin() + 12);
  const KeyCase cases[] = {
      {"right password", sealed, test::kPassword},
      {"wrong password", sealed, "vault-passwore"},
      {"empty password", sealed, ""},
      {"shorter than a block", short_key, test::kPassword},
      {"another key", test::KeyB().Sealed(), test::kPassword}};
  for (const KeyCase &c : cases) {
    SCOPED_TRACE(c.name);
    const int keylen = static_cast<int>(c.key.size());
    const char *pw = c.password.c_str();
    ExpectSameWithAndWithout("sign", [&](unsigned char *out, int *len) {
      return sign(data.data(), static_cast<int>(data.size()), c.key.data(),
                  keylen, pw, out, len);
    });
    ExpectSameWithAndWithout(
        "privateEncryptPwd", [&](unsigned char *out, int *len) {
          return privateEncryptPwd(data.data(), static_cast<int>(data.size()),
                                   c.key.data(), keylen, pw, out, len);
        });
    ExpectSameWithAndWithout("privateDecryptPwd", [&](unsigned char *out,
                                                      int *len) {
      return privateDecryptPwd(pub_enc.data(), static_cast<int>(pub_enc.size()),
                               c.key.data(), keylen, pw, out, len);
    });
    // No whole block: no RSA step, rv keeps the unseal's result.
    ExpectSameWithAndWithout("privateDecryptPwd of less than a block",
                             [&](unsigned char *out, int *len) {
                               return privateDecryptPwd(pub_enc.data(), 100,
                                                        c.key.data(), keylen,
                                                        pw, out, len);
                             });
  }
}

// A name registered at run time changes getCertID's rendering of an entry
// whose object had no short name: a cached certificate follows, as a fresh
// decode does.
TEST_F(CacheTest, GetCertIdFollowsNamesRegisteredAfterCaching) {
  // An object of its own: a registration lasts as long as the process.
  const std::string oid = test::UnregisteredOid();
  const Bytes cert =
      test::CertWithSubject({{"O", MBSTRING_ASC, "Org"},
                             {oid.c_str(), V_ASN1_UTF8STRING, "late"},
                             {"CN", MBSTRING_ASC, "Name"}});
  const int certlen = static_cast<int>(cert.size());
  const Call id = [&](unsigned char *out, int *len) {
    return morvane_certid(cert.data(), certlen, out, kArea, len);
  };
  CachesOn();
  const Outcome before = RunOnce(id);
  ASSERT_EQ(0, before.code);
  const std::string sn = "late/" + oid, ln = "late registered " + oid;
  ASSERT_NE(NID_undef, OBJ_create(oid.c_str(), sn.c_str(), ln.c_str()));
  const Outcome cached = RunOnce(id);
  CachesOff();
  const Outcome fresh = RunOnce(id);
  EXPECT_EQ(fresh, cached);
  EXPECT_NE(before.outlen, fresh.outlen);  // the "/" splits a value
}

// The certificate cache keeps no more heap than its 8 MiB bound, however
// much its certificates decode to: 40 certificates of 5,300 one-byte CN
// entries and 40 of 5,300 entries of distinct objects (each just under the
// 64 KiB the cache keeps, and 20 MiB or more when kept by their DER size),
// through a call that keeps the key too. Heap counted by the allocator in a
// child process; 1 MiB is left for the map's own growth and what OpenSSL
// sets up on its first decode of each kind.
TEST_F(CacheTest, RegressionCertCacheHeapStaysWithinItsBound) {
  std::vector<Bytes> certs = test::OneByteEntryCerts(5300, false, 40);
  for (Bytes &c : test::OneByteEntryCerts(5300, true, 40)) {
    certs.push_back(std::move(c));
  }
  test::ExpectInChild([&] {
    const unsigned char data[] = {'x'};
    const auto encrypt = [&](const Bytes &cert) {
      unsigned char out[512];
      int len = 0;
      return publicEncryptCert(data, 1, cert.data(),
                               static_cast<int>(cert.size()), out, &len);
    };
    ASSERT_EQ(0, encrypt(certs.front()));
    ASSERT_EQ(0, encrypt(certs.back()));
    ASSERT_EQ(0, morvane_cache_config(MRV_CERT_CACHE_MAX_ENTRIES, -1, -1));
    const size_t before = test::HeapInUse();
    for (const Bytes &cert : certs) ASSERT_EQ(0, encrypt(cert));
    const size_t grown = test::HeapInUse() - before;
    EXPECT_LE(grown, size_t{9} << 20) << "the heap grew by " << grown;
  });
}

TEST_F(CacheTest, ThreadsShareTheCachesWhileTheyAreResized) {
  CachesOn();
  const test::RsaFixture &a = test::KeyA();
  const Bytes sealed = a.Sealed();
  const Bytes data = test::RandomBytes(64);
  const Bytes sig =
      test::RsaPeer(RSA_private_encrypt, test::Sha1(data), a.rsa.get());
  std::atomic<bool> stop{false};
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      unsigned char out[512];
      int len = 0;
      while (!stop) {
        if (verifySign(data.data(), 64, a.cert.data(),
                       static_cast<int>(a.cert.size()), sig.data(),
                       static_cast<int>(sig.size())) != 0 ||
            sign(data.data(), 64, sealed.data(),
                 static_cast<int>(sealed.size()), test::kPassword, out,
                 &len) != 0 ||
            Bytes(out, out + len) != sig) {
          ++wrong;
        }
      }
    });
  }
  for (int i = 0; i < 50; ++i) {
    EXPECT_EQ(0, morvane_cache_config(i % 3, i % 2, 300));
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  stop = true;
  for (auto &t : threads) t.join();
  EXPECT_EQ(0, wrong.load());
}

TEST_F(CacheTest, ConfigRefusesValuesOutOfRange) {
  struct Row {
    int cert, key, ttl, want;
  };
  const Row rows[] = {
      {-2, -1, -1, MRV_ERR_ARGS},   {65537, -1, -1, MRV_ERR_ARGS},
      {-1, -2, -1, MRV_ERR_ARGS},   {-1, 1025, -1, MRV_ERR_ARGS},
      {-1, -1, 0, MRV_ERR_ARGS},    {-1, -1, 86401, MRV_ERR_ARGS},
      {-1, -1, -2, MRV_ERR_ARGS},   {0, 0, 1, MRV_OK},
      {65536, 1024, 86400, MRV_OK}, {-1, -1, -1, MRV_OK},
  };
  for (const Row &r : rows) {
    rv = test::kRvSentinel;
    EXPECT_EQ(r.want, morvane_cache_config(r.cert, r.key, r.ttl))
        << r.cert << ", " << r.key << ", " << r.ttl;
    EXPECT_EQ(test::kRvSentinel, rv);
  }
}

}  // namespace
}  // namespace mrv
