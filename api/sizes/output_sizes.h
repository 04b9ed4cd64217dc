// Internal to morvane: how large each operation's output can be, for given
// input lengths. The library sizes its own work areas with these functions,
// and the PHP modules, fuzz targets and tests size the caller's areas with
// them (through the static target morvane::output_sizes), so the limits are
// stated once, here.
//
// Pure functions of lengths: no OpenSSL, no C++ runtime (the PHP 5.3 module
// links them and carries no C++ runtime). Every result is the largest count
// of bytes the operation can write into its output area for inputs of those
// lengths, whatever their content; a result that does not fit size_t is
// SIZE_MAX. In the comments n is the data length, K the length of the sealed
// key or the certificate, k the RSA modulus length in bytes.
//
// getCertID has no such function: its text depends on the object names
// registered in the process (OBJ_create), which can be of any length and
// contain "/", so no length of the certificate bounds it. Its exact length
// comes from rendering it first: morvane_certid() in morvane_api.h.
#ifndef MORVANE_SIZES_OUTPUT_SIZES_H
#define MORVANE_SIZES_OUTPUT_SIZES_H

#include <stddef.h>

namespace mrv {

// The longest DER key genRSAKeyPwd seals: the key area is 1024 bytes and
// keeps one zero byte after the key. A sealed key is as long as its DER.
constexpr size_t kMaxSealedKeyLength = 1023;

// genRSAKeyPwd: each of the two sealed keys.
size_t GenRsaKeyOutputSize();

// The fewest bytes the PKCS#1 DER of an RSA private key with a modulus of
// `bits` bits and the public exponent 65537 can take, whatever its primes.
// genRSAKeyPwd refuses a size whose smallest DER exceeds
// kMaxSealedKeyLength before generating anything.
size_t SmallestRsaPrivateDerSize(int bits);

// sign: one k-byte block, with k < K.
size_t SignOutputSize(size_t key_len);

// privateEncryptPwd, publicEncryptCert: k bytes for each chunk of k - 11.
size_t ChunkedEncryptOutputSize(size_t data_len, size_t key_len);

// privateEncryptPwd, publicEncryptCert once the modulus length k is known:
// exactly k for each chunk of k - 11 bytes; SIZE_MAX when no chunk fits
// (k <= 11), which the operations refuse.
size_t ChunkedEncryptSizeForModulus(size_t data_len, size_t k);

// privateDecryptPwd, publicDecryptCert: at most the data's length.
size_t ChunkedDecryptOutputSize(size_t data_len);

// getPublicKey: the RSAPublicKey DER, shorter than the certificate.
size_t GetPublicKeyOutputSize(size_t cert_len);

// base64enc: 4 * ceil(n / 3) characters.
size_t Base64EncodeOutputSize(size_t data_len);

// base64dec: at most the text's length.
size_t Base64DecodeOutputSize(size_t text_len);

// desEncrypt: 8 * (floor(n / 8) + 1) bytes.
size_t DesEncryptOutputSize(size_t data_len);

// desDecrypt: at most the data's length.
size_t DesDecryptOutputSize(size_t data_len);

// genDESKey: at most the count asked for; nothing for a count of 0 or less.
size_t GenDesKeyOutputSize(int count);

// CEA_encrypt, CEA_decrypt: exactly the input's length.
size_t CeaBufferOutputSize(size_t len);

}  // namespace mrv

#endif  // MORVANE_SIZES_OUTPUT_SIZES_H
