#include "testing/memory_scan.h"

#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <vector>

namespace mrv {
namespace test {
namespace {

// Eight bytes of a number with a filler between neighbours, so that two
// pieces never lie side by side.
struct Piece {
  unsigned char filler[8];
  unsigned char bytes[8];
};

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The forms a number takes in memory: its big-endian bytes (DER), and an
// OpenSSL BIGNUM's 8-byte words, lowest first, each stored little-endian
// (x86-64, arm64: the whole number reversed) or big-endian (s390x).
enum class Form { kBigEndianBytes, kLittleEndianWords, kBigEndianWords };
constexpr Form kForms[] = {Form::kBigEndianBytes, Form::kLittleEndianWords,
                           Form::kBigEndianWords};

// Which byte of the n-byte big-endian number stands at place i of a form.
size_t ByteAt(Form form, size_t n, size_t i) {
  switch (form) {
    case Form::kBigEndianBytes:
      return i;
    case Form::kLittleEndianWords:
      return n - 1 - i;
    case Form::kBigEndianWords:
      return n - 8 * (i / 8 + 1) + i % 8;
  }
  return i;
}

// The number's pieces in one form; the last bytes that make no whole piece
// are left out.
std::vector<Piece> Pieces(const std::string &hex, Form form) {
  const size_t n = hex.size() / 2;
  std::vector<Piece> pieces(n / 8);
  for (Piece &p : pieces) memset(p.filler, 0xA5, sizeof p.filler);
  for (size_t i = 0; i < pieces.size() * 8; ++i) {
    const size_t byte = ByteAt(form, n, i);
    const int hi = HexDigit(hex[2 * byte]);
    const int lo = HexDigit(hex[2 * byte + 1]);
    pieces[i / 8].bytes[i % 8] = static_cast<unsigned char>(hi * 16 + lo);
  }
  return pieces;
}

// What the scan read must not stay behind in its freed buffer, where a
// later scan would count it.
void Wipe(std::vector<unsigned char> &buffer) {
  memset(buffer.data(), 0, buffer.size());
  // Kept: the compiler may not drop a memset of a buffer it frees next.
  __asm__ __volatile__("" : : "r"(buffer.data()) : "memory");
}

int Count(const unsigned char *area, size_t size,
          const std::vector<Piece> &pieces) {
  int copies = 0;
  for (size_t i = 0; i + 1 < pieces.size(); ++i) {
    const unsigned char *at = area;
    const unsigned char *end = area + size;
    while (at + 16 <= end) {
      const void *hit =
          memmem(at, static_cast<size_t>(end - at), pieces[i].bytes, 8);
      if (hit == nullptr) break;
      const unsigned char *h = static_cast<const unsigned char *>(hit);
      if (h + 16 <= end && memcmp(h + 8, pieces[i + 1].bytes, 8) == 0) {
        ++copies;
      }
      at = h + 1;
    }
  }
  return copies;
}

}  // namespace

int CopiesInMemory(const std::vector<std::string> &hex_numbers, Memory where) {
  std::vector<std::vector<Piece>> all;
  for (const std::string &hex : hex_numbers) {
    for (Form form : kForms) all.push_back(Pieces(hex, form));
  }
  std::ifstream maps("/proc/self/maps");
  const int mem = open("/proc/self/mem", O_RDONLY);
  if (!maps || mem < 0) {
    if (mem >= 0) close(mem);
    return -1;
  }
  // Regions are read whole before they are searched: reading one can change
  // another (the buffer's own), never the one read.
  std::vector<std::pair<unsigned long, unsigned long>> regions;
  std::string line;
  while (std::getline(maps, line)) {
    unsigned long start = 0, end = 0;
    char perms[5] = {0};
    if (std::sscanf(line.c_str(), "%lx-%lx %4s", &start, &end, perms) != 3) {
      continue;
    }
    if (perms[0] != 'r' || perms[1] != 'w') continue;
    const bool stack = line.find("[stack]") != std::string::npos;
    if ((where == Memory::kStack && !stack) ||
        (where == Memory::kAllButStack && stack)) {
      continue;
    }
    if (end - start > (1ul << 30)) continue;  // reserved, never touched
    regions.emplace_back(start, end);
  }
  int copies = 0;
  std::vector<unsigned char> buffer;
  for (const auto &r : regions) {
    buffer.resize(r.second - r.first);
    const ssize_t n =
        pread(mem, buffer.data(), buffer.size(), static_cast<off_t>(r.first));
    if (n <= 0) continue;
    for (const auto &pieces : all) {
      copies += Count(buffer.data(), static_cast<size_t>(n), pieces);
    }
    Wipe(buffer);
  }
  close(mem);
  return copies;
}

}  // namespace test
}  // namespace mrv
