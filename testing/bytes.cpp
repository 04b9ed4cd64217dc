/*
 * Conversions, test contents and digests built on plain byte vectors. Malformed hex throws
 * std::invalid_argument, while a failing OpenSSL call goes through Check and surfaces as a
 * SetupError.
 */
#include "testing/bytes.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <stdexcept>

#include "testing/check.h"

namespace mrv {
namespace test {

Bytes ToBytes(const std::string &s) { return Bytes(s.begin(), s.end()); }

std::string ToString(const Bytes &b) { return std::string(b.begin(), b.end()); }

std::string Hex(const Bytes &b) {
  static const char kDigits[] = "0123456789abcdef";
  std::string s;
  s.reserve(2 * b.size());
  for (unsigned char c : b) {
    s.push_back(kDigits[c >> 4]);
    s.push_back(kDigits[c & 15]);
  }
  return s;
}

Bytes FromHex(const std::string &hex) {
  // Without this check the halved size below would silently drop the last digit.
  if (hex.size() % 2 != 0) throw std::invalid_argument("odd hex length");
  auto digit = [&](char c) -> unsigned {
    if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<unsigned>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return static_cast<unsigned>(c - 'A' + 10);
    throw std::invalid_argument("not a hex digit in \"" + hex + "\"");
  };
  // Each pair gives one byte, high digit first: "4f" becomes 4 << 4 | 15 = 79.
  Bytes out(hex.size() / 2);
  for (size_t i = 0; i < out.size(); ++i)
    out[i] = static_cast<unsigned char>(digit(hex[2 * i]) << 4 |
                                        digit(hex[2 * i + 1]));
  return out;
}

Bytes Pattern(size_t n, unsigned seed) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) {
    // The remainder is 0 to 254, so adding 1 keeps zero out. Seed 0 starts 1, 132, 8; as 131 and
    // 255 share no factor, values repeat only after 255 bytes.
    b[i] = static_cast<unsigned char>(1 + (i * 131 + seed * 7) % 255);
  }
  return b;
}

Bytes RandomBytes(size_t n) {
  Bytes b(n);
  // The count is passed as an int, so n must fit in one.
  Check(RAND_bytes(b.data(), static_cast<int>(n)) == 1, "RAND_bytes");
  return b;
}

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes &p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

Bytes Sha1(const Bytes &data) {
  Bytes md(20);
  unsigned int len = 0;
  Check(EVP_Digest(data.data(), data.size(), md.data(), &len, EVP_sha1(),
                   nullptr) == 1,
        "EVP_Digest");
  return md;
}

}  // namespace test
}  // namespace mrv
