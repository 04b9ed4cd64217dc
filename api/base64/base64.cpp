// Base64 (the standard alphabet, "=" padding, no line breaks) over OpenSSL's
// block codec.
#include "base64/base64.h"

#include <openssl/evp.h>

#include <climits>
#include <cstddef>
#include <cstring>

#include "frame/frame.h"
#include "internal/ownership.h"
#include "morvane_api.h"
#include "selftest/selftest.h"
#include "sizes/output_sizes.h"

namespace mrv {

int Base64Encode(RvStore store, const unsigned char *data, int len,
                 unsigned char *out, int *outlen) {
  return Guarded([&]() -> int {
    Frame f(store);
    f.Setup();
    if (data == nullptr || len <= 0 || out == nullptr || outlen == nullptr) {
      return MRV_ERR_ARGS;
    }
    const size_t w = Base64EncodeOutputSize(static_cast<size_t>(len));
    // The codec reports the text's length as an int.
    if (w > static_cast<size_t>(INT_MAX)) return MRV_ERR_ALLOC;
    // The codec writes all w + 1 bytes: no zero-fill.
    SecureBuffer area(w + 1, NoZeroFill());
    if (!area.ok()) return MRV_ERR_ALLOC;
    const int r = f.Step(EVP_EncodeBlock(area.data(), data, len));
    if (r == -1) return f.Fail(MRV_ERR_BASE64_ENCODE);
    std::memcpy(out, area.data(), static_cast<size_t>(r));
    *outlen = r;
    return f.Done();
  });
}

int Base64Decode(RvStore store, const char *text, int len, unsigned char *out,
                 int *outlen) {
  return Guarded([&]() -> int {
    if (len <= 0 || text == nullptr || out == nullptr || outlen == nullptr) {
      return MRV_ERR_ARGS;
    }
    Frame f(store);
    f.Setup();
    // Only the bytes the decoder writes are read: no zero-fill.
    SecureBuffer area(Base64DecodeOutputSize(static_cast<size_t>(len)),
                      NoZeroFill());
    if (!area.ok()) return MRV_ERR_ALLOC;
    // "=" among the text's last four characters, before the decoder skips
    // anything at the ends.
    int padding = 0;
    for (int i = len - 1; i >= 0 && i >= len - 4; --i) {
      if (text[i] == '=') ++padding;
    }
    const int r = f.Step(EVP_DecodeBlock(
        area.data(), reinterpret_cast<const unsigned char *>(text), len));
    if (r == -1) return MRV_ERR_BASE64_DECODE;
    // More "=" than decoded bytes (a text of only "="): no length to copy.
    // Refused as invalid text; rv keeps the decoder's count.
    if (padding > r) return MRV_ERR_BASE64_DECODE;
    const int decoded = f.Step(r - padding);
    std::memcpy(out, area.data(), static_cast<size_t>(decoded));
    *outlen = decoded;
    return f.Done();
  });
}

}  // namespace mrv

int base64enc(const unsigned char *data, int len, unsigned char *out,
              int *outlen) {
  if (const int refused = mrv::selftest::Gate(mrv::selftest::kBase64)) {
    return refused;
  }
  return mrv::Base64Encode(mrv::RvStore::kPublish, data, len, out, outlen);
}

int base64dec(const char *text, int len, unsigned char *out, int *outlen) {
  if (const int refused = mrv::selftest::Gate(mrv::selftest::kBase64)) {
    return refused;
  }
  return mrv::Base64Decode(mrv::RvStore::kPublish, text, len, out, outlen);
}
