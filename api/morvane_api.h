/*
 * libmorvane_api: RSA key pairs sealed under a password with the CEA block
 * cipher, SHA-1 RSA signatures, chunked RSA encryption, X.509 certificate
 * inspection, Triple-DES with seeded keys and Base64, on OpenSSL's libcrypto.
 *
 * Calling shape of the operations: inputs first (pointer, int length;
 * passwords and seeds as zero-terminated texts), then outputs (caller buffer,
 * pointer to an int that receives the length). The result is an int result
 * code, 0 on success. The library is never told a buffer's size, never
 * zero-terminates an output and never hands out memory.
 *
 * Threads: every operation may run in several threads at once, with the
 * same results as one after the other. `rv` stays one process-wide int that
 * every thread's calls store into, each store atomic: it holds the value of
 * the latest store, whichever thread made it, so with other threads calling
 * it may hold their value rather than that of the thread's own latest call.
 * Read it with an atomic load (__atomic_load_n(&rv, __ATOMIC_RELAXED)) while
 * other threads may call in; the result codes are always the caller's own.
 * genDESKey's section from srand to its last rand is serialized against
 * other genDESKey calls; the host's own rand() calls share that generator.
 */
#ifndef MORVANE_API_H
#define MORVANE_API_H

#include <stddef.h>
#include <time.h>

#if defined(MRV_BUILDING_LIBRARY)
#define MRV_API __attribute__((visibility("default")))
#else
#define MRV_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Version text; every unit that includes this header carries its own copy. */
static const char *const MRV_VERSION __attribute__((unused)) =
    "Morvane Vault Toolbox Version 0.99";

/*
 * Result codes.
 *   0         success
 *   positive  the OpenSSL error value captured after a failed OpenSSL step
 *             (ERR_peek_last_error, low 32 bits), also left in `rv`; only
 *             errors the call itself queued count (it marks the thread's
 *             error queue at entry). A successful call removes only what it
 *             queued; a failed one leaves its own errors queued.
 *   negative  a library code of its own, below
 *   1..4      the CEA functions' own codes, below; no operation of the RSA,
 *             certificate, Base64 or Triple-DES families returns them
 */
/* clang-format off */
#define MRV_OK 0
#define MRV_ERR_ARGS (-1)             /* null pointer, length 0 or less, ... */
#define MRV_ERR_ALLOC (-2)            /* work area allocation failed */
#define MRV_ERR_PUBKEY_DER (-3)       /* public DER encoding failed, or the
                                         private encoding exceeds 1023 bytes */
#define MRV_ERR_PRIVKEY_DER (-5)      /* private DER encoding failed */
#define MRV_ERR_PRIVKEY_DECODE (-6)   /* unsealed bytes: no RSA private key,
                                         or a damaged one (n != p*q, or its
                                         signature fails its own check); also
                                         from privateEncryptPwd and
                                         privateDecryptPwd for a damaged key */
#define MRV_ERR_PUBLIC_ENCRYPT (-7)   /* RSA public-key encryption failed */
#define MRV_ERR_PUBLIC_DECRYPT (-8)   /* RSA public-key decryption failed */
#define MRV_ERR_PRIVATE_ENCRYPT (-9)  /* RSA private-key encryption failed */
#define MRV_ERR_PRIVATE_DECRYPT (-10) /* RSA private-key decryption failed */
#define MRV_ERR_SEAL (-11)            /* sealing a key with CEA failed */
#define MRV_ERR_UNSEAL (-12)          /* unsealing a key with CEA failed */
#define MRV_ERR_NO_SUBJECT (-13)      /* the certificate has no subject name */
#define MRV_ERR_KEYGEN (-14)          /* RSA key generation failed */
#define MRV_ERR_DIGEST (-18)          /* SHA-1 digest update or finish failed */
#define MRV_ERR_BAD_SIGNATURE (-19)   /* the signature does not match */
#define MRV_ERR_BASE64_ENCODE (-20)   /* Base64 encoding failed */
#define MRV_ERR_BASE64_DECODE (-21)   /* the text is not valid Base64 */
#define MRV_ERR_NO_ERROR_VALUE (-22)  /* an OpenSSL step failed without an
                                         error value (nothing was queued) */
#define MRV_ERR_AREA_TOO_SMALL (-23) /* morvane_certid,
                                         morvane_public_encrypt_cert and
                                         morvane_private_encrypt_pwd: the
                                         output area is too small; *outlen
                                         says how large */
#define MRV_ERR_SELF_TEST (-24)       /* refused: the self-test found that
                                         libcrypto computes a known answer
                                         of this call's family otherwise;
                                         see morvane_selftest */
/* -4, -15, -16 and -17 are not assigned. */

#define CEA_ERR_KEY_LENGTH 1 /* CEAInitStatus: key of 0 or over 128 bytes */
#define CEA_ERR_SCHEDULE 2   /* CEACoder: the key schedule failed */
#define CEA_ERR_DIRECTION 3  /* CEACoder: direction neither 0 nor 1 */
#define CEA_ERR_SHORT 4      /* CEA_encrypt/CEA_decrypt: fewer than 16 bytes */
/* clang-format on */

/*
 * A static English text for a result code, never null: the meaning of 0 and
 * of every MRV_ERR_ and CEA_ERR_ code above (for MRV_ERR_SELF_TEST, the
 * first family whose answer differed in the latest self-test, and which
 * answer: "self-test failed: Triple-DES: desEncrypt's ciphertext
 * differed"); for any other positive value,
 * OpenSSL's own reason text for that error value (ERR_reason_error_string,
 * from the libcrypto in use); "unknown" for everything else. Reads constant
 * tables only: never changes rv, may be called at any time.
 */
MRV_API const char *morvane_error_string(int code);

/*
 * Known-answer self-test. At the first call of any operation of the
 * process (genRSAKeyPwd ... genDESKey; not the CEA, MPI and MRV_ functions),
 * before that call runs, each family computes fixed answers made in advance
 * with the openssl command, through the same steps and OpenSSL calls as its
 * operations, on a small test key and certificate of its own: SHA-1 (two
 * digests), Triple-DES (desEncrypt and desDecrypt), Base64 (both ways), RSA
 * (the test key sealed with CEA: sign and privateEncryptPwd byte for byte,
 * privateDecryptPwd of a known block, and a block with bad padding that must
 * fail) and the certificate operations (getCertID, getPublicKey, verifySign,
 * publicDecryptCert, and a publicEncryptCert round trip). Other threads
 * calling meanwhile wait for that one run; a child forked during it runs its
 * own at its first call, one forked after it keeps its verdicts.
 *
 * When a family's answer differs (libcrypto computes otherwise: a replaced
 * provider, a patched build), every later call of that family returns
 * MRV_ERR_SELF_TEST at once and writes nothing: sign and verifySign for
 * SHA-1; desEncrypt and desDecrypt for Triple-DES; base64enc and base64dec;
 * genRSAKeyPwd, sign, privateEncryptPwd and privateDecryptPwd for RSA;
 * verifySign, getCertID, morvane_certid, getPublicKey, publicEncryptCert,
 * morvane_public_encrypt_cert and publicDecryptCert for the certificate
 * operations. genDESKey (libc's generator) is never refused. A family whose
 * answer libcrypto refuses to compute (a configuration that disallows
 * SHA-1, Triple-DES or small keys) is "not run": its calls go on as without
 * the self-test. The run leaves rv, the calling thread's error queue and
 * both caches as they were, and logs nothing.
 */

/* Runs the self-test again now (after waiting for one under way); its
 * verdicts replace the earlier ones. MRV_OK when no family's answer
 * differed, MRV_ERR_SELF_TEST when one did (morvane_error_string names it),
 * MRV_ERR_ALLOC when it could not run for want of memory (the earlier
 * verdicts stay). Safe from any thread, does not change rv. */
MRV_API int morvane_selftest(void);

/* The latest run's outcome as a zero-terminated text in `text` (cut to
 * `size` - 1 bytes; nothing written when `size` is 0); returns the whole
 * text's length. "not yet run"; "passed (5 families, 0.52 ms)"; or what
 * differed, the families passed, and those not run, e.g. "failed:
 * Triple-DES: desEncrypt's ciphertext differed; passed (4 families,
 * 0.60 ms)", "passed (4 families, 0.41 ms); not run: SHA-1 (libcrypto
 * refused)". Does not run the self-test. */
MRV_API size_t morvane_selftest_report(char *text, size_t size);

/* The OpenSSL in use ("OpenSSL 3.0.19 27 Jan 2026"), and the one the library
 * was built against; static texts. */
MRV_API const char *morvane_openssl_version(void);
MRV_API const char *morvane_openssl_build_version(void);

#define CEA_ENCRYPT 0
#define CEA_DECRYPT 1
#define CEA_BLOCK_SIZE 16
#define CEA_MAX_KEY_LENGTH 128

/* The longest password text, in bytes, that privateEncryptPwd and
 * privateDecryptPwd take (sign takes up to CEA_MAX_KEY_LENGTH). */
#define MRV_MAX_DATA_PASSWORD_LENGTH 127

/*
 * Triple-DES (DES-EDE3-CBC, PKCS#5 padding): the initialisation vector is
 * 8 bytes of MRV_DES_IV_FILL, the same for every call. A key shorter than
 * 24 bytes is completed with zero bytes; bytes after the 24th are ignored.
 */
#define MRV_DES_IV_FILL 0x00

/* Latest step result of the latest library call, whichever thread made it;
 * see the result codes and, for threads, the top of this header. */
MRV_API extern int rv;

/* ---- Helpers and diagnostic log ---------------------------------------- */

/* 1: MRV_log appends to the file named by __pMorvaneFileLogName__ (made
 * 0600 when missing), but only to a regular file owned by the effective
 * user, with one link and no permission bits for group or others; any other
 * file (a symbolic link, FIFO, device, 0644 file...) receives nothing, and
 * standard error is told once. Anything else: MRV_log writes to standard
 * output. */
MRV_API extern int __morvaneFileLogopen__;
MRV_API extern const char *__pMorvaneFileLogName__; /* "MRV_logfile" */

MRV_API void MRV_memset(void *dst, int value, unsigned int len);
MRV_API void MRV_memcpy(void *dst, const void *src, unsigned int len);
MRV_API void MRV_memmove(void *dst, const void *src, unsigned int len);
MRV_API int MRV_memcmp(const void *a, const void *b, unsigned int len);
/* len + 1 zero bytes; null when out of memory or when len + 1 wraps to 0. */
MRV_API void *MRV_malloc(unsigned int len);
/* Null pointer: MRV_malloc(size). Otherwise realloc to size (1 when 0);
 * on failure the old block is released and null returned. */
MRV_API void *MRV_realloc(void *ptr, unsigned int size);
MRV_API void MRV_free(void *ptr);
MRV_API size_t MRV_strlen(const char *s);
MRV_API char *MRV_strcpy(char *dst, const char *src);
MRV_API int MRV_strcmp(const char *a, const char *b);
MRV_API time_t MRV_time(time_t *t);
MRV_API void MRV_log(const char *format, ...)
    __attribute__((format(printf, 1, 2)));
MRV_API void MRV_PrintBuf(const char *title, const unsigned char *buf,
                          unsigned int len);

/* ---- Word arithmetic on big-endian byte strings ------------------------- */

/* out = (a + b) mod 2^(8 len), out = (a - b) mod 2^(8 len); len <= 0 writes
 * nothing. */
MRV_API void MPIAdd(const unsigned char *a, const unsigned char *b,
                    unsigned char *out, int len);
MRV_API void MPISub(const unsigned char *a, const unsigned char *b,
                    unsigned char *out, int len);
/* Always 8 bytes; len is not read. */
MRV_API void MPIXor(const unsigned char *a, const unsigned char *b,
                    unsigned char *out, int len);
/* dst = the 8-byte word src rotated left by count mod 64, written over len
 * bytes (the rotated word repeats every 8 bytes); len <= 0 writes nothing. */
MRV_API void MPILShift(const unsigned char *src, unsigned char *dst, int count,
                       int len);
/* MPILShift(src, dst, 8*len - count % (8*len), len);
 * len <= 0 writes nothing. */
MRV_API void MPIRShift(const unsigned char *src, unsigned char *dst, int count,
                       int len);
/* Source first, destination second. */
MRV_API void MPICopy(const unsigned char *src, unsigned char *dst, int len);

/* ---- CEA block cipher ---------------------------------------------------- */

/* Expanded key: subkeys S[0]..S[15], each an 8-byte big-endian word. */
typedef struct CEAStatus {
  unsigned char S[16][8];
} CEAStatus;

/* 0, or CEA_ERR_KEY_LENGTH for a key of 0 or more than 128 bytes. */
MRV_API int CEAInitStatus(CEAStatus *status, const unsigned char *key,
                          int keylen);
MRV_API void CEAEncrypt(const unsigned char *in, unsigned char *out,
                        const CEAStatus *status);
MRV_API void CEADecrypt(const unsigned char *in, unsigned char *out,
                        const CEAStatus *status);
/* direction CEA_ENCRYPT or CEA_DECRYPT; 0, CEA_ERR_SCHEDULE or
 * CEA_ERR_DIRECTION. */
MRV_API int CEACoder(const unsigned char *in, unsigned char *out,
                     const unsigned char *key, int keylen, int direction);

/* Buffers of 16 bytes or more, same length out, ciphertext stealing for a
 * partial last block; in == out allowed. 0, CEA_ERR_SHORT, or the key
 * schedule's result. */
MRV_API int CEA_encrypt(const unsigned char *in, unsigned char *out, size_t len,
                        const unsigned char *key, int keylen);
MRV_API int CEA_decrypt(const unsigned char *in, unsigned char *out, size_t len,
                        const unsigned char *key, int keylen);

/* ---- RSA key pairs and sealed private-key operations -------------------- */

/* A sealed key is the PKCS#1 DER of the key, CEA_encrypt-ed in one piece
 * under the password's bytes; same length as the DER, no header. */
MRV_API int genRSAKeyPwd(int bits, const char *unused, unsigned char *pub,
                         int *publen, unsigned char *priv, int *privlen,
                         char **password);

/* Signature: one k-byte PKCS#1 v1.5 type 1 block over the raw SHA-1 digest. */
MRV_API int sign(const unsigned char *data, int len, const unsigned char *key,
                 int keylen, const char *password, unsigned char *out,
                 int *outlen);
/* Chunked RSA block format: chunks of k - 11 bytes, each one k-byte block. */
MRV_API int privateEncryptPwd(const unsigned char *data, int len,
                              const unsigned char *key, int keylen,
                              const char *password, unsigned char *out,
                              int *outlen);
/*
 * privateEncryptPwd into an area of `size` bytes, never writing past it.
 * The encryption's length, k bytes for each chunk of k - 11 data bytes,
 * needs the modulus length k, which only the unsealed key tells (keylen
 * bounds it only loosely: morvane_chunked_encrypt_output_size, 12 bytes per
 * data byte). Render first, size after: when the encryption is longer than
 * `size`, nothing is encrypted or written, *outlen receives the length
 * needed and the result is MRV_ERR_AREA_TOO_SMALL (OpenSSL is torn down as
 * after a success; rv as the unsealing left it); call again with an area of
 * that size. `out` may be null when `size` is 0. Otherwise results, *outlen
 * and rv are exactly those of privateEncryptPwd.
 */
MRV_API int morvane_private_encrypt_pwd(const unsigned char *data, int len,
                                        const unsigned char *key, int keylen,
                                        const char *password,
                                        unsigned char *out, int size,
                                        int *outlen);
MRV_API int privateDecryptPwd(const unsigned char *data, int len,
                              const unsigned char *key, int keylen,
                              const char *password, unsigned char *out,
                              int *outlen);

/* ---- Certificate operations (DER X.509) --------------------------------- */

MRV_API int verifySign(const unsigned char *data, int len,
                       const unsigned char *cert, int certlen,
                       const unsigned char *sig, int siglen);
/* Subject values in order, separated by CR LF. The length of the text
 * cannot be known from certlen: see morvane_certid. */
MRV_API int getCertID(const unsigned char *cert, int certlen,
                      unsigned char *out, int *outlen);
/*
 * getCertID into an area of `size` bytes, never writing past it. The text
 * names each subject entry by its object's short name, and object names
 * registered in the process at run time (OBJ_create, an oid_section of the
 * OpenSSL configuration) can be of any length and contain "/", so no bound
 * follows from certlen. Render first, size after: when the text is longer
 * than `size`, nothing is written, *outlen receives the length needed and
 * the result is MRV_ERR_AREA_TOO_SMALL (rv as after a successful getCertID);
 * call again with an area of that size. `out` may be null when `size` is 0.
 * Otherwise results, *outlen and rv are exactly those of getCertID.
 */
MRV_API int morvane_certid(const unsigned char *cert, int certlen,
                           unsigned char *out, int size, int *outlen);
/* PKCS#1 RSAPublicKey DER. */
MRV_API int getPublicKey(const unsigned char *cert, int certlen,
                         unsigned char *out, int *outlen);
MRV_API int publicEncryptCert(const unsigned char *data, int len,
                              const unsigned char *cert, int certlen,
                              unsigned char *out, int *outlen);
/*
 * publicEncryptCert into an area of `size` bytes, never writing past it.
 * The encryption's length, k bytes for each chunk of k - 11 data bytes, needs
 * the modulus length k, which only the certificate tells (certlen bounds it
 * only loosely: morvane_chunked_encrypt_output_size). Render first, size
 * after: when the encryption is longer than `size`, nothing is encrypted or
 * written, *outlen receives the length needed and the result is
 * MRV_ERR_AREA_TOO_SMALL (OpenSSL is torn down as after a success; rv as the
 * loading of the certificate's key left it); call again with an area of that
 * size. `out` may be null when `size` is 0. Otherwise results, *outlen and
 * rv are exactly those of publicEncryptCert.
 */
MRV_API int morvane_public_encrypt_cert(const unsigned char *data, int len,
                                        const unsigned char *cert, int certlen,
                                        unsigned char *out, int size,
                                        int *outlen);
MRV_API int publicDecryptCert(const unsigned char *data, int len,
                              const unsigned char *cert, int certlen,
                              unsigned char *out, int *outlen);

/* ---- Base64 ------------------------------------------------------------ */

MRV_API int base64enc(const unsigned char *data, int len, unsigned char *out,
                      int *outlen);
MRV_API int base64dec(const char *text, int len, unsigned char *out,
                      int *outlen);

/* ---- Triple-DES and seeded key bytes ------------------------------------ */

MRV_API int desEncrypt(const unsigned char *data, int len,
                       const unsigned char *key, int keylen, unsigned char *out,
                       int *outlen);
/* *outlen receives the count of decrypted bytes before the first zero byte. */
MRV_API int desDecrypt(const unsigned char *data, int len,
                       const unsigned char *key, int keylen, unsigned char *out,
                       int *outlen);
/* srand(atoi(seed)), then count bytes of rand(); *outlen stops at the first
 * zero byte. Uses no OpenSSL and never touches rv. */
MRV_API int genDESKey(int count, const char *seed, unsigned char *out,
                      int *outlen);

/* ---- Output sizes ----------------------------------------------------------
 *
 * How large a caller's output area must be: the largest count of bytes each
 * operation can write for inputs of the lengths given, whatever their
 * content; SIZE_MAX when that count does not fit size_t. The library sizes
 * its own work with the same functions, so an area of this size is always
 * enough for the library that answers. Lengths as in the operations: len the
 * data's (or text's), keylen the sealed key's, certlen the certificate's.
 * getCertID has none (see morvane_certid); verifySign writes nothing. Pure
 * functions of their arguments: no OpenSSL, no rv, any thread, any time.
 */
/* genRSAKeyPwd: each of the two sealed keys (the library refuses larger). */
MRV_API size_t morvane_genrsakey_output_size(void);
/* sign: one block of the key's modulus length, shorter than the sealed key. */
MRV_API size_t morvane_sign_output_size(size_t keylen);
/* privateEncryptPwd (keylen) and publicEncryptCert (certlen). */
MRV_API size_t morvane_chunked_encrypt_output_size(size_t len, size_t keylen);
/* privateDecryptPwd and publicDecryptCert. */
MRV_API size_t morvane_chunked_decrypt_output_size(size_t len);
MRV_API size_t morvane_public_key_output_size(size_t certlen);
MRV_API size_t morvane_base64enc_output_size(size_t len);
MRV_API size_t morvane_base64dec_output_size(size_t len);
MRV_API size_t morvane_des_encrypt_output_size(size_t len);
MRV_API size_t morvane_des_decrypt_output_size(size_t len);
/* genDESKey: at most count bytes; 0 for a count of 0 or less. */
MRV_API size_t morvane_gendeskey_output_size(int count);
/* CEA_encrypt, CEA_decrypt. */
MRV_API size_t morvane_cea_output_size(size_t len);

/* ---- Caches ----------------------------------------------------------------
 *
 * The certificate cache (on by default) keeps certificates that decoded,
 * with their RSA key, by their exact bytes: public data, so a certificate
 * seen before skips its decode. The sealed-key cache (off by default) keeps
 * unsealed private keys, found by an HMAC-SHA256 under a per-process random
 * key of the sealed bytes and the password; the password is not stored. Its
 * keys are ordinary OpenSSL keys in the process's memory, not locked against
 * swap (use encrypted swap, or none, where it is on); the library sets up
 * no secure heap. A kept key is wiped when it expires, when it is evicted,
 * at the next configuration and at process exit; a key in use during a
 * configuration is not kept under the new one; a forked child uses none of
 * its parent's keys; a call that fails never leaves its key behind.
 *
 * Neither cache changes a result, an output, a code or rv: only what
 * succeeded is kept, and a hit hands out what the uncached path would have
 * made. Both are bounded (entries; the certificate cache also in bytes,
 * 8 MiB, and certificates above 64 KiB are not kept), least recently used
 * first, process-wide and safe with threads.
 *
 * morvane_cache_config sets the caches; an argument of -1 keeps its setting.
 *   cert_entries     certificates kept, 0..65536 (0: off). Default 256, or
 *                    the count in the environment variable MORVANE_CERT_CACHE
 *                    when it is set at the first certificate operation.
 *   key_entries      unsealed keys kept, 0..1024 (0: off, the default).
 *   key_ttl_seconds  how long a key is kept after it was unsealed (hits do
 *                    not extend it), 1..86400; default 300. The library runs
 *                    no timer: an expired key is wiped at the next call that
 *                    uses a sealed key, or at the next configuration.
 * A cache whose setting is given is emptied first. Returns 0; MRV_ERR_ARGS
 * for a value out of range (nothing changes); MRV_ERR_ALLOC when the hash
 * key cannot be set up (the sealed-key cache is then off). Does not change
 * rv; safe to call from any thread.
 */
MRV_API int morvane_cache_config(int cert_entries, int key_entries,
                                 int key_ttl_seconds);
#define MRV_CERT_CACHE_MAX_ENTRIES 65536
#define MRV_KEY_CACHE_MAX_ENTRIES 1024
#define MRV_KEY_CACHE_MAX_TTL 86400

#ifdef __cplusplus
}
#endif

#endif /* MORVANE_API_H */
