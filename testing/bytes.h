// Byte strings for tests, benchmarks and fuzz tools: conversions, hex,
// deterministic and random contents, digests.
#ifndef MORVANE_TESTING_BYTES_H
#define MORVANE_TESTING_BYTES_H

#include <cstddef>
#include <initializer_list>
#include <string>
#include <vector>

namespace mrv {
namespace test {

using Bytes = std::vector<unsigned char>;

// b's length as the library's int lengths take it.
inline int Len(const Bytes &b) { return static_cast<int>(b.size()); }

Bytes ToBytes(const std::string &s);
std::string ToString(const Bytes &b);

// Lower-case hex text of b, and its inverse (throws std::invalid_argument on
// an odd length or a non-hex digit).
std::string Hex(const Bytes &b);
Bytes FromHex(const std::string &hex);

// n bytes that depend only on n and seed, none of them zero.
Bytes Pattern(size_t n, unsigned seed);
// n bytes from OpenSSL's generator.
Bytes RandomBytes(size_t n);

Bytes Concat(std::initializer_list<Bytes> parts);
Bytes Sha1(const Bytes &data);

}  // namespace test
}  // namespace mrv

#endif  // MORVANE_TESTING_BYTES_H
