// base64dec on arbitrary text; base64enc then base64dec on arbitrary bytes,
// which must give the bytes back.
//
// Input: the whole input is both the text to decode and the data to encode.
#include <cstdint>
#include <cstring>

#include "fuzz_util.h"
#include "morvane_api.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const size_t n = size;

  // Decoding: the caller gives three bytes for every four characters.
  {
    fz::Area text(data, n);
    fz::Area out(3 * ((n + 3) / 4));
    int len = -12345;
    const int r = base64dec(reinterpret_cast<const char *>(text.get()),
                            text.isize(), out.get(), &len);
    if (r == 0)
      fz::Expect(len >= 0 && static_cast<size_t>(len) <= out.size(),
                 "base64dec length within the area", len, out.isize());
    else
      fz::Expect(
          r == MRV_ERR_ARGS || r == MRV_ERR_BASE64_DECODE || r == MRV_ERR_ALLOC,
          "base64dec result code", r);
    if (n == 0) fz::Expect(r == MRV_ERR_ARGS, "empty text refused", r);
  }

  // Round trip: 4 * ceil(n / 3) characters, no terminator.
  if (n == 0) return 0;
  fz::Area in(data, n);
  fz::Area text(4 * ((n + 2) / 3));
  int tlen = -1;
  const int r = base64enc(in.get(), in.isize(), text.get(), &tlen);
  fz::Expect(r == 0, "base64enc of bytes", r);
  fz::Expect(static_cast<size_t>(tlen) == text.size(), "base64enc length", tlen,
             text.isize());
  fz::Area back(3 * (text.size() / 4));
  int blen = -1;
  const int d = base64dec(reinterpret_cast<const char *>(text.get()), tlen,
                          back.get(), &blen);
  fz::Expect(d == 0, "base64dec of base64enc output", d);
  fz::Expect(
      static_cast<size_t>(blen) == n && std::memcmp(back.get(), data, n) == 0,
      "round trip gives the bytes back", blen, static_cast<long>(n));
  return 0;
}
