// The OpenSSL calls of the frame's set-up and tear-down, listed once: the
// frame runs them (frame.cpp), and the benchmarks time them on their own
// (bench/bench_api.cpp).
//
//   MRV_FRAME_LOADERS(CALL)         the algorithm loaders and
//                                   ERR_load_crypto_strings
//   MRV_FRAME_STRING_LOADERS(CALL)  the error-string loaders of each library
//   (both on OpenSSL 3 at the first set-up of the process only; see
//   frame.cpp)
//   MRV_FRAME_TEARDOWN(CALL)        every tear-down
//
// CALL(function, (arguments)) is expanded once per call, in order; a CALL
// defined as `function arguments;` makes it.
#ifndef MORVANE_FRAME_FRAME_CALLS_H
#define MORVANE_FRAME_FRAME_CALLS_H

#define MRV_FRAME_LOADERS(CALL)               \
  CALL(OPENSSL_add_all_algorithms_noconf, ()) \
  CALL(OpenSSL_add_all_ciphers, ())           \
  CALL(OpenSSL_add_all_digests, ())           \
  CALL(ERR_load_crypto_strings, ())

#define MRV_FRAME_STRING_LOADERS(CALL) \
  CALL(ERR_load_ASN1_strings, ())      \
  CALL(ERR_load_BIO_strings, ())       \
  CALL(ERR_load_BN_strings, ())        \
  CALL(ERR_load_BUF_strings, ())       \
  CALL(ERR_load_CONF_strings, ())      \
  CALL(ERR_load_CRYPTO_strings, ())    \
  CALL(ERR_load_ERR_strings, ())       \
  CALL(ERR_load_EVP_strings, ())       \
  CALL(ERR_load_PEM_strings, ())       \
  CALL(ERR_load_RAND_strings, ())      \
  CALL(ERR_load_RSA_strings, ())       \
  CALL(ERR_load_X509_strings, ())

#define MRV_FRAME_TEARDOWN(CALL) \
  CALL(ERR_free_strings, ())     \
  CALL(EVP_cleanup, ())          \
  CALL(ERR_remove_state, (0))    \
  CALL(CRYPTO_cleanup_all_ex_data, ())

#endif  // MORVANE_FRAME_FRAME_CALLS_H
