/*
 * A threaded host of a thread-safe (ZTS) PHP, embedding it as threaded
 * application servers do: PHP started once through the embed SAPI, then
 * requests on many threads at once, each thread with its own PHP context.
 * Every request runs request.php beside this file, which checks every
 * function of the module and the module's information row.
 *
 * The module is loaded as PHP loads it (extension= in the php.ini given),
 * or, built with MRV_ZTS_LINKED, linked into this host and started with
 * PHP: the ThreadSanitizer build, since PHP loads extensions with
 * RTLD_DEEPBIND, which ThreadSanitizer refuses.
 *
 *   morvane_zts_host [GTEST FLAGS] --ini=FILE --expect-cache=TEXT
 *                    [--threads=N] [--requests=N] [--forks=N]
 * FILE: the php.ini (the module's settings, and where it is loaded, the
 * extension line); TEXT: what the "sealed-key cache" row must show.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "php.h"
/* after php.h */
#include "sapi/embed/php_embed.h"

#ifdef MRV_ZTS_LINKED
extern "C" zend_module_entry *get_module(void);
#endif

namespace {

struct Options {
  std::string ini;
  std::string expect_cache;
  int threads = 8;
  int requests = 25;
  int forks = 10;
};
Options options;

/* What the requests of this thread printed. */
thread_local std::string *thread_output = nullptr;

size_t Capture(const char *text, size_t len) {
  if (thread_output != nullptr) thread_output->append(text, len);
  return len;
}

/* The PHP text of a string literal. */
std::string Quoted(const std::string &s) {
  std::string q = "'";
  for (char c : s) {
    if (c == '\'' || c == '\\') q += '\\';
    q += c;
  }
  return q + "'";
}

/* Runs request number `request` of thread `thread` in this thread's PHP
 * context; the text it printed. */
std::string Request(int thread, int request) {
  std::string out;
  thread_output = &out;
  SG(options) |= SAPI_OPTION_NO_CHDIR;
  if (php_request_startup() != SUCCESS) {
    thread_output = nullptr;
    return "FAIL request start-up\n";
  }
  SG(headers_sent) = 1;
  SG(request_info).no_headers = 1;
  const std::string code = "$thread = " + std::to_string(thread) +
                           "; $request = " + std::to_string(request) +
                           "; $expect_cache = " + Quoted(options.expect_cache) +
                           "; require " + Quoted(MRV_ZTS_REQUEST_SCRIPT) + ";";
  zend_try { zend_eval_string(code.c_str(), nullptr, "host"); }
  zend_catch { out += "FAIL the request ended in a fatal error\n"; }
  zend_end_try();
  php_request_shutdown(nullptr);
  thread_output = nullptr;
  return out;
}

/* Whether a request's text is a pass: no failed check, and the count line. */
bool Passed(const std::string &out) {
  return out.find("FAIL") == std::string::npos &&
         out.find("checks ") != std::string::npos &&
         out.find(" failed 0\n") != std::string::npos;
}

/* Starts `threads` threads that wait for each other, then run `requests`
 * requests each; the text of every failed request (empty: all passed). */
std::string RunThreads(int threads, int requests) {
  std::mutex mu;
  std::condition_variable go;
  int waiting = 0;
  std::vector<std::string> failures(static_cast<size_t>(threads));
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) {
    pool.emplace_back([&, t] {
      (void)ts_resource(0);
      {
        std::unique_lock<std::mutex> lock(mu);
        if (++waiting == threads) go.notify_all();
        go.wait(lock, [&] { return waiting == threads; });
      }
      for (int r = 0; r < requests; ++r) {
        const std::string out = Request(t, r);
        if (!Passed(out)) {
          failures[static_cast<size_t>(t)] += "thread " + std::to_string(t) +
                                              " request " + std::to_string(r) +
                                              ":\n" + out;
        }
      }
      ts_free_thread();
    });
  }
  for (std::thread &t : pool) t.join();
  std::string all;
  for (const std::string &f : failures) all += f;
  return all;
}

TEST(Threads, EveryFunctionOnEveryThread) {
  const std::string failures = RunThreads(options.threads, options.requests);
  EXPECT_EQ(failures, "");
}

/* The fault: the first request of a process marked the process configured
 * before it had configured the cache, without a lock, so the requests that
 * other threads started meanwhile showed "sealed-key cache => off" (and two
 * could configure it twice). Each forked child configures its own cache at
 * its first request (servers fork after start-up), so each child starts its
 * threads at once on their first requests. */
TEST(Regression, CacheStateSeenByEveryThreadFromTheFirstRequest) {
  for (int f = 0; f < options.forks; ++f) {
    fflush(nullptr);
    const pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
      const std::string failures = RunThreads(options.threads, 1);
      if (!failures.empty()) {
        fprintf(stderr, "child %d:\n%s", f, failures.c_str());
      }
      _exit(failures.empty() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "child " << f << " (status " << status << ")";
  }
}

#ifdef MRV_ZTS_LINKED
int StartupWithModule(sapi_module_struct *sapi) {
  return php_module_startup(sapi, get_module());
}
#endif

bool Option(const char *arg, const char *name, std::string *value) {
  const size_t n = strlen(name);
  if (strncmp(arg, name, n) != 0 || arg[n] != '=') return false;
  *value = arg + n + 1;
  return true;
}

}  // namespace

int main(int argc, char **argv) {
  testing::InitGoogleTest(&argc, argv);
  for (int i = 1; i < argc; ++i) {
    std::string v;
    if (Option(argv[i], "--ini", &options.ini)) continue;
    if (Option(argv[i], "--expect-cache", &options.expect_cache)) continue;
    if (Option(argv[i], "--threads", &v)) {
      options.threads = atoi(v.c_str());
    } else if (Option(argv[i], "--requests", &v)) {
      options.requests = atoi(v.c_str());
    } else if (Option(argv[i], "--forks", &v)) {
      options.forks = atoi(v.c_str());
    } else {
      fprintf(stderr, "morvane_zts_host: unknown argument %s\n", argv[i]);
      return 2;
    }
  }
  if (options.ini.empty() || options.expect_cache.empty() ||
      options.threads < 1 || options.requests < 1 || options.forks < 0) {
    fprintf(stderr,
            "usage: morvane_zts_host --ini=FILE --expect-cache=TEXT "
            "[--threads=N] [--requests=N] [--forks=N]\n");
    return 2;
  }
  php_embed_module.php_ini_path_override =
      const_cast<char *>(options.ini.c_str());
  php_embed_module.ub_write = Capture;
#ifdef MRV_ZTS_LINKED
  php_embed_module.startup = StartupWithModule;
#endif
  char *php_argv[] = {argv[0], nullptr};
  if (php_embed_init(1, php_argv) != SUCCESS) {
    fprintf(stderr, "morvane_zts_host: PHP did not start\n");
    return 1;
  }
  const int status = RUN_ALL_TESTS();
  php_embed_shutdown();
  return status;
}
