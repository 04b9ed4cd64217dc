// Scaling across threads: the calls per second of N threads running one
// operation in one process, against one thread. Prints a Markdown table.
//   morvane_scale_threads [--ms MS] [--max N] [--only TEXT]
// Each row is the median of three runs of MS milliseconds (default 400);
// N goes 1, 2, 4, ... up to the cores (or --max), and the cores themselves.
// --only runs the rows whose name holds TEXT.
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/sha.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "morvane_api.h"
#include "testing/bytes.h"
#include "testing/ownership.h"
#include "testing/pki.h"

namespace {

using mrv::test::Bytes;
using Clock = std::chrono::steady_clock;

[[noreturn]] void Die(const char *what) {
  std::fprintf(stderr, "scale: %s\n", what);
  std::exit(1);
}

const Bytes &Data() {
  static const Bytes data = mrv::test::Pattern(1024, 7);
  return data;
}

mrv::UniquePtr<RSA> DecodeKey() {
  const Bytes &der = mrv::test::KeyA().der;
  const unsigned char *p = der.data();
  return mrv::UniquePtr<RSA>(
      d2i_RSAPrivateKey(nullptr, &p, static_cast<long>(der.size())));
}

struct Fixture {
  Bytes sealed, cert, data, sig;
};

// The shared 1024-bit fixture key sealed, its certificate, 1 KiB of data
// and the data's signature.
Fixture MakeFixture() {
  const mrv::test::RsaFixture &key = mrv::test::KeyA();
  Fixture f{key.Sealed(), key.cert, Data(), {}};
  unsigned char sig[512];
  int len = 0;
  if (sign(f.data.data(), 1024, f.sealed.data(),
           static_cast<int>(f.sealed.size()), mrv::test::kPassword, sig,
           &len) != 0) {
    Die("sign failed");
  }
  f.sig.assign(sig, sig + len);
  return f;
}

// Calls per second of `threads` threads running `call` for `ms`.
double Rate(int threads, int ms, const std::function<bool()> &call) {
  std::atomic<bool> go{false}, stop{false}, failed{false};
  std::vector<long> counts(static_cast<size_t>(threads), 0);
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) {
    pool.emplace_back([&, t] {
      while (!go.load()) std::this_thread::yield();
      long n = 0;
      while (!stop.load(std::memory_order_relaxed)) {
        if (!call()) failed = true;
        ++n;
      }
      counts[static_cast<size_t>(t)] = n;
    });
  }
  const Clock::time_point start = Clock::now();
  go = true;
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  stop = true;
  for (auto &th : pool) th.join();
  const double secs =
      std::chrono::duration<double>(Clock::now() - start).count();
  if (failed) Die("a call failed");
  long total = 0;
  for (long n : counts) total += n;
  return static_cast<double>(total) / secs;
}

double Median3(int threads, int ms, const std::function<bool()> &call) {
  double r[3];
  for (double &x : r) x = Rate(threads, ms, call);
  std::sort(r, r + 3);
  return r[1];
}

}  // namespace

int main(int argc, char **argv) {
  int ms = 400;
  const char *only = "";  // rows whose name holds this text
  int max = static_cast<int>(std::thread::hardware_concurrency());
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--ms") == 0) ms = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--max") == 0) max = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--only") == 0) only = argv[i + 1];
  }
  if (max < 1) max = 1;
  const Fixture f = MakeFixture();
  std::vector<int> counts;
  for (int n = 1; n < max; n *= 2) counts.push_back(n);
  counts.push_back(max);

  struct Op {
    const char *name;
    int key_entries;  // the sealed-key cache's entries during the row
    std::function<bool()> call;
    double target = 0.8;  // the speed-up asked for, times the threads
  };
  const auto sign_once = [&f] {
    unsigned char out[512];
    int len = 0;
    return sign(f.data.data(), 1024, f.sealed.data(),
                static_cast<int>(f.sealed.size()), mrv::test::kPassword, out,
                &len) == 0;
  };
  const Op ops[] = {
      // No lock and no OpenSSL: what the machine itself allows.
      {"CEA_encrypt_1KiB (reference)", 0,
       [&f] {
         unsigned char out[1024];
         return CEA_encrypt(f.data.data(), out, 1024, f.sealed.data(), 16) == 0;
       }},
      // Bare OpenSSL, sharing nothing: SHA-1 and RSA_private_encrypt with a
      // key decoded once per thread. What RSA itself scales to here.
      {"SHA-1 + RSA_private_encrypt, a key per thread (reference)", 0,
       [] {
         thread_local const mrv::UniquePtr<RSA> key = DecodeKey();
         unsigned char md[SHA_DIGEST_LENGTH], out[512];
         SHA1(Data().data(), Data().size(), md);
         return key && RSA_private_encrypt(SHA_DIGEST_LENGTH, md, out,
                                           key.get(), RSA_PKCS1_PADDING) > 0;
       }},
      {"sign_1024", 0, sign_once},
      {"sign_1024 (sealed-key cache)", 16, sign_once},
      {"verifySign_1024 (certificate cache)", 0,
       [&f] {
         return verifySign(f.data.data(), 1024, f.cert.data(),
                           static_cast<int>(f.cert.size()), f.sig.data(),
                           static_cast<int>(f.sig.size())) == 0;
       }},
      // The frame alone, nearly: every call stores into rv, the one line
      // all threads write.
      {"EVP_EncodeBlock 32 B (reference)", 0,
       [&f] {
         unsigned char out[64];
         return EVP_EncodeBlock(out, f.data.data(), 32) == 44;
       },
       0.7},
      {"base64enc_32B", 0,
       [&f] {
         unsigned char out[64];
         int len = 0;
         return base64enc(f.data.data(), 32, out, &len) == 0;
       },
       0.7},
  };

  std::printf(
      "| operation | threads | calls/s | vs one thread | target | met? |\n");
  std::printf("|---|---:|---:|---:|---:|---|\n");
  int missed = 0;
  for (const Op &op : ops) {
    if (std::strstr(op.name, only) == nullptr) continue;
    if (morvane_cache_config(-1, op.key_entries, -1) != 0) Die("cache config");
    double one = 0;
    for (int n : counts) {
      const double rate = Median3(n, ms, op.call);
      if (n == 1) one = rate;
      const double speedup = rate / one;
      const bool met = speedup >= op.target * n;
      if (!met) ++missed;
      std::printf("| %s | %d | %.0f | %.2fx | >= %.2fx | %s |\n", op.name, n,
                  rate, speedup, op.target * n, met ? "yes" : "NO");
    }
  }
  morvane_cache_config(-1, 0, -1);
  std::printf("\n%d thread-scaling target(s) missed\n", missed);
  return 0;
}
