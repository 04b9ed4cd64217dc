/*
 * Signs a message with a sealed key and checks the signature against the
 * key's certificate.
 *   quickstart KEY.sealed PASSWORD CERT.der
 * Build: cc quickstart.c $(pkg-config --cflags --libs morvane_api), or with
 * CMake: find_package(morvane) and target_link_libraries(app morvane::api).
 */
#include <morvane_api.h>
#include <stdio.h>
#include <string.h>

/* Reads a whole file into buf; its length, or -1. */
static int read_file(const char *path, unsigned char *buf, int size) {
  FILE *f = fopen(path, "rb");
  if (f == NULL) return -1;
  int len = (int)fread(buf, 1, (size_t)size, f);
  int more = fgetc(f) != EOF;
  fclose(f);
  return more ? -1 : len;
}

int main(int argc, char **argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: %s KEY.sealed PASSWORD CERT.der\n", argv[0]);
    return 2;
  }
  unsigned char key[4096], cert[8192];
  int key_len = read_file(argv[1], key, sizeof key);
  int cert_len = read_file(argv[3], cert, sizeof cert);
  if (key_len <= 0 || cert_len <= 0) {
    fprintf(stderr, "cannot read the key or the certificate\n");
    return 2;
  }

  const char *message = "Pay 100 coins to Alice";
  unsigned char sig[512]; /* k bytes: up to 4096-bit keys */
  int sig_len = 0;
  int code = sign((const unsigned char *)message, (int)strlen(message), key,
                  key_len, argv[2], sig, &sig_len);
  if (code != MRV_OK) {
    fprintf(stderr, "sign: %s (%d)\n", morvane_error_string(code), code);
    return 1;
  }
  code = verifySign((const unsigned char *)message, (int)strlen(message), cert,
                    cert_len, sig, sig_len);
  printf("%d-byte signature, verifySign: %s\n", sig_len,
         morvane_error_string(code));
  return code == MRV_OK ? 0 : 1;
}
