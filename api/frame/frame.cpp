// The frame's set-up, tear-down and error capture, and `rv`.
#include "frame/frame.h"

#include <openssl/err.h>
#include <openssl/evp.h>

#include <atomic>
#include <cstdint>

#include "morvane_api.h"

int rv = 0;

namespace mrv {
namespace {

// On OpenSSL 3 the error strings, once loaded, stay loaded: ERR_free_strings
// does nothing. Each ERR_load_<library>_strings call then only looks its
// first string up again under OpenSSL's one process-wide lock of the error
// strings; taken twelve times per call, that lock caps all threads of a
// process together at about a million set-ups a second, and
// ERR_load_BUF_strings and ERR_load_ERR_strings even insert their tables
// again every time (about 1.5 us each). So those twelve run on the first
// set-up of the process only; the strings are loaded at every set-up all the
// same. The algorithm loaders and ERR_load_crypto_strings return at once
// after their first run, without a lock, and run every time.
#if OPENSSL_VERSION_NUMBER >= 0x30000000L
std::atomic<bool> strings_stay_loaded{false};
#endif

}  // namespace

void morvaneInit() {
  OPENSSL_add_all_algorithms_noconf();
  OpenSSL_add_all_ciphers();
  OpenSSL_add_all_digests();
  ERR_load_crypto_strings();
#if OPENSSL_VERSION_NUMBER >= 0x30000000L
  if (strings_stay_loaded.load(std::memory_order_acquire)) return;
#endif
  ERR_load_ASN1_strings();
  ERR_load_BIO_strings();
  ERR_load_BN_strings();
  ERR_load_BUF_strings();
  ERR_load_CONF_strings();
  ERR_load_CRYPTO_strings();
  ERR_load_ERR_strings();
  ERR_load_EVP_strings();
  ERR_load_PEM_strings();
  ERR_load_RAND_strings();
  ERR_load_RSA_strings();
  ERR_load_X509_strings();
#if OPENSSL_VERSION_NUMBER >= 0x30000000L
  strings_stay_loaded.store(true, std::memory_order_release);
#endif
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
