// genRSAKeyPwd: a new RSA key pair, both halves sealed with CEA under the
// password.
#include <openssl/bio.h>
#include <openssl/rsa.h>

#include <cstddef>

#include "frame/frame.h"
#include "internal/ownership.h"
#include "morvane_api.h"
#include "rsa/rsa_steps.h"

namespace {

using mrv::Frame;
using mrv::SecureBuffer;
using mrv::UniquePtr;

constexpr int kLargestFittingBits = static_cast<int>(4 * (mrv::kKeyArea - 1));

}  // namespace

int genRSAKeyPwd(int bits, const char * /*unused*/, unsigned char *pub,
                 int *publen, unsigned char *priv, int *privlen,
                 char **password) {
  return mrv::Guarded([&]() -> int {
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
    // The private DER holds the modulus and both primes: at least bits/8
    // bytes for the modulus and bits/8 for the primes together (p*q = n), so
    // above kLargestFittingBits it cannot fit the key area. Such a size gets
    // the key area's -3 at once instead of after a key generation that can
    // run for hours (OpenSSL sets no upper limit).
    if (bits > kLargestFittingBits) return f.Fail(MRV_ERR_PUBKEY_DER);
    UniquePtr<RSA> rsa(RSA_generate_key(bits, RSA_F4, nullptr, nullptr));
    if (!rsa) return f.Fail(MRV_ERR_KEYGEN);

    int priv_length = 0;
    {
      UniquePtr<BIO> bio(BIO_new(BIO_s_mem()));
      if (!bio) return f.Captured();
      if (f.Step(i2d_RSAPrivateKey_bio(bio.get(), rsa.get())) <= 0) {
        return f.Fail(MRV_ERR_PRIVKEY_DER);
      }
      if (const int code = mrv::TakeDer(f, bio.get(), priv_area,
                                        MRV_ERR_PUBKEY_DER, &priv_length)) {
        return code;
      }
    }

    int pub_length = 0;
    UniquePtr<RSA> copy(RSAPrivateKey_dup(rsa.get()));
    if (!copy) return f.Captured();
    {
      UniquePtr<BIO> bio(BIO_new(BIO_s_mem()));
      if (!bio) return f.Captured();
      if (f.Step(i2d_RSAPublicKey_bio(bio.get(), copy.get())) <= 0) {
        return f.Fail(MRV_ERR_PUBKEY_DER);
      }
      if (const int code = mrv::TakeDer(f, bio.get(), pub_area,
                                        MRV_ERR_PUBKEY_DER, &pub_length)) {
        return code;
      }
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
