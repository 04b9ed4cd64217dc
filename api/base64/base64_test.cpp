// base64enc / base64dec: OpenSSL's whole-block codec, padding arithmetic and
// the result codes around it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "morvane_api.h"

namespace {

// Drives the exported encoder and decoder with tables of inputs and compares result code, output
// bytes, reported length and the global rv. Buffers are filled with a guard byte before a call,
// and where a call may be refused, length and rv are preset to a sentinel, so a stray write shows
// up as a changed value. Successful cases expect rv to equal the reported length. Failing ones
// expect the decoder's own value, or the sentinel if the arguments were refused before any codec
// step. The round trip feeds the encoder's text back to the decoder.
constexpr int kSentinel = 0x5EED;
// Not an ASCII character, so it cannot pass for encoded text or a terminating NUL.
constexpr unsigned char kGuard = 0xA5;

// gtest accepts only letters, digits and underscores in a parameter's name, so "enc length 0"
// becomes "enc_length_0". Names that differ only in punctuation would collide, and gtest requires
// them to be unique within a suite.
template <typename Case>
std::string CaseName(const ::testing::TestParamInfo<Case> &info) {
  std::string name;
  for (const char *p = info.param.name; *p; ++p) {
    // The cast matters because isalnum is undefined for a negative char.
    name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  }
  return name;
}

std::string Encode(const std::vector<unsigned char> &data) {
  // Large enough for every length: 4 bytes get 4 * 2 + 8 = 16, and their text takes 8.
  std::vector<unsigned char> out(4 * (data.size() / 3 + 1) + 8, kGuard);
  int len = -1;
  // EXPECT rather than ASSERT, which cannot be used in a function that returns a value. If the
  // call fails with len still -1, the result is an empty string.
  EXPECT_EQ(0, base64enc(data.data(), static_cast<int>(data.size()), out.data(),
                         &len));
  return std::string(out.begin(), out.begin() + (len < 0 ? 0 : len));
}

// The data is a std::string so that a case can hold zero bytes, given with an explicit length.
struct EncodeCase {
  std::string data;
  std::string text;
};

class Base64Encode : public ::testing::TestWithParam<EncodeCase> {};

TEST_P(Base64Encode, TextAndLengthWithNothingPastIt) {
  const EncodeCase &c = GetParam();
  SCOPED_TRACE(c.text);
  std::vector<unsigned char> out(c.text.size() + 16, kGuard);
  int len = -1;
  ASSERT_EQ(0, base64enc(reinterpret_cast<const unsigned char *>(c.data.data()),
                         static_cast<int>(c.data.size()), out.data(), &len));
  ASSERT_EQ(static_cast<int>(c.text.size()), len);
  EXPECT_EQ(c.text, std::string(out.begin(), out.begin() + len));
  // OpenSSL's block encoder ends its text with a NUL. This loop fails if that byte is copied to
  // the caller along with the text.
  for (size_t i = c.text.size(); i < out.size(); ++i) {
    ASSERT_EQ(kGuard, out[i]) << "byte " << i << " written";
  }
  EXPECT_EQ(len, rv);
}

INSTANTIATE_TEST_SUITE_P(Padding, Base64Encode,
                         ::testing::ValuesIn(std::vector<EncodeCase>{
                             {"f", "Zg=="},
                             {"fo", "Zm8="},
                             {"foo", "Zm9v"},
                             {"foob", "Zm9vYg=="},
                             {"fooba", "Zm9vYmE="},
                             {"foobar", "Zm9vYmFy"},
                             {std::string("\0", 1), "AA=="},
                             {std::string("\xfb\xff\xfe", 3), "+//+"},
                         }));

class Base64RoundTrip : public ::testing::TestWithParam<int> {};

TEST_P(Base64RoundTrip, GivesBackEveryByteZerosIncluded) {
  const int n = GetParam();
  std::vector<unsigned char> data(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    // Zeros at every third position, the first included. With n = 4 the last byte is zero too, so
    // real zeros must survive next to those the decoder produces for padding.
    data[i] = static_cast<unsigned char>(i % 3 == 0 ? 0 : i * 37);
  }
  const std::string text = Encode(data);
  // Four characters per started group of three bytes: n = 4 gives 4 * (6 / 3) = 8.
  ASSERT_EQ(static_cast<size_t>(4 * ((n + 2) / 3)), text.size());
  std::vector<unsigned char> out(text.size() + 8, kGuard);
  int len = -1;
  ASSERT_EQ(0, base64dec(text.data(), static_cast<int>(text.size()), out.data(),
                         &len));
  ASSERT_EQ(n, len);
  EXPECT_EQ(data, std::vector<unsigned char>(out.begin(), out.begin() + n));
  // For n = 4 the decoder yields 6 bytes, and the 2 that stand for padding must not reach the
  // caller.
  EXPECT_EQ(kGuard, out[n]);
  EXPECT_EQ(n, rv);
}

// Around 48 bytes, 47 ends in one "=", 48 in none and 49 in two.
INSTANTIATE_TEST_SUITE_P(Sizes, Base64RoundTrip,
                         ::testing::Values(1, 2, 3, 4, 5, 6, 47, 48, 49, 1000,
                                           3070, 10000));

struct DecodeCase {
  const char *name;
  std::string text;
  int result;
  std::string bytes;  // expected output when result is 0
  // -1 when the decoder refuses the text, otherwise its count less the padding.
  int rv_after;       // rv after the call
};

class Base64Decode : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(Base64Decode, ResultOutputAndRv) {
  const DecodeCase &c = GetParam();
  SCOPED_TRACE(c.name);
  std::vector<unsigned char> out(c.text.size() + 8, kGuard);
  int len = kSentinel;
  rv = kSentinel;
  ASSERT_EQ(c.result, base64dec(c.text.data(), static_cast<int>(c.text.size()),
                                out.data(), &len));
  EXPECT_EQ(c.rv_after, rv);
  // A refused text must leave both the length and the output as they were.
  if (c.result != 0) {
    EXPECT_EQ(kSentinel, len);
    EXPECT_EQ(kGuard, out[0]);
    return;
  }
  ASSERT_EQ(static_cast<int>(c.bytes.size()), len);
  EXPECT_EQ(c.bytes, std::string(out.begin(), out.begin() + len));
  // For "Q===" the length is 0, so this checks that not even the first byte was written.
  EXPECT_EQ(kGuard, out[len]);
}

// The decoder reads "=" as zero bits, so "Zm=v" decodes to 0x66 0x60 0x2F, and the one "=" counted
// drops the last byte.
INSTANTIATE_TEST_SUITE_P(
    Texts, Base64Decode,
    ::testing::ValuesIn(std::vector<DecodeCase>{
        {"three characters", "Zm9", MRV_ERR_BASE64_DECODE, "", -1},
        {"five characters", "Zm9vY", MRV_ERR_BASE64_DECODE, "", -1},
        {"character outside the alphabet", "Zm9*", MRV_ERR_BASE64_DECODE, "",
         -1},
        {"url-safe alphabet", "-_-_", MRV_ERR_BASE64_DECODE, "", -1},
        {"last three are padding", "Q===", 0, "", 0},
        {"two padding", "Zg==", 0, "f", 1},
        {"one padding", "Zm8=", 0, "fo", 2},
        {"no padding", "Zm9v", 0, "foo", 3},
        // An "=" inside the last four is subtracted like padding.
        {"inner equals sign", "Zm=v", 0, "f\x60", 2},
        // The decoder skips the trailing line ends; only one "=" is among
        // the last four characters, so one zero byte of padding stays.
        {"padding before line ends", "QQ==\r\n\r", 0, std::string("A\0", 2), 2},
        {"leading white space", "  Zm9v", 0, "foo", 3},
    }),
    CaseName<DecodeCase>);

// Four "=" count more padding than the decoder's three bytes: refused as
// invalid text, nothing copied, rv left at the decoder's count.
TEST(Regression, Base64OnlyPaddingRefusedWithoutNegativeCopy) {
  // The second text shows that leading blanks, which the decoder skips, do not change the count:
  // its last four characters are still all "=".
  for (const std::string text : {"====", "  ===="}) {
    SCOPED_TRACE(text);
    std::vector<unsigned char> out(16, kGuard);
    int len = kSentinel;
    EXPECT_EQ(MRV_ERR_BASE64_DECODE,
              base64dec(text.data(), static_cast<int>(text.size()), out.data(),
                        &len));
    EXPECT_EQ(3, rv);
    EXPECT_EQ(kSentinel, len);
    EXPECT_EQ(std::vector<unsigned char>(16, kGuard), out);
  }
}

// Argument failures: -1, nothing written, rv as the previous call left it.
struct ArgCase {
  const char *name;
  bool encode;
  bool null_input;
  int len;
  bool null_out;
  bool null_outlen;
};

class Base64Args : public ::testing::TestWithParam<ArgCase> {};

TEST_P(Base64Args, RefusedWithRvUnchanged) {
  const ArgCase &c = GetParam();
  SCOPED_TRACE(c.name);
  // Valid input for both calls at length 4, so the argument under test is the only reason to
  // refuse.
  const char text[] = "Zm9v";
  unsigned char out[16];
  std::fill(std::begin(out), std::end(out), kGuard);
  int len = kSentinel;
  rv = kSentinel;
  const int r =
      c.encode ? base64enc(c.null_input
                               ? nullptr
                               : reinterpret_cast<const unsigned char *>(text),
                           c.len, c.null_out ? nullptr : out,
                           c.null_outlen ? nullptr : &len)
               : base64dec(c.null_input ? nullptr : text, c.len,
                           c.null_out ? nullptr : out,
                           c.null_outlen ? nullptr : &len);
  EXPECT_EQ(MRV_ERR_ARGS, r);
  // The encoder runs its frame's Setup before checking arguments and the decoder after, yet rv
  // must stay unchanged in both.
  EXPECT_EQ(kSentinel, rv);
  EXPECT_EQ(kSentinel, len);
  EXPECT_EQ(kGuard, out[0]);
}

// Each row breaks exactly one argument. The decoder's negative length is -4, a multiple of four,
// so its sign alone is at fault.
INSTANTIATE_TEST_SUITE_P(
    Checks, Base64Args,
    ::testing::ValuesIn(std::vector<ArgCase>{
        {"enc null input", true, true, 4, false, false},
        {"enc length 0", true, false, 0, false, false},
        {"enc negative length", true, false, -3, false, false},
        {"enc null output", true, false, 4, true, false},
        {"enc null length pointer", true, false, 4, false, true},
        {"dec null input", false, true, 4, false, false},
        {"dec length 0", false, false, 0, false, false},
        {"dec negative length", false, false, -4, false, false},
        {"dec null output", false, false, 4, true, false},
        {"dec null length pointer", false, false, 4, false, true},
    }),
    CaseName<ArgCase>);

}  // namespace
