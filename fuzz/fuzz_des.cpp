// desDecrypt of arbitrary ciphertext under arbitrary keys; desEncrypt then
// desDecrypt of arbitrary data, which must give the data back up to its
// first zero byte.
//
// Input: [key length][key bytes][data ...]. The key area holds exactly the
// key's bytes, so a key shorter than 24 bytes must not be read past.
#include <cstdint>
#include <cstring>

#include "fuzz_util.h"
#include "morvane_api.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fz::Reader rd(data, size);
  size_t klen = 0, n = 0;
  const uint8_t *kp = rd.Take(rd.Byte(), &klen);
  const uint8_t *dp = rd.Rest(&n);
  fz::Area key(kp, klen);
  fz::Area in(dp, n);

  // The caller gives as many bytes as the ciphertext has.
  {
    fz::Area out(n);
    int len = -12345;
    const int r = desDecrypt(in.get(), in.isize(), key.get(), key.isize(),
                             out.get(), &len);
    if (r == 0)
      fz::Expect(len >= 0 && static_cast<size_t>(len) <= n,
                 "desDecrypt length within the ciphertext", len,
                 static_cast<long>(n));
    if (n == 0 || klen == 0)
      fz::Expect(r == MRV_ERR_ARGS, "empty data or key refused", r);
  }

  // 8 * (n / 8 + 1) bytes of ciphertext.
  fz::Area ct(8 * (n / 8 + 1));
  int clen = -1;
  const int e =
      desEncrypt(in.get(), in.isize(), key.get(), key.isize(), ct.get(), &clen);
  if (e != 0) {
    fz::Expect(n == 0 || klen == 0 || n > 1055,
               "desEncrypt refuses only bad "
               "arguments",
               e, static_cast<long>(n));
    return 0;
  }
  fz::Expect(static_cast<size_t>(clen) == ct.size(), "ciphertext length", clen,
             ct.isize());
  fz::Area back(ct.size());
  int blen = -1;
  const int d =
      desDecrypt(ct.get(), clen, key.get(), key.isize(), back.get(), &blen);
  if (d == MRV_ERR_ARGS && ct.size() > 1056) return 0;  // beyond the area
  fz::Expect(d == 0 && rv == 1, "desDecrypt of desEncrypt output", d, rv);
  const void *z = n ? std::memchr(dp, 0, n) : nullptr;
  const size_t want =
      z ? static_cast<size_t>(static_cast<const uint8_t *>(z) - dp) : n;
  fz::Expect(
      static_cast<size_t>(blen) == want && std::memcmp(back.get(), dp, n) == 0,
      "round trip gives the data back", blen, static_cast<long>(want));
  return 0;
}
