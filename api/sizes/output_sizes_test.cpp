// The exported output sizes (morvane_*_output_size): their documented
// formulas, saturation at SIZE_MAX, and real outputs of the library that
// fit them (exactly, where the formula is the output's own length).
#include <gtest/gtest.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "morvane_api.h"
#include "testing/bytes.h"
#include "testing/pki.h"

namespace {

using mrv::test::Bytes;
using mrv::test::Pattern;

// Each row pairs a result computed by the exported C function with a value worked out by hand, so
// a wrapper that forwards to the wrong formula shows up as well as a wrong formula.
TEST(OutputSizes, FollowTheDocumentedFormulas) {
  struct Case {
    const char *what;
    size_t got;
    size_t want;
  };
  // Large, yet still below saturation: with a 64-bit size_t this is 2^62 - 1, so big / 8 + 1 is
  // 2^59 and eight times that is 2^62, which must come back exact and not as SIZE_MAX.
  const size_t big = SIZE_MAX / 4;
  // SIZE_MAX / 12 + 1 is the smallest n for which 12 * n overflows, so that row saturates in the
  // multiplication; n = 1 with K = SIZE_MAX passes the multiplication and saturates in the
  // addition.
  const Case cases[] = {
      {"genRSAKeyPwd", morvane_genrsakey_output_size(), 1023},
      {"sign: K", morvane_sign_output_size(608), 608},
      {"chunked encrypt: 12n + K",
       morvane_chunked_encrypt_output_size(100, 600), 1800},
      {"chunked encrypt saturates",
       morvane_chunked_encrypt_output_size(SIZE_MAX / 12 + 1, 1), SIZE_MAX},
      {"chunked encrypt saturates in K",
       morvane_chunked_encrypt_output_size(1, SIZE_MAX), SIZE_MAX},
      {"chunked decrypt: n", morvane_chunked_decrypt_output_size(256), 256},
      {"getPublicKey: K", morvane_public_key_output_size(700), 700},
      {"base64enc 1", morvane_base64enc_output_size(1), 4},
      {"base64enc 3", morvane_base64enc_output_size(3), 4},
      {"base64enc 4", morvane_base64enc_output_size(4), 8},
      {"base64enc saturates", morvane_base64enc_output_size(SIZE_MAX),
       SIZE_MAX},
      {"base64dec: n", morvane_base64dec_output_size(8), 8},
      {"desEncrypt 7", morvane_des_encrypt_output_size(7), 8},
      {"desEncrypt 8", morvane_des_encrypt_output_size(8), 16},
      {"desEncrypt saturates", morvane_des_encrypt_output_size(SIZE_MAX),
       SIZE_MAX},
      {"desEncrypt large", morvane_des_encrypt_output_size(big),
       (big / 8 + 1) * 8},
      {"desDecrypt: n", morvane_des_decrypt_output_size(16), 16},
      {"genDESKey 24", morvane_gendeskey_output_size(24), 24},
      {"genDESKey 0", morvane_gendeskey_output_size(0), 0},
      {"genDESKey -5", morvane_gendeskey_output_size(-5), 0},
      {"CEA: n", morvane_cea_output_size(17), 17},
  };
  // EXPECT keeps going after a mismatch, so one run reports every wrong row by its label.
  for (const Case &c : cases) EXPECT_EQ(c.want, c.got) << c.what;
}

TEST(OutputSizes, RealOutputsFit) {
  const auto &key = mrv::test::KeyA();
  const Bytes sealed = key.Sealed();
  const std::string password = mrv::test::kPassword;
  // 1, 2 and 3 cover each remainder of base64's groups of three; 8 is a full DES block, which
  // padding extends to 16; 116 to 118 surround k - 11 = 117 for k = 128, where a second chunk
  // begins.
  for (size_t n : {1u, 2u, 3u, 8u, 116u, 117u, 118u, 1000u}) {
    SCOPED_TRACE(n);
    const Bytes data = Pattern(n, static_cast<unsigned>(n));
    const int len = static_cast<int>(n);
    // If the first call left this unset, -1 would become SIZE_MAX in the cast and fail the
    // comparison.
    int outlen = -1;

    std::vector<unsigned char> out(morvane_base64enc_output_size(n));
    ASSERT_EQ(0, base64enc(data.data(), len, out.data(), &outlen));
    EXPECT_EQ(out.size(), static_cast<size_t>(outlen));

    out.assign(morvane_des_encrypt_output_size(n), 0);
    // The data doubles as the DES key, so the key length varies with n too.
    ASSERT_EQ(
        0, desEncrypt(data.data(), len, data.data(), len, out.data(), &outlen));
    EXPECT_EQ(out.size(), static_cast<size_t>(outlen));

    out.assign(morvane_chunked_encrypt_output_size(n, key.cert.size()), 0);
    ASSERT_EQ(0, publicEncryptCert(data.data(), len, key.cert.data(),
                                   static_cast<int>(key.cert.size()),
                                   out.data(), &outlen));
    EXPECT_LE(static_cast<size_t>(outlen), out.size());
    // Copied before `out` is reused for the decryption, and cut to outlen because the area is
    // usually larger than the ciphertext.
    Bytes encrypted(out.begin(), out.begin() + outlen);

    out.assign(morvane_chunked_decrypt_output_size(encrypted.size()), 0);
    ASSERT_EQ(0, privateDecryptPwd(
                     encrypted.data(), static_cast<int>(encrypted.size()),
                     sealed.data(), static_cast<int>(sealed.size()),
                     password.c_str(), out.data(), &outlen));
    EXPECT_EQ(n, static_cast<size_t>(outlen));

    // The size depends on the sealed key alone, so it is the same for every n.
    out.assign(morvane_sign_output_size(sealed.size()), 0);
    ASSERT_EQ(0, sign(data.data(), len, sealed.data(),
                      static_cast<int>(sealed.size()), password.c_str(),
                      out.data(), &outlen));
    EXPECT_LE(static_cast<size_t>(outlen), out.size());
  }
  // Outside the loop, since the result depends on the certificate and not on n.
  std::vector<unsigned char> out(
      morvane_public_key_output_size(key.cert.size()));
  int outlen = -1;
  ASSERT_EQ(0, getPublicKey(key.cert.data(), static_cast<int>(key.cert.size()),
                            out.data(), &outlen));
  EXPECT_LE(static_cast<size_t>(outlen), out.size());
}

}  // namespace
