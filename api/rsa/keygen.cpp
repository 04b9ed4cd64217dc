// genRSAKeyPwd: a new RSA key pair, both halves sealed with CEA under the
// password.
#include <openssl/rsa.h>

#include <cstddef>

#include "frame/frame.h"
#include "internal/ownership.h"
#include "morvane_api.h"
#include "rsa/rsa_steps.h"
#include "selftest/selftest.h"
#include "sizes/output_sizes.h"

namespace {

using mrv::Frame;
using mrv::SecureBuffer;
using mrv::UniquePtr;

using KeyEncoder = int (*)(const RSA *, unsigned char **);

// Encodes the key with `encode` (i2d_RSAPrivateKey, i2d_RSAPublicKey)
// straight into the key area, so that no other copy of the DER is made.
// `failure` when the encoder fails, -3 when the DER does not fit the area
// with one zero byte after it.
int EncodeKey(Frame &f, KeyEncoder encode, const RSA *rsa, SecureBuffer &area,
              int failure, int *length) {
  const int need = f.Step(encode(rsa, nullptr));
  if (need <= 0) return f.Fail(failure);
  if (static_cast<size_t>(need) > mrv::kKeyArea - 1) {
    return f.Fail(MRV_ERR_PUBKEY_DER);
  }
  unsigned char *pos = area.data();
  if (f.Step(encode(rsa, &pos)) != need) return f.Fail(failure);
  *length = need;
  return 0;
}

}  // namespace

int genRSAKeyPwd(int bits, const char * /*unused*/, unsigned char *pub,
                 int *publen, unsigned char *priv, int *privlen,
                 char **password) {
  if (const int refused = mrv::selftest::Gate(mrv::selftest::kRsa)) {
    return refused;
  }
  return mrv::GuardedSecret([&]() -> int {
    if (bits <= 0) return MRV_ERR_ARGS;
    if (password == nullptr || *password == nullptr) return MRV_ERR_ARGS;
    if (pub == nullptr || publen == nullptr || priv == nullptr ||
        privlen == nullptr) {
      return MRV_ERR_ARGS;
    }
    const char *pw = *password;
    SecureBuffer priv_area(mrv::kKeyArea);
    SecureBuffer pub_area(mrv::kKeyArea);
    if (!priv_area.ok() || !pub_area.ok()) return MRV_ERR_ALLOC;

    Frame f;
    f.Setup();
    // A size whose every key's private DER is longer than the key area gets
    // the key area's -3 at once, instead of after a key generation that can
    // run for hours (OpenSSL sets no upper limit).
    if (mrv::SmallestRsaPrivateDerSize(bits) > mrv::kMaxSealedKeyLength) {
      return f.Fail(MRV_ERR_PUBKEY_DER);
    }
    UniquePtr<RSA> rsa(RSA_generate_key(bits, RSA_F4, nullptr, nullptr));
    if (!rsa) return f.Fail(MRV_ERR_KEYGEN);

    int priv_length = 0;
    if (const int code = EncodeKey(f, i2d_RSAPrivateKey, rsa.get(), priv_area,
                                   MRV_ERR_PRIVKEY_DER, &priv_length)) {
      return code;
    }
    int pub_length = 0;
    if (const int code = EncodeKey(f, i2d_RSAPublicKey, rsa.get(), pub_area,
                                   MRV_ERR_PUBKEY_DER, &pub_length)) {
      return code;
    }

    const auto *pw_bytes = reinterpret_cast<const unsigned char *>(pw);
    const int pw_length = static_cast<int>(mrv::TextLength(pw));
    if (f.Step(CEA_encrypt(priv_area.data(), priv,
                           static_cast<size_t>(priv_length), pw_bytes,
                           pw_length)) != 0) {
      return f.Fail(MRV_ERR_SEAL);
    }
    *privlen = priv_length;
    if (f.Step(CEA_encrypt(pub_area.data(), pub,
                           static_cast<size_t>(pub_length), pw_bytes,
                           pw_length)) != 0) {
      return f.Fail(MRV_ERR_SEAL);
    }
    *publen = pub_length;
    return f.Done();
  });
}
