/*
 * Signs a message with a sealed key and checks the signature against the
 * key's certificate.
 *   quickstart KEY.sealed PASSWORD_FILE CERT.der
 * The password is the first line of PASSWORD_FILE, less its line end, as
 * morvane-keytool's --password-file reads it: a password given on the
 * command line would show in the process list.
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

/* Reads the first line of a file, less "\n" and a "\r" before it, into buf;
 * 0, or -1 when it cannot be read or does not fit. */
static int read_password(const char *path, char *buf, int size) {
  FILE *f = fopen(path, "r");
  if (f == NULL) return -1;
  int ok = fgets(buf, size, f) != NULL;
  fclose(f);
  if (!ok) return -1;
  size_t n = strcspn(buf, "\n");
  if (buf[n] != '\n' && n == (size_t)size - 1) return -1; /* too long */
  if (n > 0 && buf[n - 1] == '\r') n--;
  buf[n] = '\0';
  return 0;
}

int main(int argc, char **argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: %s KEY.sealed PASSWORD_FILE CERT.der\n", argv[0]);
    return 2;
  }
  unsigned char key[4096], cert[8192];
  char password[256];
  int key_len = read_file(argv[1], key, sizeof key);
  int cert_len = read_file(argv[3], cert, sizeof cert);
  if (key_len <= 0 || cert_len <= 0 ||
      read_password(argv[2], password, sizeof password) != 0) {
    fprintf(stderr,
            "cannot read the key, the password file or the certificate\n");
    return 2;
  }

  const char *message = "Pay 100 coins to Alice";
  unsigned char sig[512]; /* k bytes: up to 4096-bit keys */
  int sig_len = 0;
  int code = sign((const unsigned char *)message, (int)strlen(message), key,
                  key_len, password, sig, &sig_len);
  memset(password, 0, sizeof password);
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
