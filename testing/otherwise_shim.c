/*
 * A libcrypto that computes otherwise, for the self-test's tests: preloaded
 * (LD_PRELOAD) before libcrypto, it passes each call below on to the real
 * one and then flips one byte of its output, for the family named by the
 * environment variable MRV_OTHERWISE: "sha1" (SHA-1 digests), "des"
 * (Triple-DES updates), "base64" (the block codec both ways), "rsa"
 * (private-key operations), "cert" (public keys as DER).
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/rsa.h>
#include <stdlib.h>
#include <string.h>

static int Otherwise(const char *family) {
  const char *chosen = getenv("MRV_OTHERWISE");
  return chosen != NULL && strcmp(chosen, family) == 0;
}

static void *Real(const char *name) { return dlsym(RTLD_NEXT, name); }

int EVP_DigestFinal_ex(EVP_MD_CTX *ctx, unsigned char *md, unsigned int *s) {
  int (*real)(EVP_MD_CTX *, unsigned char *, unsigned int *) = (int (*)(
      EVP_MD_CTX *, unsigned char *, unsigned int *))Real("EVP_DigestFinal_ex");
  const EVP_MD *type = EVP_MD_CTX_get0_md(ctx);
  const int sha1 = type != NULL && EVP_MD_get_type(type) == NID_sha1;
  const int r = real(ctx, md, s);
  if (r == 1 && sha1 && Otherwise("sha1")) md[0] ^= 1;
  return r;
}

static int IsDes(const EVP_CIPHER_CTX *ctx) {
  const EVP_CIPHER *c = EVP_CIPHER_CTX_get0_cipher(ctx);
  return c != NULL && EVP_CIPHER_get_nid(c) == NID_des_ede3_cbc;
}

typedef int (*Update)(EVP_CIPHER_CTX *, unsigned char *, int *,
                      const unsigned char *, int);

int EVP_EncryptUpdate(EVP_CIPHER_CTX *ctx, unsigned char *out, int *outl,
                      const unsigned char *in, int inl) {
  const int r = ((Update)Real("EVP_EncryptUpdate"))(ctx, out, outl, in, inl);
  if (r == 1 && *outl > 0 && IsDes(ctx) && Otherwise("des")) out[0] ^= 1;
  return r;
}

int EVP_DecryptUpdate(EVP_CIPHER_CTX *ctx, unsigned char *out, int *outl,
                      const unsigned char *in, int inl) {
  const int r = ((Update)Real("EVP_DecryptUpdate"))(ctx, out, outl, in, inl);
  if (r == 1 && *outl > 0 && IsDes(ctx) && Otherwise("des")) out[0] ^= 1;
  return r;
}

typedef int (*Block)(unsigned char *, const unsigned char *, int);

int EVP_EncodeBlock(unsigned char *t, const unsigned char *f, int n) {
  const int r = ((Block)Real("EVP_EncodeBlock"))(t, f, n);
  if (r > 0 && Otherwise("base64")) t[0] = t[0] == 'A' ? 'B' : 'A';
  return r;
}

int EVP_DecodeBlock(unsigned char *t, const unsigned char *f, int n) {
  const int r = ((Block)Real("EVP_DecodeBlock"))(t, f, n);
  if (r > 0 && Otherwise("base64")) t[0] ^= 1;
  return r;
}

typedef int (*RsaCall)(int, const unsigned char *, unsigned char *, RSA *, int);

int RSA_private_encrypt(int flen, const unsigned char *from, unsigned char *to,
                        RSA *rsa, int padding) {
  const int r =
      ((RsaCall)Real("RSA_private_encrypt"))(flen, from, to, rsa, padding);
  if (r > 0 && Otherwise("rsa")) to[r - 1] ^= 1;
  return r;
}

int RSA_private_decrypt(int flen, const unsigned char *from, unsigned char *to,
                        RSA *rsa, int padding) {
  const int r =
      ((RsaCall)Real("RSA_private_decrypt"))(flen, from, to, rsa, padding);
  if (r > 0 && Otherwise("rsa")) to[r - 1] ^= 1;
  return r;
}

int i2d_RSAPublicKey(const RSA *a, unsigned char **pp) {
  int (*real)(const RSA *, unsigned char **) =
      (int (*)(const RSA *, unsigned char **))Real("i2d_RSAPublicKey");
  /* Into the caller's area (*pp moves past the DER), not an allocated one. */
  const int into_area = pp != NULL && *pp != NULL;
  const int r = real(a, pp);
  if (r > 0 && into_area && Otherwise("cert")) (*pp)[-1] ^= 1;
  return r;
}
