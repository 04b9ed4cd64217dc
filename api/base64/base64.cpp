// Base64 (the standard alphabet, "=" padding, no line breaks) over OpenSSL's
// block codec.
#include <openssl/evp.h>

#include <climits>
#include <cstddef>
#include <cstring>

#include "frame/frame.h"
#include "internal/ownership.h"
#include "morvane_api.h"
#include "sizes/output_sizes.h"

int base64enc(const unsigned char *data, int len, unsigned char *out,
              int *outlen) {
  return mrv::Guarded([&]() -> int {
    mrv::Frame f;
    f.Setup();
    if (data == nullptr || len <= 0 || out == nullptr || outlen == nullptr) {
      return MRV_ERR_ARGS;
    }
    const size_t w = mrv::Base64EncodeOutputSize(static_cast<size_t>(len));
    // The codec reports the text's length as an int.
    if (w > static_cast<size_t>(INT_MAX)) return MRV_ERR_ALLOC;
    // The codec writes all w + 1 bytes: no zero-fill.
    mrv::SecureBuffer area(w + 1, mrv::NoZeroFill());
    if (!area.ok()) return MRV_ERR_ALLOC;
    const int r = f.Step(EVP_EncodeBlock(area.data(), data, len));
    if (r == -1) return f.Fail(MRV_ERR_BASE64_ENCODE);
    std::memcpy(out, area.data(), static_cast<size_t>(r));
    *outlen = r;
    return f.Done();
  });
}

int base64dec(const char *text, int len, unsigned char *out, int *outlen) {
  return mrv::Guarded([&]() -> int {
    if (len <= 0 || text == nullptr || out == nullptr || outlen == nullptr) {
      return MRV_ERR_ARGS;
    }
    mrv::Frame f;
    f.Setup();
    // Only the bytes the decoder writes are read: no zero-fill.
    mrv::SecureBuffer area(
        mrv::Base64DecodeOutputSize(static_cast<size_t>(len)),
        mrv::NoZeroFill());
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
