// The frame's set-up, tear-down and error capture, and `rv`.
#include "frame/frame.h"

#include <openssl/err.h>
#include <openssl/evp.h>

#include <cstdint>

#include "morvane_api.h"

int rv = 0;

namespace mrv {
namespace {

// On OpenSSL 3 the error strings, once loaded, stay loaded: ERR_free_strings
// does nothing. Most loaders then return at once, but ERR_load_BUF_strings
// and ERR_load_ERR_strings insert their tables again on every call (about
// 1.5 us each, more than the rest of the frame), so those two run on the
// first set-up of the process only; the strings are loaded at every set-up
// all the same.
#if OPENSSL_VERSION_NUMBER >= 0x30000000L
bool strings_stay_loaded = false;
#endif

}  // namespace

void morvaneInit() {
#if OPENSSL_VERSION_NUMBER >= 0x30000000L
  const bool reload = !strings_stay_loaded;
  strings_stay_loaded = true;
#else
  const bool reload = true;
#endif
  OPENSSL_add_all_algorithms_noconf();
  OpenSSL_add_all_ciphers();
  OpenSSL_add_all_digests();
  ERR_load_crypto_strings();
  ERR_load_ASN1_strings();
  ERR_load_BIO_strings();
  ERR_load_BN_strings();
  if (reload) ERR_load_BUF_strings();
  ERR_load_CONF_strings();
  ERR_load_CRYPTO_strings();
  if (reload) ERR_load_ERR_strings();
  ERR_load_EVP_strings();
  ERR_load_PEM_strings();
  ERR_load_RAND_strings();
  ERR_load_RSA_strings();
  ERR_load_X509_strings();
}

void morvaneFree() {
  ERR_free_strings();
  EVP_cleanup();
  ERR_remove_state(0);
  CRYPTO_cleanup_all_ex_data();
  // ERR_remove_state no longer releases anything on OpenSSL 3; the calling
  // thread's error queue is emptied here instead.
  ERR_clear_error();
}

int GetErrorInfo() {
  const unsigned long e = ERR_peek_last_error();
  rv = static_cast<int>(static_cast<uint32_t>(e));
  return rv;
}

}  // namespace mrv
