<?php

/**
 * The morvane functions. Every function but verifySign and
 * confirm_morvane_compiled returns an array on success and, on failure,
 * raises its E_WARNING and returns the integer result code: negative codes
 * are the library's own, positive ones OpenSSL error values. Strings are
 * byte strings; certificates are DER, sealed keys come from genRSAKeyPwd or
 * morvane-keytool. Reference: docs/php.md.
 *
 * @generate-legacy-arginfo
 */

/**
 * Self-test: the module's greeting with $arg (its first 78 bytes) in it.
 */
function confirm_morvane_compiled(string $arg): string {}

/**
 * A new RSA key pair (public exponent 65537), handed out sealed under
 * $password. $unused is accepted and never read. Sizes whose private key
 * encoding exceeds 1023 bytes (above about 1536 bits) give -3.
 *
 * @return array{public: string, publen: int, private: string, prilen: int}|int
 */
function genRSAKeyPwd(int $bits, string $unused, string $password): array|int {}

/**
 * PKCS#1 v1.5 type 1 signature over the raw SHA-1 digest of $data (no
 * DigestInfo), with a sealed private key; $password is read up to its first
 * zero byte.
 *
 * @return array{signature: string, len: int}|int
 */
function sign(string $data, string $key, string $password): array|int {}

/**
 * 0 when $signature (from sign) matches $data under the key of the DER
 * certificate $cert; otherwise a warning and the non-zero result code
 * (-19: the signature does not match). Compare with === 0.
 */
function verifySign(string $data, string $cert, string $signature): int {}

/**
 * Base64 of $data, on one line, no line breaks.
 *
 * @return array{encode: string, len: int}|int
 */
function base64enc(string $data): array|int {}

/**
 * The bytes of Base64 text $text; text with line breaks or other characters
 * outside the alphabet gives -21.
 *
 * @return array{decode: string, len: int}|int
 */
function base64dec(string $text): array|int {}

/**
 * The values of the DER certificate's subject, in order, separated by
 * CR LF.
 *
 * @return array{certid: string, len: int}|int
 */
function getCertID(string $cert): array|int {}

/**
 * The DER certificate's RSA public key as PKCS#1 RSAPublicKey DER.
 *
 * @return array{key: string, len: int}|int
 */
function getPublicKey(string $cert): array|int {}

/**
 * $data of any length encrypted with a sealed private key in chunks of
 * k - 11 bytes, one k-byte PKCS#1 type 1 block each (k: modulus bytes);
 * publicDecryptCert opens it. Passwords of at most 127 bytes.
 *
 * @return array{encryption: string, len: int}|int
 */
function privateEncryptPwd(string $data, string $key, string $password): array|int {}

/**
 * Opens what publicEncryptCert made for the sealed key's certificate: each
 * whole k-byte block of $data decrypted, the plaintexts joined. Passwords of
 * at most 127 bytes.
 *
 * @return array{decryption: string, len: int}|int
 */
function privateDecryptPwd(string $data, string $key, string $password): array|int {}

/**
 * $data of any length encrypted for the key of the DER certificate $cert, in
 * chunks of k - 11 bytes, one k-byte PKCS#1 type 2 block each;
 * privateDecryptPwd opens it.
 *
 * @return array{encryption: string, len: int}|int
 */
function publicEncryptCert(string $data, string $cert): array|int {}

/**
 * Opens what privateEncryptPwd made, with the DER certificate of its key.
 *
 * @return array{decryption: string, len: int}|int
 */
function publicDecryptCert(string $data, string $cert): array|int {}

/**
 * Triple-DES (DES-EDE3-CBC, PKCS#5 padding, an IV of eight zero bytes). A key
 * shorter than 24 bytes is completed with zero bytes; bytes after the 24th
 * are ignored.
 *
 * @return array{encryption: string, len: int}|int
 */
function desEncrypt(string $data, string $key): array|int {}

/**
 * Reverses desEncrypt; the result stops at the first zero byte of the
 * plaintext.
 *
 * @return array{decryption: string, len: int}|int
 */
function desDecrypt(string $data, string $key): array|int {}

/**
 * Up to $count key bytes from the C library's rand() seeded with
 * atoi($seed); the key stops at the first zero byte. Not a secure random
 * source: use random_bytes() for new keys.
 *
 * @return array{key: string, len: int}|int
 */
function genDESKey(int $count, string $seed): array|int {}

/* PHP 7 and 8 module only. */

/**
 * What a result code means: the library's description of its own codes,
 * OpenSSL's reason text for an OpenSSL error value (109052059: "too long"),
 * "unknown" otherwise.
 */
function morvane_error_string(int $code): string {}

/* The library's result codes (PHP 7 and 8 module only): MRV_x of morvane_api.h. */

/** @var int */
const MORVANE_OK = 0;

/** @var int */
const MORVANE_ERR_ARGS = -1;

/** @var int */
const MORVANE_ERR_ALLOC = -2;

/** @var int */
const MORVANE_ERR_PUBKEY_DER = -3;

/** @var int */
const MORVANE_ERR_PRIVKEY_DER = -5;

/** @var int */
const MORVANE_ERR_PRIVKEY_DECODE = -6;

/** @var int */
const MORVANE_ERR_PUBLIC_ENCRYPT = -7;

/** @var int */
const MORVANE_ERR_PUBLIC_DECRYPT = -8;

/** @var int */
const MORVANE_ERR_PRIVATE_ENCRYPT = -9;

/** @var int */
const MORVANE_ERR_PRIVATE_DECRYPT = -10;

/** @var int */
const MORVANE_ERR_SEAL = -11;

/** @var int */
const MORVANE_ERR_UNSEAL = -12;

/** @var int */
const MORVANE_ERR_NO_SUBJECT = -13;

/** @var int */
const MORVANE_ERR_KEYGEN = -14;

/** @var int */
const MORVANE_ERR_DIGEST = -18;

/** @var int */
const MORVANE_ERR_BAD_SIGNATURE = -19;

/** @var int */
const MORVANE_ERR_BASE64_ENCODE = -20;

/** @var int */
const MORVANE_ERR_BASE64_DECODE = -21;

/** @var int */
const MORVANE_ERR_NO_ERROR_VALUE = -22;

/** @var int */
const MORVANE_ERR_AREA_TOO_SMALL = -23;

/** @var int */
const MORVANE_ERR_SELF_TEST = -24;
