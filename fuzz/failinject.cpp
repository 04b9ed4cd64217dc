// Allocation-failure sweep: every library operation that uses OpenSSL runs
// once for each allocation OpenSSL makes during it, with exactly that
// allocation failing. This reaches the failure rows that no real input can
// reach (no memory BIO, no digest context, no key copy, a failing encoder,
// ...). Built with the sanitizers, it shows that each of those paths
// returns a failure code (or, where the failed allocation did not matter,
// the right output), writes nothing past the output area and leaks nothing.
//
// The operations that use the caches are swept three times: with the caches
// off; cold (emptied before each run, so every run fills them); warm (filled
// by a run without injection, so every run hits). With the caches on, a run
// without injection after each injected one must give the expected output
// again: a failure never leaves a wrong entry behind.
//
// Exit status 0 when every run behaved; the count of runs per operation is
// printed.
#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "morvane_api.h"
#include "sizes/output_sizes.h"
#include "testing/pki.h"

namespace {

// Allocation number (counted from arming) that fails; 0: none fails.
long g_fail_at = 0;
long g_count = 0;
bool g_hit = false;

void *Malloc(size_t n, const char *, int) {
  if (g_fail_at > 0 && ++g_count == g_fail_at) {
    g_hit = true;
    return nullptr;
  }
  return std::malloc(n);
}
void *Realloc(void *p, size_t n, const char *, int) {
  if (g_fail_at > 0 && ++g_count == g_fail_at) {
    g_hit = true;
    return nullptr;
  }
  return std::realloc(p, n);
}
void Free(void *p, const char *, int) { std::free(p); }

using mrv::test::Bytes;

struct Op {
  const char *name;
  // Runs the operation; returns its result code and fills out.
  std::function<int(Bytes *out)> run;
  // Runs in a row that must reach no injected failure before the sweep
  // ends: 1 for operations that allocate the same way every time; more
  // for key generation, whose allocations vary with the primes it draws.
  int patience = 1;
  // Uses the certificate cache or the sealed-key cache.
  bool cached = true;
};

int g_bad = 0;

enum class Caches { kOff, kCold, kWarm };

const char *Name(Caches c) {
  return c == Caches::kOff ? "off" : c == Caches::kCold ? "cold" : "warm";
}

// Caches on and emptied (both: the sealed-key cache is off by default).
void EmptyCaches() {
  if (morvane_cache_config(64, 8, 300) != 0) {
    std::fprintf(stderr, "morvane_cache_config failed\n");
    std::exit(1);
  }
}

void Sweep(const Op &op, Caches caches) {
  if (caches == Caches::kOff) {
    morvane_cache_config(0, 0, -1);
  } else {
    EmptyCaches();
  }
  Bytes want;
  g_fail_at = 0;
  const int ok = op.run(&want);
  if (ok != 0) {
    std::fprintf(stderr, "%s: fails without injection (%d)\n", op.name, ok);
    ++g_bad;
    return;
  }
  long runs = 0, failures = 0;
  int misses = 0;
  for (long k = 1; k < 200000; ++k) {
    if (caches == Caches::kCold) EmptyCaches();
    g_count = 0;
    g_hit = false;
    g_fail_at = k;
    Bytes out;
    const int r = op.run(&out);
    g_fail_at = 0;
    ERR_clear_error();
    if (caches != Caches::kOff && g_hit) {
      Bytes again;
      if (op.run(&again) != 0 ||
          (again != want && std::strcmp(op.name, "publicEncryptCert") != 0)) {
        std::fprintf(stderr,
                     "%s (caches %s): after allocation %ld failed, the next "
                     "call went wrong\n",
                     op.name, Name(caches), k);
        ++g_bad;
      }
      ERR_clear_error();
    }
    if (!g_hit) {  // the operation needed fewer allocations than k
      if (++misses >= op.patience) break;
      continue;
    }
    misses = 0;
    ++runs;
    if (r != 0) {
      ++failures;
    } else if (out != want && std::strcmp(op.name, "genRSAKeyPwd") != 0 &&
               std::strcmp(op.name, "publicEncryptCert") != 0) {
      std::fprintf(stderr,
                   "%s: allocation %ld failed, result 0, wrong output\n",
                   op.name, k);
      ++g_bad;
    }
  }
  std::printf("%-18s caches %-4s %6ld runs, %6ld failed cleanly\n", op.name,
              Name(caches), runs, failures);
}

}  // namespace

int main() {
  if (CRYPTO_set_mem_functions(Malloc, Realloc, Free) != 1) {
    std::fprintf(stderr, "OpenSSL allocated before the hooks were set\n");
    return 1;
  }

  // Fixtures: a 512-bit key (kept small: key generation runs once per
  // allocation it makes), its sealed form and a self-signed certificate.
  const char pw[] = "failinject-password";
  const auto fixture =
      mrv::test::MakeRsaFixture(512, {{"CN", MBSTRING_ASC, "Inject"}});
  const Bytes sealed = mrv::test::Seal(fixture->der, pw);
  const Bytes &cert = fixture->cert;

  const Bytes data(300, 0x5A);
  const unsigned char deskey[24] = "0123456789abcdefghijklm";
  unsigned char tmp[4096];
  int tlen = 0;
  sign(data.data(), 20, sealed.data(), static_cast<int>(sealed.size()), pw, tmp,
       &tlen);
  const Bytes sig(tmp, tmp + tlen);
  privateEncryptPwd(data.data(), static_cast<int>(data.size()), sealed.data(),
                    static_cast<int>(sealed.size()), pw, tmp, &tlen);
  const Bytes privenc(tmp, tmp + tlen);
  publicEncryptCert(data.data(), static_cast<int>(data.size()), cert.data(),
                    static_cast<int>(cert.size()), tmp, &tlen);
  const Bytes pubenc(tmp, tmp + tlen);
  desEncrypt(data.data(), static_cast<int>(data.size()), deskey, 24, tmp,
             &tlen);
  const Bytes desct(tmp, tmp + tlen);
  base64enc(data.data(), static_cast<int>(data.size()), tmp, &tlen);
  const std::string b64(tmp, tmp + tlen);
  // getCertID's text is as long as the library renders it.
  int certid_len = -1;
  morvane_certid(cert.data(), static_cast<int>(cert.size()), nullptr, 0,
                 &certid_len);

  // Output areas of exactly the size the library promises (output_sizes.h),
  // on the heap.
  auto area = [](Bytes *out, size_t n,
                 const std::function<int(unsigned char *, int *)> &f) {
    std::vector<unsigned char> a(n ? n : 1);
    int len = -1;
    const int r = f(a.data(), &len);
    if (r == 0 && len >= 0 && static_cast<size_t>(len) <= n)
      out->assign(a.begin(), a.begin() + len);
    return r;
  };
  const int n = static_cast<int>(data.size());
  const int sl = static_cast<int>(sealed.size()),
            cl = static_cast<int>(cert.size());
  const std::vector<Op> ops = {
      {"sign",
       [&](Bytes *o) {
         return area(o, mrv::SignOutputSize(sealed.size()),
                     [&](unsigned char *b, int *l) {
                       return sign(data.data(), 20, sealed.data(), sl, pw, b,
                                   l);
                     });
       }},
      {"privateEncryptPwd",
       [&](Bytes *o) {
         return area(o,
                     mrv::ChunkedEncryptOutputSize(data.size(), sealed.size()),
                     [&](unsigned char *b, int *l) {
                       return privateEncryptPwd(data.data(), n, sealed.data(),
                                                sl, pw, b, l);
                     });
       }},
      {"morvane_private_encrypt_pwd",
       [&](Bytes *o) {
         return area(o,
                     mrv::ChunkedEncryptOutputSize(data.size(), sealed.size()),
                     [&](unsigned char *b, int *l) {
                       return morvane_private_encrypt_pwd(
                           data.data(), n, sealed.data(), sl, pw, b,
                           static_cast<int>(mrv::ChunkedEncryptOutputSize(
                               data.size(), sealed.size())),
                           l);
                     });
       }},
      {"privateDecryptPwd",
       [&](Bytes *o) {
         return area(o, mrv::ChunkedDecryptOutputSize(pubenc.size()),
                     [&](unsigned char *b, int *l) {
                       return privateDecryptPwd(pubenc.data(),
                                                static_cast<int>(pubenc.size()),
                                                sealed.data(), sl, pw, b, l);
                     });
       }},
      {"verifySign",
       [&](Bytes *) {
         return verifySign(data.data(), 20, cert.data(), cl, sig.data(),
                           static_cast<int>(sig.size()));
       }},
      {"getCertID",
       [&](Bytes *o) {
         return area(o, static_cast<size_t>(certid_len),
                     [&](unsigned char *b, int *l) {
                       return getCertID(cert.data(), cl, b, l);
                     });
       }},
      {"getPublicKey",
       [&](Bytes *o) {
         return area(o, mrv::GetPublicKeyOutputSize(cert.size()),
                     [&](unsigned char *b, int *l) {
                       return getPublicKey(cert.data(), cl, b, l);
                     });
       }},
      {"publicEncryptCert",
       [&](Bytes *o) {
         return area(o, mrv::ChunkedEncryptOutputSize(data.size(), cert.size()),
                     [&](unsigned char *b, int *l) {
                       return publicEncryptCert(data.data(), n, cert.data(), cl,
                                                b, l);
                     });
       }},
      {"publicDecryptCert",
       [&](Bytes *o) {
         return area(o, mrv::ChunkedDecryptOutputSize(privenc.size()),
                     [&](unsigned char *b, int *l) {
                       return publicDecryptCert(
                           privenc.data(), static_cast<int>(privenc.size()),
                           cert.data(), cl, b, l);
                     });
       }},
      {"base64enc",
       [&](Bytes *o) {
         return area(o, mrv::Base64EncodeOutputSize(data.size()),
                     [&](unsigned char *b, int *l) {
                       return base64enc(data.data(), n, b, l);
                     });
       },
       1, false},
      {"base64dec",
       [&](Bytes *o) {
         return area(o, mrv::Base64DecodeOutputSize(b64.size()),
                     [&](unsigned char *b, int *l) {
                       return base64dec(b64.data(),
                                        static_cast<int>(b64.size()), b, l);
                     });
       },
       1, false},
      {"desEncrypt",
       [&](Bytes *o) {
         return area(o, mrv::DesEncryptOutputSize(data.size()),
                     [&](unsigned char *b, int *l) {
                       return desEncrypt(data.data(), n, deskey, 24, b, l);
                     });
       },
       1, false},
      {"desDecrypt",
       [&](Bytes *o) {
         return area(o, mrv::DesDecryptOutputSize(desct.size()),
                     [&](unsigned char *b, int *l) {
                       return desDecrypt(desct.data(),
                                         static_cast<int>(desct.size()), deskey,
                                         24, b, l);
                     });
       },
       1, false},
      {"genRSAKeyPwd",
       [&](Bytes *o) {
         std::vector<unsigned char> pub(mrv::GenRsaKeyOutputSize()),
             priv(mrv::GenRsaKeyOutputSize());
         int publen = 0, privlen = 0;
         char pwcopy[sizeof pw];
         std::memcpy(pwcopy, pw, sizeof pw);
         char *pp = pwcopy;
         const int r = genRSAKeyPwd(512, "", pub.data(), &publen, priv.data(),
                                    &privlen, &pp);
         if (r == 0) o->assign(priv.begin(), priv.begin() + privlen);
         return r;
       },
       256, false},
  };
  for (Caches caches : {Caches::kOff, Caches::kCold, Caches::kWarm}) {
    for (const Op &op : ops) {
      if (caches == Caches::kOff || op.cached) Sweep(op, caches);
    }
  }
  if (g_bad) std::fprintf(stderr, "%d misbehaving run(s)\n", g_bad);
  return g_bad ? 1 : 0;
}
