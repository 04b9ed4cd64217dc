/*
 * Turns a BIGNUM into the byte patterns it can leave in memory and searches captured memory for
 * them. The word forms start from one padded little-endian copy, which NumberAs reorders and
 * WordsAsStored rebuilds as integers. NumberPieces and CopiesOfNumber cut the forms into pieces,
 * so a partly overwritten number can still be found.
 */
#include "testing/secret_scan.h"

#include <string.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <set>

namespace mrv {
namespace test {

namespace {

// bn's little-endian bytes, padded to whole 64-bit words.
Bytes LittleEndianWords(const BIGNUM *bn) {
  // Rounds up to whole words: 17 bytes give (17 + 7) / 8 * 8 = 24, the top 7 being zeros.
  const size_t n = (static_cast<size_t>(BN_num_bytes(bn)) + 7) / 8 * 8;
  Bytes le(n);
  BN_bn2lebinpad(bn, le.data(), static_cast<int>(n));
  return le;
}

}  // namespace

Bytes NumberAs(const BIGNUM *bn, NumberForm form) {
  if (form == NumberForm::kBigEndianBytes) {
    Bytes be(static_cast<size_t>(BN_num_bytes(bn)));
    BN_bn2bin(bn, be.data());
    return be;
  }
  Bytes words = LittleEndianWords(bn);
  if (form == NumberForm::kBigEndianWords) {
    for (size_t i = 0; i < words.size(); i += 8)
      std::reverse(words.begin() + i, words.begin() + i + 8);
  }
  return words;
}

Bytes WordsAsStored(const BIGNUM *bn, bool swapped) {
  const Bytes le = LittleEndianWords(bn);
  Bytes stored(le.size());
  for (size_t i = 0; i < le.size(); i += 8) {
    uint64_t w = 0;
    for (int k = 7; k >= 0; --k) w = (w << 8) | le[i + k];
    if (swapped) w = __builtin_bswap64(w);
    // Copying the integer itself yields the host's own byte order.
    std::memcpy(stored.data() + i, &w, 8);
  }
  return stored;
}

std::vector<Bytes> NumberPieces(const BIGNUM *bn, size_t len, size_t first,
                                size_t step) {
  std::vector<Bytes> pieces;
  for (NumberForm form : kNumberForms) {
    const Bytes b = NumberAs(bn, form);
    for (size_t at = first; at + len <= b.size(); at += step) {
      pieces.emplace_back(b.begin() + at, b.begin() + at + len);
      // A step of 0 would otherwise add the same piece forever.
      if (step == 0) break;
    }
  }
  return pieces;
}

bool Holds(const unsigned char *memory, size_t n, const Bytes &piece) {
  return memmem(memory, n, piece.data(), piece.size()) != nullptr;
}

int CopiesOfNumber(const Bytes &memory, const BIGNUM *bn, size_t len) {
  int copies = 0;
  for (NumberForm form : kNumberForms) {
    const Bytes b = NumberAs(bn, form);
    std::set<const unsigned char *> starts;
    for (size_t i = 0; i + len <= b.size(); i += 8) {
      auto it = memory.begin();
      while ((it = std::search(it, memory.end(), b.begin() + i,
                               b.begin() + i + len)) != memory.end()) {
        // Pieces of one copy lead back to one start: for a 32-byte form and len 16, a copy at
        // offset 100 matches at 100, 108 and 116, and subtracting i (0, 8, 16) gives 100 each
        // time.
        starts.insert(&*it - i);
        ++it;
      }
    }
    copies += static_cast<int>(starts.size());
  }
  return copies;
}

}  // namespace test
}  // namespace mrv
