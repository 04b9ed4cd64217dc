// CEA_decrypt and CEA_encrypt of arbitrary buffers under arbitrary keys,
// each checked byte for byte against the plain 64-bit rendering of the
// cipher (testing/cea64.h), in place and out of place; and CEACoder with an
// arbitrary direction.
//
// Input: [key length][key bytes][direction][buffer ...].
#include <cstdint>
#include <cstring>

#include "fuzz_util.h"
#include "morvane_api.h"
#include "testing/cea64.h"

namespace {

using Op = int (*)(const unsigned char *, unsigned char *, size_t,
                   const unsigned char *, int);
using RefOp = bool (*)(const unsigned char *, unsigned char *, size_t,
                       const unsigned char *, int);

// The function under test reads its own copy of the input, while the reference reads the original
// bytes in buf. Each area is a heap block of exactly n bytes, so AddressSanitizer reports an
// access past its end.
void Compare(Op op, RefOp ref, const fz::Area &key, const uint8_t *buf,
             size_t n) {
  fz::Area in(buf, n), out(n), want(n);
  const int r = op(in.get(), out.get(), n, key.get(), key.isize());
  const bool ok = ref(buf, want.get(), n, key.get(), key.isize());
  // Length comes before the key here: a short buffer under an unusable key must still give the
  // short-buffer code, so ok is not looked at.
  if (n < 16) {
    fz::Expect(r == CEA_ERR_SHORT, "short buffer gives 4", r,
               static_cast<long>(n));
    return;
  }
  // This works in both directions: refusing a key the reference takes fails just like accepting
  // one it refuses.
  fz::Expect((r == 0) == ok, "key accepted exactly when 1 to 128 bytes", r,
             key.isize());
  if (r != 0) return;
  fz::Expect(std::memcmp(out.get(), want.get(), n) == 0,
             "same bytes as the plain cipher", static_cast<long>(n));
  // In place.
  fz::Expect(op(in.get(), in.get(), n, key.get(), key.isize()) == 0 &&
                 std::memcmp(in.get(), want.get(), n) == 0,
             "in place gives the same bytes", static_cast<long>(n));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fz::Reader rd(data, size);
  size_t klen = 0, n = 0;
  // The length byte goes up to 255, so keys beyond 128 bytes occur too. Take cuts it to what is
  // left: length 200 with 10 bytes behind it gives klen 10, direction 0 and an empty buffer.
  const uint8_t *kp = rd.Take(rd.Byte(), &klen);
  // The cast through int8_t makes negative directions reachable: 0xFF becomes -1.
  const int direction = static_cast<int8_t>(rd.Byte());
  const uint8_t *buf = rd.Rest(&n);
  fz::Area key(kp, klen);

  Compare(CEA_decrypt, cea64::Decrypt, key, buf, n);
  Compare(CEA_encrypt, cea64::Encrypt, key, buf, n);

  if (n >= 16) {
    fz::Area in(buf, 16), out(16);
    // A known fill, compared again below when the call fails.
    std::memset(out.get(), 0x5C, 16);
    const int r =
        CEACoder(in.get(), out.get(), key.get(), key.isize(), direction);
    cea64::Schedule ks;
    const bool keyok = cea64::Expand(&ks, key.get(), key.isize());
    // The key is judged before the direction, so when both are bad the schedule error is the one
    // expected.
    if (!keyok) {
      fz::Expect(r == CEA_ERR_SCHEDULE, "bad key gives 2", r, key.isize());
    } else if (direction != CEA_ENCRYPT && direction != CEA_DECRYPT) {
      fz::Expect(r == CEA_ERR_DIRECTION, "bad direction gives 3", r, direction);
    } else {
      unsigned char want[16];
      if (direction == CEA_ENCRYPT)
        cea64::EncryptBlock(ks, buf, want);
      else
        cea64::DecryptBlock(ks, buf, want);
      fz::Expect(r == 0 && std::memcmp(out.get(), want, 16) == 0,
                 "CEACoder block", r, direction);
    }
    if (r != 0) {
      unsigned char untouched[16];
      std::memset(untouched, 0x5C, 16);
      fz::Expect(std::memcmp(out.get(), untouched, 16) == 0,
                 "failing CEACoder leaves the block untouched", r);
    }
  }
  return 0;
}
