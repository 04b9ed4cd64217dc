// The CEA block cipher and its buffer mode: known answers from the project's
// vector file, the key schedule's edge cases, CEACoder, and the layout of the
// ciphertext-stealing mode.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "morvane_api.h"
#include "testing/bytes.h"

namespace {

using mrv::test::Bytes;
using mrv::test::FromHex;
using mrv::test::Len;

// Draws n bytes from the caller's generator and moves it on, so the order of calls decides what
// each one gets. The tests seed with fixed numbers, and std::mt19937 has a defined sequence, so a
// failing case comes back with the same bytes on the next run.
Bytes Random(std::mt19937 &rng, size_t n) {
  Bytes b(n);
  for (auto &x : b) x = static_cast<unsigned char>(rng());
  return b;
}

// Flattens the subkey rows, which lie end to end in S, into one byte string, so that whole
// schedules can be compared with each other or with a vector.
Bytes StatusBytes(const CEAStatus &s) {
  return Bytes(&s.S[0][0], &s.S[0][0] + sizeof s.S);
}

// EXPECT rather than ASSERT, here and in the two helpers below: the ASSERT macros return without a
// value and so cannot stand in a function that returns one.
Bytes Schedule(const Bytes &key) {
  CEAStatus s;
  EXPECT_EQ(CEAInitStatus(&s, key.data(), Len(key)), 0);
  return StatusBytes(s);
}

// The output is sized from the input because the mode keeps the length, partial last block
// included. The input must hold at least 16 bytes, or the call is refused and the check fails.
Bytes Encrypt(const Bytes &in, const Bytes &key) {
  Bytes out(in.size());
  EXPECT_EQ(CEA_encrypt(in.data(), out.data(), in.size(), key.data(), Len(key)),
            0);
  return out;
}

Bytes Decrypt(const Bytes &in, const Bytes &key) {
  Bytes out(in.size());
  EXPECT_EQ(CEA_decrypt(in.data(), out.data(), in.size(), key.data(), Len(key)),
            0);
  return out;
}

// ---- Known answers ---------------------------------------------------------

// One blank-line-separated record of the vector file: "Name = hex" fields.
struct Record {
  // Number of the line holding the record's first field, counted from 1; it names the record in
  // traces and in test names.
  int line = 0;
  std::map<std::string, std::string> fields;
  // Throws std::out_of_range when the record has no such field, as does Hex, instead of carrying
  // on with an empty value.
  const std::string &Type() const { return fields.at("Type"); }
  Bytes Hex(const std::string &name) const { return FromHex(fields.at(name)); }
};

// Reads the file in one pass, gathering fields in `current` until a blank line or the end of the
// file closes the record. A file that cannot be opened gives an empty list, which
// HoldsEveryRecordType then reports.
std::vector<Record> LoadRecords() {
  std::vector<Record> records;
  std::ifstream in(MRV_TEST_DATA_DIR "/cea/testdata/known_answers.txt");
  std::string line;
  Record current;
  int number = 0;
  // Closes the record being gathered. One without fields is dropped, so several blank lines in a
  // row, or comments standing alone, add nothing to the list.
  auto flush = [&] {
    if (!current.fields.empty()) records.push_back(current);
    current = Record();
  };
  while (std::getline(in, line)) {
    ++number;
    // With CRLF line ends getline leaves the '\r' in place; a blank line would then not count as
    // empty, and two records would run into one.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) {
      flush();
      continue;
    }
    // A comment line is skipped without a flush, so it may stand inside a record without splitting
    // it.
    if (line[0] == '#') continue;
    const size_t eq = line.find(" = ");
    if (eq == std::string::npos) continue;
    if (current.fields.empty()) current.line = number;
    // The separator is three characters long: in "Key = 0a" it is found at 3, so the name is the
    // first 3 characters and the value starts at 6. A name repeated within a record keeps its last
    // value.
    current.fields[line.substr(0, eq)] = line.substr(eq + 3);
  }
  // The last record need not be followed by a blank line.
  flush();
  return records;
}

// The function-local static is filled on first use, so the file is parsed once and the tests and
// the instantiation below share the same list.
const std::vector<Record> &Records() {
  static const std::vector<Record> records = LoadRecords();
  return records;
}

TEST(CeaKnownAnswerFile, HoldsEveryRecordType) {
  std::map<std::string, int> counts;
  for (const Record &r : Records()) ++counts[r.Type()];
  EXPECT_GT(counts["Schedule"], 0);
  EXPECT_GT(counts["Block"], 0);
  EXPECT_GT(counts["BufferEncrypt"], 0);
  EXPECT_GT(counts["BufferDecrypt"], 0);
  int total = 0;
  for (const auto &kv : counts) total += kv.second;
  EXPECT_EQ(total, static_cast<int>(Records().size()));
  // The lookups above have inserted all four known types, even those with no records, so a size
  // other than 4 means that some record carries a fifth type.
  EXPECT_EQ(counts.size(), 4u) << "unknown record type in the file";
}

class CeaKnownAnswer : public testing::TestWithParam<Record> {};

TEST_P(CeaKnownAnswer, Matches) {
  const Record &r = GetParam();
  SCOPED_TRACE("record at line " + std::to_string(r.line));
  const Bytes key = r.Hex("Key");
  if (r.Type() == "Schedule") {
    EXPECT_EQ(Schedule(key), r.Hex("Status"));
  } else if (r.Type() == "Block") {
    const Bytes block = r.Hex("Block");
    // The block functions take no length and read 16 bytes, so a shorter vector has to stop the
    // test here.
    ASSERT_EQ(block.size(), 16u);
    CEAStatus s;
    ASSERT_EQ(CEAInitStatus(&s, key.data(), Len(key)), 0);
    // Both expected values start from the same input block: "Decrypt" is the decryption of
    // "Block", not of "Encrypt". Each direction is tried with separate areas, in place, and
    // through CEACoder, which builds its own schedule.
    for (const bool encrypt : {true, false}) {
      SCOPED_TRACE(encrypt ? "encrypt" : "decrypt");
      const Bytes expect = r.Hex(encrypt ? "Encrypt" : "Decrypt");
      auto op = encrypt ? CEAEncrypt : CEADecrypt;
      Bytes out(16);
      op(block.data(), out.data(), &s);
      EXPECT_EQ(out, expect);
      Bytes in_place = block;
      op(in_place.data(), in_place.data(), &s);
      EXPECT_EQ(in_place, expect);
      Bytes coded(16);
      EXPECT_EQ(CEACoder(block.data(), coded.data(), key.data(), Len(key),
                         encrypt ? CEA_ENCRYPT : CEA_DECRYPT),
                0);
      EXPECT_EQ(coded, expect);
    }
  } else {
    const bool encrypt = r.Type() == "BufferEncrypt";
    ASSERT_TRUE(encrypt || r.Type() == "BufferDecrypt") << r.Type();
    const Bytes in = r.Hex("In"), expect = r.Hex("Out");
    // Equal sizes are a property of the mode, and the inverse call below relies on them: it reads
    // in.size() bytes from `expect`.
    ASSERT_EQ(in.size(), expect.size());
    auto op = encrypt ? CEA_encrypt : CEA_decrypt;
    auto inverse = encrypt ? CEA_decrypt : CEA_encrypt;
    Bytes out(in.size());
    EXPECT_EQ(op(in.data(), out.data(), in.size(), key.data(), Len(key)), 0);
    EXPECT_EQ(out, expect);
    Bytes in_place = in;
    EXPECT_EQ(
        op(in_place.data(), in_place.data(), in.size(), key.data(), Len(key)),
        0);
    EXPECT_EQ(in_place, expect);
    // Running the inverse on the expected output makes each buffer record test both directions.
    Bytes back(in.size());
    EXPECT_EQ(
        inverse(expect.data(), back.data(), in.size(), key.data(), Len(key)),
        0);
    EXPECT_EQ(back, in);
  }
}

INSTANTIATE_TEST_SUITE_P(File, CeaKnownAnswer, testing::ValuesIn(Records()),
                         [](const testing::TestParamInfo<Record> &info) {
                           // Test names within a suite must be unique; two records of one type
                           // still differ in their first line, as in "Block_line12".
                           return info.param.Type() + "_line" +
                                  std::to_string(info.param.line);
                         });

// The work areas that hold key material are wiped before the functions
// return; the results stay the known answers, also on the paths that use
// work blocks (a partial last block in both directions).
TEST(Regression, WipedWorkAreasKeepKnownAnswers) {
  int checked = 0;
  for (const Record &r : Records()) {
    if (r.Type() != "BufferEncrypt" && r.Type() != "BufferDecrypt") continue;
    // Whole-block lengths never reach the stealing step, so they are left out here.
    if (r.Hex("In").size() % 16 == 0) continue;
    SCOPED_TRACE("record at line " + std::to_string(r.line));
    const Bytes key = r.Hex("Key");
    const bool encrypt = r.Type() == "BufferEncrypt";
    for (int repeat = 0; repeat < 2; ++repeat) {
      EXPECT_EQ(encrypt ? Encrypt(r.Hex("In"), key) : Decrypt(r.Hex("In"), key),
                r.Hex("Out"));
    }
    ++checked;
  }
  EXPECT_GT(checked, 0);
}

// ---- Key schedule --------------------------------------------------------

Bytes Prefix(const Bytes &b, size_t n) {
  return Bytes(b.begin(), b.begin() + n);
}

// The schedule fills the last key word with zeros itself. A key of 13 bytes and the same key
// padded to (13 + 7) / 8 * 8 = 16 both make two identical key words, hence the same subkeys.
TEST(CeaSchedule, ZeroPaddingToAWordGivesSameRecord) {
  std::mt19937 rng(1);
  for (int len = 1; len <= 127; ++len) {
    if (len % 8 == 0) continue;
    SCOPED_TRACE(len);
    const Bytes key = Random(rng, len);
    Bytes padded = key;
    padded.resize((len + 7) / 8 * 8, 0);
    EXPECT_EQ(Schedule(key), Schedule(padded));
  }
}

// The number of key words c sets which word each step mixes (i mod c), so a zero byte that opens a
// new word does change the result. With 8 bytes step 1 mixes L[0] again, with 9 it mixes L[1], and
// the subkeys part from S[2] on.
TEST(CeaSchedule, KeyWordCountMatters) {
  std::mt19937 rng(2);
  const Bytes eight = Random(rng, 8);
  Bytes nine = eight;
  nine.push_back(0);
  EXPECT_NE(Schedule(eight), Schedule(nine));

  // Here c goes from 14 to 15. Step 14 mixes L[0] for 112 bytes but L[14] for 113, after S[14] is
  // already set, so the difference can reach S[15] alone.
  const Bytes long_key = Random(rng, 113);
  EXPECT_NE(Schedule(long_key), Schedule(Prefix(long_key, 112)));
}

// Each step sets S[i] before it mixes the key word, so what step 15 does to its key word comes
// after the last subkey. From 121 bytes on that word is L[15], which no other step touches; bytes
// 121 to 128 therefore leave the schedule of the first 120 unchanged.
TEST(CeaSchedule, SixteenthKeyWordHasNoInfluence) {
  std::mt19937 rng(3);
  const Bytes key = Random(rng, 128);
  const Bytes first120 = Schedule(Prefix(key, 120));
  for (size_t len = 121; len <= 128; ++len) {
    SCOPED_TRACE(len);
    EXPECT_EQ(Schedule(Prefix(key, len)), first120);
  }
}

// The schedule must write every byte of S without reading what was there. The first fill sets the
// reference and the other two are held against it.
TEST(CeaSchedule, PriorContentsDoNotMatter) {
  const Bytes key = {'p', 'a', 's', 's'};
  Bytes seen;
  for (const int fill : {0x00, 0xFF, 0x5A}) {
    SCOPED_TRACE(fill);
    CEAStatus s;
    std::memset(&s, fill, sizeof s);
    ASSERT_EQ(CEAInitStatus(&s, key.data(), Len(key)), 0);
    if (seen.empty()) seen = StatusBytes(s);
    EXPECT_EQ(StatusBytes(s), seen);
  }
}

TEST(CeaSchedule, RefusesKeyLengthOutsideOneTo128) {
  const Bytes key(200, 0x33);
  for (const int len : {0, -1, 129, 200}) {
    SCOPED_TRACE(len);
    CEAStatus s;
    std::memset(&s, 0xA5, sizeof s);
    EXPECT_EQ(CEAInitStatus(&s, key.data(), len), CEA_ERR_KEY_LENGTH);
    // The length is checked before anything is written, so the fill pattern survives a refusal.
    EXPECT_EQ(StatusBytes(s), Bytes(sizeof s.S, 0xA5));
  }
}

// ---- Block operations and CEACoder ----------------------------------------

TEST(CeaBlock, RoundTripsForEveryKeyLength) {
  std::mt19937 rng(4);
  for (int len = 1; len <= 128; ++len) {
    SCOPED_TRACE(len);
    const Bytes key = Random(rng, len);
    const Bytes x = Random(rng, 16);
    CEAStatus s;
    ASSERT_EQ(CEAInitStatus(&s, key.data(), len), 0);
    Bytes enc(16), dec(16), back(16);
    CEAEncrypt(x.data(), enc.data(), &s);
    CEADecrypt(enc.data(), back.data(), &s);
    EXPECT_EQ(back, x);
    // Decryption first is a case of its own: the two directions share their halves but have
    // different middle steps, and each must undo the other.
    CEADecrypt(x.data(), dec.data(), &s);
    CEAEncrypt(dec.data(), back.data(), &s);
    EXPECT_EQ(back, x);
    // A cipher that changed nothing would pass the round trips as well; this check rules it out.
    EXPECT_NE(enc, x);
    Bytes in_place = x;
    CEAEncrypt(in_place.data(), in_place.data(), &s);
    EXPECT_EQ(in_place, enc);
    in_place = x;
    CEADecrypt(in_place.data(), in_place.data(), &s);
    EXPECT_EQ(in_place, dec);
  }
}

struct CoderCase {
  const char *name;
  int keylen;
  int direction;
  int expect;  // result code
};

// The last row fixes the order of the checks: CEACoder builds the schedule before it looks at the
// direction, so a bad key wins over a bad direction.
const CoderCase kCoderCases[] = {
    {"Encrypt", 16, CEA_ENCRYPT, 0},
    {"Decrypt", 16, CEA_DECRYPT, 0},
    {"DirectionTwo", 16, 2, CEA_ERR_DIRECTION},
    {"DirectionMinusOne", 16, -1, CEA_ERR_DIRECTION},
    {"KeyOfZeroBytes", 0, CEA_ENCRYPT, CEA_ERR_SCHEDULE},
    {"KeyOf129Bytes", 129, CEA_DECRYPT, CEA_ERR_SCHEDULE},
    {"BadKeyBeforeBadDirection", 0, 7, CEA_ERR_SCHEDULE},
};

class CeaCoder : public testing::TestWithParam<CoderCase> {};

TEST_P(CeaCoder, MatchesScheduleAndBlockOperation) {
  const CoderCase &c = GetParam();
  std::mt19937 rng(5);
  // 200 bytes, so that each key length in the table, 129 included, is backed by real bytes.
  const Bytes key = Random(rng, 200);
  const Bytes in = Random(rng, 16);
  const Bytes untouched(16, 0xC3);
  Bytes out = untouched;
  EXPECT_EQ(CEACoder(in.data(), out.data(), key.data(), c.keylen, c.direction),
            c.expect);
  if (c.expect != 0) {
    EXPECT_EQ(out, untouched);
    return;
  }
  CEAStatus s;
  ASSERT_EQ(CEAInitStatus(&s, key.data(), c.keylen), 0);
  Bytes expect(16);
  (c.direction == CEA_ENCRYPT ? CEAEncrypt : CEADecrypt)(in.data(),
                                                         expect.data(), &s);
  EXPECT_EQ(out, expect);
}

INSTANTIATE_TEST_SUITE_P(Table, CeaCoder, testing::ValuesIn(kCoderCases),
                         [](const testing::TestParamInfo<CoderCase> &info) {
                           return std::string(info.param.name);
                         });

// ---- Buffer mode -----------------------------------------------------------

TEST(CeaBuffer, RoundTripsForEveryKeyLengthAndLength16To80) {
  std::mt19937 rng(6);
  for (int keylen = 1; keylen <= 128; ++keylen) {
    const Bytes key = Random(rng, keylen);
    // Covers each remainder from 0 to 15 after one to four whole blocks, and 80 as five whole
    // ones. With 128 key lengths that makes 8320 cases, so ASSERT ends the test at the first
    // failure.
    for (size_t len = 16; len <= 80; ++len) {
      SCOPED_TRACE("key " + std::to_string(keylen) + " length " +
                   std::to_string(len));
      const Bytes in = Random(rng, len);
      const Bytes enc = Encrypt(in, key);
      ASSERT_EQ(Decrypt(enc, key), in);
      Bytes in_place = in;
      ASSERT_EQ(CEA_encrypt(in_place.data(), in_place.data(), len, key.data(),
                            keylen),
                0);
      ASSERT_EQ(in_place, enc);
      ASSERT_EQ(CEA_decrypt(in_place.data(), in_place.data(), len, key.data(),
                            keylen),
                0);
      ASSERT_EQ(in_place, in);
    }
  }
}

TEST(CeaBuffer, ShorterThanOneBlockIsRefusedUntouched) {
  const Bytes in(15, 0x11);
  for (size_t len = 0; len < 16; ++len) {
    SCOPED_TRACE(len);
    for (auto op : {CEA_encrypt, CEA_decrypt}) {
      Bytes out(16, 0x77);
      // The key is not looked at: even a refused key gives the length code.
      EXPECT_EQ(op(in.data(), out.data(), len, nullptr, 0), CEA_ERR_SHORT);
      EXPECT_EQ(out, Bytes(16, 0x77));
    }
  }
}

// The buffer functions hand on the schedule's own code, whereas CEACoder turns it into
// CEA_ERR_SCHEDULE.
TEST(CeaBuffer, RefusedKeyReturnsScheduleResultUntouched) {
  const Bytes in(40, 0x22), key(130, 0x01);
  for (auto op : {CEA_encrypt, CEA_decrypt}) {
    for (const int keylen : {0, 129}) {
      SCOPED_TRACE(keylen);
      Bytes out(40, 0x77);
      EXPECT_EQ(op(in.data(), out.data(), in.size(), key.data(), keylen),
                CEA_ERR_KEY_LENGTH);
      EXPECT_EQ(out, Bytes(40, 0x77));
    }
  }
}

TEST(CeaBuffer, WritesNothingBeyondLength) {
  std::mt19937 rng(7);
  const Bytes key = Random(rng, 11);
  for (size_t len : {16u, 23u, 48u, 63u}) {
    SCOPED_TRACE(len);
    Bytes in = Random(rng, len);
    for (auto op : {CEA_encrypt, CEA_decrypt}) {
      // Eight guard bytes follow the output. For 23 bytes the stolen block is written at offset 7
      // and ends exactly at 23, so an offset too large by one would show here.
      Bytes out(len + 8, 0x99);
      ASSERT_EQ(op(in.data(), out.data(), len, key.data(), Len(key)), 0);
      EXPECT_EQ(Bytes(out.begin() + len, out.end()), Bytes(8, 0x99));
    }
  }
}

// Holds one key and its schedule, so that the tests can build the expected buffer output from
// single block encryptions instead of trusting the buffer code.
class CeaBufferLayout : public testing::Test {
 protected:
  void SetUp() override {
    std::mt19937 rng(8);
    key_ = Random(rng, 21);
    ASSERT_EQ(CEAInitStatus(&status_, key_.data(), Len(key_)), 0);
  }
  Bytes Block(const unsigned char *in) const {
    Bytes out(16);
    CEAEncrypt(in, out.data(), &status_);
    return out;
  }
  Bytes key_;
  CEAStatus status_;
};

TEST_F(CeaBufferLayout, OneBlockIsTheBlockCipher) {
  std::mt19937 rng(9);
  const Bytes in = Random(rng, 16);
  EXPECT_EQ(Encrypt(in, key_), Block(in.data()));
}

TEST_F(CeaBufferLayout, SeventeenBytesStealFromTheFirstBlock) {
  std::mt19937 rng(10);
  const Bytes in = Random(rng, 17);
  const Bytes out = Encrypt(in, key_);
  const Bytes c0 = Block(in.data());
  // With n = 1 and r = 1 the work block is the trailing byte followed by bytes 1 to 15 of the
  // first block's ciphertext. The output keeps c0[0] and then takes the 16 bytes of the encrypted
  // work block.
  Bytes w = {in[16]};
  w.insert(w.end(), c0.begin() + 1, c0.end());
  Bytes expect = {c0[0]};
  const Bytes stolen = Block(w.data());
  expect.insert(expect.end(), stolen.begin(), stolen.end());
  EXPECT_EQ(out, expect);
}

TEST_F(CeaBufferLayout, EqualBlocksGiveEqualCiphertextBlocks) {
  std::mt19937 rng(11);
  Bytes in = Random(rng, 16);
  in.insert(in.end(), in.begin(), in.end());
  const Bytes out = Encrypt(in, key_);
  EXPECT_EQ(Prefix(out, 16), Bytes(out.begin() + 16, out.end()));
  EXPECT_EQ(Prefix(out, 16), Block(in.data()));
}

// The last byte enters only the work block. For 37 bytes (n = 2, r = 5) the first 21 output bytes
// are block 0 and the first 5 bytes of block 1's ciphertext, all fixed before the trailing bytes
// are read.
TEST_F(CeaBufferLayout, TrailingByteChangesOnlyTheLastSixteen) {
  std::mt19937 rng(12);
  for (size_t len : {17u, 37u, 63u}) {
    SCOPED_TRACE(len);
    const Bytes in = Random(rng, len);
    Bytes changed = in;
    changed[len - 1] ^= 0x01;
    const Bytes a = Encrypt(in, key_), b = Encrypt(changed, key_);
    EXPECT_EQ(Prefix(a, len - 16), Prefix(b, len - 16));
    EXPECT_NE(Bytes(a.end() - 16, a.end()), Bytes(b.end() - 16, b.end()));
  }
}

}  // namespace
