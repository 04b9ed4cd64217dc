// Operations called from several threads at once give the results they give
// one after the other. Run under ThreadSanitizer by scripts/sanitize.sh.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "morvane_api.h"
#include "testing/bytes.h"
#include "testing/out_area.h"
#include "testing/pki.h"

namespace {

using mrv::test::Bytes;
using mrv::test::KeyA;
using mrv::test::kPassword;
using mrv::test::Len;
using mrv::test::OutArea;

// Also sets how many genDESKey jobs there are: 8, plus the 7 other operations, makes 15 jobs, so
// the test makes 8 * 40 * 15 = 4800 job runs.
constexpr int kThreads = 8;
constexpr int kRounds = 40;

// One operation with its expected output, computed before the threads start.
struct Job {
  std::string name;
  std::function<int(OutArea &)> run;
  Bytes want;
};

// Runs each job once on the calling thread and keeps its output as the expected one, so a job must
// give the same bytes on every run. The inputs are static because the lambdas use them without
// capturing them, after this function has returned.
std::vector<Job> Jobs() {
  static const Bytes data = mrv::test::Pattern(300, 7);
  static const Bytes key24 = mrv::test::Pattern(24, 8);
  static const Bytes sealed = KeyA().Sealed();
  static const Bytes &cert = KeyA().cert;
  std::vector<Job> jobs;
  auto add = [&jobs](const std::string &name,
                     std::function<int(OutArea &)> run) {
    jobs.push_back(Job{name, std::move(run), {}});
  };
  // A different text per job, "7919" to "63352"; each lambda holds its own copy, as the string
  // ends with the iteration.
  for (int seed = 1; seed <= kThreads; ++seed) {
    const std::string text = std::to_string(seed * 7919);
    add("genDESKey " + text, [text](OutArea &o) {
      return genDESKey(200, text.c_str(), o.data(), &o.len);
    });
  }
  add("desEncrypt", [](OutArea &o) {
    return desEncrypt(data.data(), Len(data), key24.data(), 24, o.data(),
                      &o.len);
  });
  add("base64enc", [](OutArea &o) {
    return base64enc(data.data(), Len(data), o.data(), &o.len);
  });
  add("sign", [](OutArea &o) {
    return sign(data.data(), Len(data), sealed.data(), Len(sealed), kPassword,
                o.data(), &o.len);
  });
  add("verifySign", [](OutArea &o) {
    OutArea sig;
    int r = sign(data.data(), Len(data), sealed.data(), Len(sealed), kPassword,
                 sig.data(), &sig.len);
    if (r != 0) return r;
    // Drops the length from before: verifySign is not handed this area, so its return code is what
    // decides the job.
    o.len = 0;
    return verifySign(data.data(), Len(data), cert.data(), Len(cert),
                      sig.data(), sig.len);
  });
  add("getCertID", [](OutArea &o) {
    return getCertID(cert.data(), Len(cert), o.data(), &o.len);
  });
  // Compares the decrypted bytes; the ciphertext in between is not checked.
  add("publicEncrypt+privateDecryptPwd", [](OutArea &o) {
    OutArea c;
    int r = publicEncryptCert(data.data(), Len(data), cert.data(), Len(cert),
                              c.data(), &c.len);
    if (r != 0) return r;
    return privateDecryptPwd(c.data(), c.len, sealed.data(), Len(sealed),
                             kPassword, o.data(), &o.len);
  });
  // desDecrypt can return 0 under a wrong key (frame_test.cpp expects it), so this job passes the
  // zero check and the output it leaves is compared.
  add("desDecrypt wrong key", [](OutArea &o) {
    OutArea c;
    int r = desEncrypt(data.data(), 64, key24.data(), 24, c.data(), &c.len);
    if (r != 0) return r;
    const Bytes wrong = mrv::test::Pattern(24, 9);
    return desDecrypt(c.data(), c.len, wrong.data(), 24, o.data(), &o.len);
  });
  for (Job &job : jobs) {
    OutArea o;
    const int r = job.run(o);
    EXPECT_EQ(0, r) << job.name;
    job.want = o.Data();
  }
  return jobs;
}

TEST(Regression, ThreadsGetTheResultsOfOneAfterTheOther) {
  const std::vector<Job> jobs = Jobs();
  std::atomic<int> wrong{0};
  // One slot per thread, so no lock is needed. Only the thread that moves `wrong` from 0 fills its
  // slot.
  std::vector<std::string> first_wrong(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < kRounds; ++round) {
        for (size_t j = 0; j < jobs.size(); ++j) {
          // Each thread starts at another job, so different operations overlap: with 15 jobs,
          // thread 3 begins at job 3 and reaches job 0 at j = 12.
          const Job &job = jobs[(j + static_cast<size_t>(t)) % jobs.size()];
          OutArea o;
          if (job.run(o) != 0 || o.Data() != job.want) {
            if (wrong.fetch_add(1) == 0) first_wrong[t] = job.name;
          }
          // rv is read only with atomic loads while other threads call in.
          (void)__atomic_load_n(&rv, __ATOMIC_RELAXED);
        }
      }
    });
  }
  // The threads hold references to the locals above, and the slots may be read only once every
  // writer has ended.
  for (std::thread &th : threads) th.join();
  std::string names;
  for (const std::string &n : first_wrong) names += n.empty() ? "" : n + "; ";
  EXPECT_EQ(0, wrong.load()) << names;
}

}  // namespace
