/*
 * The PHP functions of the morvane module, in the order of its
 * function table: the one list from which morvane.cpp makes the rows, the
 * handlers and both engines' function tables, and from which tests take the
 * names, type strings and result keys. morvane.stub.php declares the same
 * functions for PHP 7's and 8's argument information; stub_test.cpp checks
 * that the two agree.
 *
 * MRV_PHP_FUNCTIONS(ROW, OWN) expands ROW or OWN once per function:
 *
 *   ROW(name, types, keys, warning, bound)
 *     a function run by the module's one convention (RunRow in morvane.cpp):
 *     its result is an array of the output(s) or, after the warning, the
 *     integer result code.
 *       name     the PHP function, as a bare identifier (#name gives the text)
 *       types    zend_parse_parameters type string: 's' a string, 'l' an
 *                integer. When the list starts with 's', the first two
 *                strings go to the library with their lengths (data, then
 *                key or certificate) and a third is the password, a C string;
 *                when it starts with 'l', its strings are C strings.
 *       keys     parenthesised array keys, data key then length key for each
 *                output: ("signature", "len")
 *       warning  the warning text on failure
 *       bound    how many area bytes the output can need, worked out from
 *                the arguments (a function of morvane.cpp); nullptr when the
 *                output fits the 4096-byte area or, for getCertID,
 *                privateEncryptPwd and publicEncryptCert, is known only to
 *                the library (it is told the area's size and says how long
 *                the output is)
 *
 *   OWN(name, types, warning)
 *     a function with a handler of its own; its result is not an array, and
 *     an argument error leaves the engine's NULL. warning is nullptr when the
 *     function raises none.
 *
 * MRV_KEYS(keys) unwraps a keys column: { MRV_KEYS(keys) }.
 * Only the preprocessor is needed to read this list; it names no engine or
 * library declaration unless the bound column is expanded.
 */
#ifndef MORVANE_EXT_MORVANE_FUNCTIONS_H
#define MORVANE_EXT_MORVANE_FUNCTIONS_H

#define MRV_KEYS(keys) MRV_KEYS_UNWRAP keys
#define MRV_KEYS_UNWRAP(...) __VA_ARGS__

/* clang-format off */
#define MRV_PHP_FUNCTIONS(ROW, OWN)                                           \
  OWN(confirm_morvane_compiled, "s", nullptr)                                 \
  ROW(genRSAKeyPwd, "lss", ("public", "publen", "private", "prilen"),         \
      "generate RSA key error!", BoundKeyPair, false)                         \
  ROW(sign, "sss", ("signature", "len"), "RSA sign error!", BoundSign,        \
      false)                                                                  \
  OWN(verifySign, "sss", "RSA verify error!")                                 \
  ROW(base64enc, "s", ("encode", "len"), "base64 encode error!",              \
      BoundBase64Enc, false)                                                  \
  ROW(base64dec, "s", ("decode", "len"), "base64 decode error!",              \
      BoundBase64Dec, false)                                                  \
  ROW(getCertID, "s", ("certid", "len"), "getCertID error!", nullptr,         \
      false)                                                                  \
  ROW(getPublicKey, "s", ("key", "len"), "getPublicKey error!",               \
      BoundPublicKey, false)                                                  \
  ROW(privateEncryptPwd, "sss", ("encryption", "len"),                        \
      "RSA private key encrypt error!", nullptr, false)                       \
  ROW(privateDecryptPwd, "sss", ("decryption", "len"),                        \
      "RSA private key decrypt error!", BoundChunkedDecrypt, false)           \
  ROW(publicEncryptCert, "ss", ("encryption", "len"),                         \
      "RSA public key encrypt error!", nullptr, false)                        \
  ROW(publicDecryptCert, "ss", ("decryption", "len"),                         \
      "RSA public key Decrypt error!", BoundChunkedDecrypt, false)            \
  ROW(desEncrypt, "ss", ("encryption", "len"), "DES encrypt error!",          \
      BoundDesEncrypt, false)                                                 \
  ROW(desDecrypt, "ss", ("decryption", "len"), "DES decrypt error!",          \
      BoundDesDecrypt, true)                                                  \
  ROW(genDESKey, "ls", ("key", "len"), "generate DES key error!",             \
      BoundCount, false)

/*
 * What only the PHP 7 and 8 module adds (the names say PHP8), after the list
 * above: the PHP 5.3 module keeps exactly the list above.
 *
 * MRV_PHP8_FUNCTIONS(OWN): functions with handlers of their own, as OWN
 * above; morvane.stub.php declares them after that list.
 *
 * MRV_PHP8_CONSTANTS(CODE): the library's result codes as PHP integer
 * constants, CODE(suffix) for every MRV_<suffix> of morvane_api.h, named
 * MORVANE_<suffix>.
 */
#define MRV_PHP8_FUNCTIONS(OWN) OWN(morvane_error_string, "l", nullptr)

#define MRV_PHP8_CONSTANTS(CODE)                                              \
  CODE(OK) CODE(ERR_ARGS) CODE(ERR_ALLOC) CODE(ERR_PUBKEY_DER)                \
  CODE(ERR_PRIVKEY_DER) CODE(ERR_PRIVKEY_DECODE) CODE(ERR_PUBLIC_ENCRYPT)     \
  CODE(ERR_PUBLIC_DECRYPT) CODE(ERR_PRIVATE_ENCRYPT)                          \
  CODE(ERR_PRIVATE_DECRYPT) CODE(ERR_SEAL) CODE(ERR_UNSEAL)                   \
  CODE(ERR_NO_SUBJECT) CODE(ERR_KEYGEN) CODE(ERR_DIGEST)                      \
  CODE(ERR_BAD_SIGNATURE) CODE(ERR_BASE64_ENCODE) CODE(ERR_BASE64_DECODE)     \
  CODE(ERR_NO_ERROR_VALUE) CODE(ERR_AREA_TOO_SMALL) CODE(ERR_SELF_TEST)
/* clang-format on */

#endif /* MORVANE_EXT_MORVANE_FUNCTIONS_H */
