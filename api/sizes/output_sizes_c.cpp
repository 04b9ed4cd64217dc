// The output sizes of sizes/output_sizes.h as the library's exported C
// functions (morvane_api.h): callers size their areas with the very
// functions the library sizes its own work with. Compiled into the library
// only; the static output-size unit stays internal.
#include "morvane_api.h"
#include "sizes/output_sizes.h"

size_t morvane_genrsakey_output_size(void) {
  return mrv::GenRsaKeyOutputSize();
}

size_t morvane_sign_output_size(size_t keylen) {
  return mrv::SignOutputSize(keylen);
}

size_t morvane_chunked_encrypt_output_size(size_t len, size_t keylen) {
  return mrv::ChunkedEncryptOutputSize(len, keylen);
}

size_t morvane_chunked_decrypt_output_size(size_t len) {
  return mrv::ChunkedDecryptOutputSize(len);
}

size_t morvane_public_key_output_size(size_t certlen) {
  return mrv::GetPublicKeyOutputSize(certlen);
}

size_t morvane_base64enc_output_size(size_t len) {
  return mrv::Base64EncodeOutputSize(len);
}

size_t morvane_base64dec_output_size(size_t len) {
  return mrv::Base64DecodeOutputSize(len);
}

size_t morvane_des_encrypt_output_size(size_t len) {
  return mrv::DesEncryptOutputSize(len);
}

size_t morvane_des_decrypt_output_size(size_t len) {
  return mrv::DesDecryptOutputSize(len);
}

size_t morvane_gendeskey_output_size(int count) {
  return mrv::GenDesKeyOutputSize(count);
}

size_t morvane_cea_output_size(size_t len) {
  return mrv::CeaBufferOutputSize(len);
}
