// Looking for a key's secret numbers in memory a test has captured (freed
// blocks, a stack, a process's writable memory), in every form a number
// takes there, on a host of either byte order: its big-endian bytes (DER,
// BN_bn2bin) and its BIGNUM words, lowest word first, each word stored
// little-endian (x86-64, arm64) or big-endian (s390x). A scan that knew only
// its own host's order would pass without looking on the other one.
#ifndef MORVANE_TESTING_SECRET_SCAN_H
#define MORVANE_TESTING_SECRET_SCAN_H

#include <openssl/bn.h>

#include <cstddef>
#include <vector>

#include "testing/bytes.h"

namespace mrv {
namespace test {

enum class NumberForm { kBigEndianBytes, kLittleEndianWords, kBigEndianWords };
constexpr NumberForm kNumberForms[] = {NumberForm::kBigEndianBytes,
                                       NumberForm::kLittleEndianWords,
                                       NumberForm::kBigEndianWords};

// bn's bytes in that form (the word forms padded to whole 64-bit words).
Bytes NumberAs(const BIGNUM *bn, NumberForm form);

// bn's words as this host stores them, or with each word's bytes swapped
// (the other byte order), built from the words' values: what a test plants
// to show that a scan finds a number on either kind of host.
Bytes WordsAsStored(const BIGNUM *bn, bool swapped);

// Pieces of len bytes of every form of bn, from offset first (a multiple of
// 8 keeps them on word boundaries) and then every step bytes (step 0: one
// piece a form). A form shorter than first + len gives none.
std::vector<Bytes> NumberPieces(const BIGNUM *bn, size_t len, size_t first = 0,
                                size_t step = 0);

// Whether memory holds piece.
bool Holds(const unsigned char *memory, size_t n, const Bytes &piece);

// How many places in memory hold len or more bytes (pieces every 8 bytes)
// of bn in one of its forms, each copy counted once.
int CopiesOfNumber(const Bytes &memory, const BIGNUM *bn, size_t len = 16);

}  // namespace test
}  // namespace mrv

#endif  // MORVANE_TESTING_SECRET_SCAN_H
