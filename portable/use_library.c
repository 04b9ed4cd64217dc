#define _GNU_SOURCE
/*
 * A C user of the portable library, built on the test root with its own gcc
 * and pkg-config. Run with the host's libcrypto preloaded, it checks that
 * the library works beside it and leaves it alone:
 *   - sign with a sealed key, verifySign against its certificate, base64;
 *   - rv, read and written here through the program's copy, is the one the
 *     library sets;
 *   - this program's own CEA_decrypt does not replace the library's;
 *   - the preloaded libcrypto still answers its own calls correctly;
 *   - getCertID of a certificate whose subject has an unregistered object
 *     (OpenSSL's object lookups would load a configuration) leaves the
 *     library working.
 * Usage: use_library SEALED_KEY CERT PASSWORD_FILE ODD_OID_CERT
 */
#include <dlfcn.h>
#include <morvane_api.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int hijacked = 0;

/* Same name as a library function: the library must not call this one. */
int CEA_decrypt(const unsigned char *in, unsigned char *out, size_t len,
                const unsigned char *key, int keylen) {
  (void)in;
  (void)key;
  (void)keylen;
  hijacked = 1;
  memset(out, 0, len);
  return 0;
}

static int failures = 0;
#define MRV_CHECK(cond, ...)        \
  do {                              \
    if (!(cond)) {                  \
      printf("FAIL: " __VA_ARGS__); \
      printf("\n");                 \
      failures++;                   \
    }                               \
  } while (0)

static unsigned char *Slurp(const char *path, int *len) {
  FILE *f = fopen(path, "rb");
  if (!f) {
    perror(path);
    exit(2);
  }
  static unsigned char bufs[4][8192];
  static int next = 0;
  unsigned char *buf = bufs[next++];
  *len = (int)fread(buf, 1, sizeof bufs[0] - 1, f);
  buf[*len] = 0;
  fclose(f);
  return buf;
}

int main(int argc, char **argv) {
  if (argc != 5) return 2;
  int keylen, certlen, pwlen, oddlen;
  const unsigned char *key = Slurp(argv[1], &keylen);
  const unsigned char *cert = Slurp(argv[2], &certlen);
  char *password = (char *)Slurp(argv[3], &pwlen);
  const unsigned char *odd = Slurp(argv[4], &oddlen);
  password[strcspn(password, "\r\n")] = 0;

  const unsigned char data[] = "portable build, legacy host";
  unsigned char sig[4096];
  int siglen = 0;
  unsigned char id[4096];
  int idlen = 0;
  int r = getCertID(odd, oddlen, id, &idlen);
  MRV_CHECK(r == 0,
            "getCertID of the certificate with an unregistered object: %d", r);
  rv = 12345;
  r = sign(data, (int)sizeof data - 1, key, keylen, password, sig, &siglen);
  MRV_CHECK(r == 0, "sign: %d", r);
  MRV_CHECK(hijacked == 0, "sign called the program's CEA_decrypt");
  MRV_CHECK(rv != 12345, "sign did not set the program's rv");
  r = verifySign(data, (int)sizeof data - 1, cert, certlen, sig, siglen);
  MRV_CHECK(r == 0, "verifySign: %d", r);

  sig[siglen / 2] ^= 1;
  rv = 12345;
  r = verifySign(data, (int)sizeof data - 1, cert, certlen, sig, siglen);
  MRV_CHECK(r != 0, "verifySign accepted an altered signature");
  MRV_CHECK(rv != 12345, "verifySign did not set the program's rv");

  unsigned char b64[16];
  int b64len = 0;
  r = base64enc((const unsigned char *)"mrv", 3, b64, &b64len);
  MRV_CHECK(r == 0 && b64len == 4 && memcmp(b64, "bXJ2", 4) == 0, "base64enc");

  /* The host's libcrypto, when one is loaded, still answers for itself. */
  unsigned long (*version_num)(void) =
      (unsigned long (*)(void))dlsym(RTLD_DEFAULT, "OpenSSL_version_num");
  unsigned char *(*sha1)(const unsigned char *, size_t, unsigned char *) =
      (unsigned char *(*)(const unsigned char *, size_t, unsigned char *))dlsym(
          RTLD_DEFAULT, "SHA1");
  if (version_num && sha1) {
    static const unsigned char abc_sha1[20] = {
        0xa9, 0x99, 0x3e, 0x36, 0x47, 0x06, 0x81, 0x6a, 0xba, 0x3e,
        0x25, 0x71, 0x78, 0x50, 0xc2, 0x6c, 0x9c, 0xd0, 0xd8, 0x9d};
    unsigned char md[20];
    if (sha1((const unsigned char *)"abc", 3, md) == NULL) {
      /* Its own configuration may forbid it (fips=yes): its affair. */
      printf("host libcrypto %lx present, refuses SHA1 under its settings\n",
             version_num());
    } else {
      MRV_CHECK(memcmp(md, abc_sha1, 20) == 0, "the host's SHA1 is wrong");
      printf("host libcrypto %lx present and working\n", version_num());
    }
  } else {
    printf("no host libcrypto in the process\n");
  }
  if (failures == 0) printf("use_library: all checks passed\n");
  return failures != 0;
}
