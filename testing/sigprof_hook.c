/*
 * A deterministic PHP 5.3 timeout inside a library call, for tests: the
 * functions below stand in front of libcrypto's (and libc's rand) and pass
 * every call through; when armed they raise SIGPROF, the signal by which
 * PHP 5.3 enforces max_execution_time, on the calling thread once the
 * function they stand in front of has returned, still inside the library
 * call that made it.
 *
 * Preloaded into a PHP engine (LD_PRELOAD) or linked into a test program
 * that exports it. Armed by the environment, read at every call (putenv()
 * from a script, setenv() from a test):
 *   MRV_SIGPROF_IN=NAME[:N]   raise at the N-th call (default 1) of NAME
 *                             after this value was set; once per value
 *   MRV_SIGPROF_FIRED         set to NAME when it has raised
 *   MRV_SIGPROF_SCAN=FILE     (preloaded) at the next call of any function
 *                             here, the process's memory is searched for the
 *                             numbers of FILE (lines "NAME HEX"), and
 *                             MRV_SIGPROF_COPIES set to "N M": the copies
 *                             outside the stack and on it (sigprof_scan.cpp)
 *   MRV_SIGPROF_WATCHDOG=S    (preloaded) the process ends by SIGALRM after
 *                             S seconds, so that a call hanging on a lock
 *                             left held fails a test instead of hanging it
 * Where the library carries its own libcrypto (the portable build), nothing
 * stands in front of it and MRV_SIGPROF_FIRED is never set.
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#define MRV_HOOK_EXPORT __attribute__((visibility("default")))

static char armed_for[128]; /* the value the count belongs to */
static long calls_seen;
static int fired;

static void *Next(const char *name) {
  void *f = dlsym(RTLD_NEXT, name);
  if (f == NULL) abort();
  return f;
}

/* In the preloaded module only (sigprof_scan.cpp). */
extern void MrvHookScan(const char *numbers_file) __attribute__((weak));

/* Called after each stood-in function returned. */
static void MaybeRaise(const char *name) {
  const char *scan = getenv("MRV_SIGPROF_SCAN");
  if (scan != NULL && scan[0] != '\0' && MrvHookScan != NULL) {
    MrvHookScan(scan);
  }
  const char *arm = getenv("MRV_SIGPROF_IN");
  if (arm == NULL || arm[0] == '\0') return;
  if (strncmp(arm, armed_for, sizeof armed_for) != 0) {
    strncpy(armed_for, arm, sizeof armed_for - 1);
    armed_for[sizeof armed_for - 1] = '\0';
    calls_seen = 0;
    fired = 0;
  }
  if (fired) return;
  const size_t n = strlen(name);
  if (strncmp(arm, name, n) != 0 || (arm[n] != '\0' && arm[n] != ':')) return;
  const long at = arm[n] == ':' ? atol(arm + n + 1) : 1;
  if (++calls_seen < at) return;
  fired = 1;
  setenv("MRV_SIGPROF_FIRED", name, 1);
  raise(SIGPROF);
}

__attribute__((constructor)) static void StartWatchdog(void) {
  const char *s = getenv("MRV_SIGPROF_WATCHDOG");
  if (s != NULL && atoi(s) > 0) alarm((unsigned)atoi(s));
}

/* NAME(ARGS) returning RET, passing PASS on. */
#define MRV_STAND_IN(RET, NAME, ARGS, PASS)          \
  MRV_HOOK_EXPORT RET NAME ARGS {                    \
    static RET(*next) ARGS;                          \
    if (next == NULL) *(void **)&next = Next(#NAME); \
    RET r = next PASS;                               \
    MaybeRaise(#NAME);                               \
    return r;                                        \
  }

typedef unsigned char uc;

/* RSA with a private key: sign, privateEncryptPwd, privateDecryptPwd. */
MRV_STAND_IN(int, RSA_private_encrypt,
             (int flen, const uc *from, uc *to, void *rsa, int padding),
             (flen, from, to, rsa, padding))
MRV_STAND_IN(int, RSA_private_decrypt,
             (int flen, const uc *from, uc *to, void *rsa, int padding),
             (flen, from, to, rsa, padding))
/* The unsealed key's decoding: the unsealed DER and the key are live. */
MRV_STAND_IN(void *, d2i_RSAPrivateKey_bio, (void *bio, void **rsa), (bio, rsa))
/* Key generation: genRSAKeyPwd. */
MRV_STAND_IN(void *, RSA_generate_key,
             (int bits, unsigned long e, void (*cb)(int, int, void *),
              void *arg),
             (bits, e, cb, arg))
MRV_STAND_IN(int, i2d_RSAPrivateKey, (const void *rsa, uc **pp), (rsa, pp))
/* Certificates: the certificate cache's lock is held around X509_up_ref
 * and RSA_up_ref. */
MRV_STAND_IN(int, X509_up_ref, (void *x509), (x509))
MRV_STAND_IN(int, RSA_up_ref, (void *rsa), (rsa))
MRV_STAND_IN(int, i2d_RSAPublicKey, (const void *rsa, uc **pp), (rsa, pp))
MRV_STAND_IN(int, RSA_public_encrypt,
             (int flen, const uc *from, uc *to, void *rsa, int padding),
             (flen, from, to, rsa, padding))
MRV_STAND_IN(int, RSA_public_decrypt,
             (int flen, const uc *from, uc *to, void *rsa, int padding),
             (flen, from, to, rsa, padding))
/* Triple-DES. */
MRV_STAND_IN(int, EVP_EncryptUpdate,
             (void *ctx, uc *out, int *outl, const uc *in, int inl),
             (ctx, out, outl, in, inl))
MRV_STAND_IN(int, EVP_DecryptUpdate,
             (void *ctx, uc *out, int *outl, const uc *in, int inl),
             (ctx, out, outl, in, inl))
/* Base64. */
MRV_STAND_IN(int, EVP_EncodeBlock, (uc * t, const uc *f, int n), (t, f, n))
MRV_STAND_IN(int, EVP_DecodeBlock, (uc * t, const uc *f, int n), (t, f, n))
/* genDESKey draws from libc's generator under its lock. */
MRV_STAND_IN(int, rand, (void), ())
