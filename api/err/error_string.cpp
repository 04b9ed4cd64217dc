// Texts for result codes, and the OpenSSL the library runs on: lookups that
// need no frame. None of them touches rv or OpenSSL's error queue.
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/opensslv.h>

#include "morvane_api.h"
#include "selftest/selftest.h"

namespace mrv {
namespace {

struct CodeText {
  int code;
  const char *text;
};

// Every code the header defines, with its meaning.
constexpr CodeText kCodeTexts[] = {
    {MRV_OK, "success"},
    {MRV_ERR_ARGS, "bad arguments"},
    {MRV_ERR_ALLOC, "work area allocation failed"},
    {MRV_ERR_PUBKEY_DER,
     "public key DER encoding failed, or the private key encoding exceeds "
     "1023 bytes"},
    {MRV_ERR_PRIVKEY_DER, "private key DER encoding failed"},
    {MRV_ERR_PRIVKEY_DECODE,
     "the unsealed bytes are no RSA private key (wrong password?)"},
    {MRV_ERR_PUBLIC_ENCRYPT, "RSA public-key encryption failed"},
    {MRV_ERR_PUBLIC_DECRYPT, "RSA public-key decryption failed"},
    {MRV_ERR_PRIVATE_ENCRYPT, "RSA private-key encryption failed"},
    {MRV_ERR_PRIVATE_DECRYPT, "RSA private-key decryption failed"},
    {MRV_ERR_SEAL, "sealing a key with CEA failed"},
    {MRV_ERR_UNSEAL, "unsealing a key with CEA failed"},
    {MRV_ERR_NO_SUBJECT, "the certificate has no subject name"},
    {MRV_ERR_KEYGEN, "RSA key generation failed"},
    {MRV_ERR_DIGEST, "SHA-1 digest failed"},
    {MRV_ERR_BAD_SIGNATURE, "the signature does not match the data"},
    {MRV_ERR_BASE64_ENCODE, "Base64 encoding failed"},
    {MRV_ERR_BASE64_DECODE, "the text is not valid Base64"},
    {MRV_ERR_NO_ERROR_VALUE, "an OpenSSL step failed without an error value"},
    {MRV_ERR_AREA_TOO_SMALL, "the output area is too small"},
    {CEA_ERR_KEY_LENGTH, "CEA key of 0 or more than 128 bytes"},
    {CEA_ERR_SCHEDULE, "CEA key schedule failed"},
    {CEA_ERR_DIRECTION, "CEA direction neither encrypt nor decrypt"},
    {CEA_ERR_SHORT, "CEA buffer shorter than 16 bytes"},
};

}  // namespace
}  // namespace mrv

extern "C" {

MRV_API const char *morvane_error_string(int code) {
  // Names the family and the answer that differed.
  if (code == MRV_ERR_SELF_TEST) return mrv::selftest::RefusalText();
  for (const mrv::CodeText &entry : mrv::kCodeTexts) {
    if (entry.code == code) return entry.text;
  }
  // An error value without a reason part names only OpenSSL's library.
  if (code > 0 && ERR_GET_REASON(static_cast<unsigned long>(code)) != 0) {
    // Loads OpenSSL's error texts once per process; they are never unloaded
    // on OpenSSL 3, so the pointer stays valid.
    OPENSSL_init_crypto(OPENSSL_INIT_LOAD_CRYPTO_STRINGS, nullptr);
    const char *reason =
        ERR_reason_error_string(static_cast<unsigned long>(code));
    if (reason != nullptr) return reason;
  }
  return "unknown";
}

MRV_API const char *morvane_openssl_version(void) {
  return OpenSSL_version(OPENSSL_VERSION);
}

MRV_API const char *morvane_openssl_build_version(void) {
  return OPENSSL_VERSION_TEXT;
}

}  // extern "C"
