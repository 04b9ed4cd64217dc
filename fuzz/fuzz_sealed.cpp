// sign, privateEncryptPwd and privateDecryptPwd with arbitrary sealed keys,
// passwords and data.
//
// Input: [op][password length][password][sealed key length, 2 bytes BE]
//        [sealed key][data ...]
// op % 3 picks the operation. With op & 4 the key field is taken as a plain
// DER key and sealed here under the password first, so that the fuzzer
// reaches the key decoding and the RSA steps behind the unsealing.
//
// The output area is sized from the key the call will see (unsealed and
// decoded here the same way): k bytes for a signature, k * chunks for
// encryption, k * blocks for decryption, none when the key does not decode.
#include <openssl/rsa.h>
#include <openssl/sha.h>

#include <cstdint>
#include <cstring>

#include "fuzz_util.h"
#include "morvane_api.h"
#include "testing/cea64.h"
#include "testing/ownership.h"
#include "testing/sealer.h"

namespace {

// The modulus length in bytes of the key that `sealed` unseals to, or 0.
int UnsealedSize(const unsigned char *sealed, size_t n, const char *pw,
                 mrv::UniquePtr<RSA> *key) {
  const mrv::test::Bytes plain =
      mrv::test::ReferenceUnseal(mrv::test::Bytes(sealed, sealed + n), pw);
  if (plain.empty()) return 0;
  const unsigned char *p = plain.data();
  key->reset(d2i_RSAPrivateKey(nullptr, &p, static_cast<long>(n)));
  return *key ? RSA_size(key->get()) : 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fz::Reader rd(data, size);
  const uint8_t op = rd.Byte();
  size_t pwn = 0, keyn = 0, n = 0;
  const uint8_t *pwp = rd.Take(rd.Byte(), &pwn);
  const uint8_t *kp = rd.Take(rd.Len16(), &keyn);
  const uint8_t *dp = rd.Rest(&n);

  fz::Text pw(pwp, pwn);
  fz::Area key(kp, keyn);
  fz::Area in(dp, n);
  const size_t pwlen = std::strlen(pw.get());
  if ((op & 4) && keyn >= 16 && pwlen >= 1 && pwlen <= 128)
    cea64::Encrypt(kp, key.get(), keyn,
                   reinterpret_cast<const unsigned char *>(pw.get()),
                   static_cast<int>(pwlen));

  mrv::UniquePtr<RSA> rsa;
  const int k = UnsealedSize(key.get(), keyn, pw.get(), &rsa);
  int len = -12345;

  switch (op % 3) {
    case 0: {
      fz::Area out(static_cast<size_t>(k));
      const int r = sign(in.get(), in.isize(), key.get(), key.isize(), pw.get(),
                         out.get(), &len);
      if (n == 0 || keyn == 0) fz::Expect(r == MRV_ERR_ARGS, "sign args", r);
      if (r != 0) break;
      fz::Expect(k > 0 && len == k, "signature length", len, k);
      // With blinding, an inconsistent key gives a different block on
      // every call; only a sound key has one right answer.
      if (RSA_check_key(rsa.get()) != 1) break;
      unsigned char md[SHA_DIGEST_LENGTH];
      SHA1(dp, n, md);
      fz::Area want(static_cast<size_t>(k));
      const int w = RSA_private_encrypt(SHA_DIGEST_LENGTH, md, want.get(),
                                        rsa.get(), RSA_PKCS1_PADDING);
      fz::Expect(w == k && std::memcmp(want.get(), out.get(), k) == 0,
                 "signature bytes", w, k);
      break;
    }
    case 1: {
      fz::Area out(fz::ChunkedSize(k, n, key.size()));
      const int r = privateEncryptPwd(in.get(), in.isize(), key.get(),
                                      key.isize(), pw.get(), out.get(), &len);
      if (n == 0 || pwlen > 127)
        fz::Expect(r == MRV_ERR_ARGS, "privateEncryptPwd args", r);
      if (r == 0)
        fz::Expect(static_cast<size_t>(len) == out.size(), "encrypted length",
                   len, out.isize());
      break;
    }
    default: {
      fz::Area out(fz::WholeBlocksSize(k, n));
      const int r = privateDecryptPwd(in.get(), in.isize(), key.get(),
                                      key.isize(), pw.get(), out.get(), &len);
      if (n == 0 || pwlen > 127)
        fz::Expect(r == MRV_ERR_ARGS, "privateDecryptPwd args", r);
      if (r == 0)
        fz::Expect(len >= 0 && static_cast<size_t>(len) <= out.size(),
                   "decrypted length", len, out.isize());
      break;
    }
  }
  return 0;
}
