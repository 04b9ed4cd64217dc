// The frame every operation shares, seen through Base64 and Triple-DES: rv
// and the calling thread's error queue across calls.
#include <gtest/gtest.h>
#include <openssl/err.h>

#include <functional>
#include <string>
#include <vector>

#include "morvane_api.h"

namespace {

constexpr int kSentinel = 0x5EED;

const unsigned char kData[] = "sixteen bytes!!!";
const unsigned char kKey[] = "0123456789abcdefghijklmn";
const unsigned char kWrongKey[] = "nmlkjihgfedcba9876543210";

int EncodeFoo() {
  unsigned char out[8];
  int len = 0;
  return base64enc(reinterpret_cast<const unsigned char *>("foo"), 3, out,
                   &len);
}

struct Call {
  const char *name;
  std::function<int()> run;
};

// Every operation's argument failure leaves rv as the previous call left it.
TEST(Frame, ArgumentFailureNeverResetsRv) {
  unsigned char out[64];
  int len = 0;
  const std::vector<Call> calls = {
      {"base64enc", [&] { return base64enc(nullptr, 3, out, &len); }},
      {"base64dec", [&] { return base64dec("Zm9v", 0, out, &len); }},
      {"desEncrypt", [&] { return desEncrypt(kData, 16, kKey, 0, out, &len); }},
      {"desDecrypt",
       [&] { return desDecrypt(kData, 16, nullptr, 24, out, &len); }},
      {"genDESKey", [&] { return genDESKey(0, "1", out, &len); }},
  };
  for (const Call &c : calls) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(0, EncodeFoo());
    ASSERT_EQ(4, rv);
    EXPECT_EQ(MRV_ERR_ARGS, c.run());
    EXPECT_EQ(4, rv);
  }
}

TEST(Frame, TwoSuccessesInARowEachEndTornDown) {
  std::vector<unsigned char> first(24), second(24);
  int len1 = 0, len2 = 0;
  ERR_clear_error();
  ERR_raise(ERR_LIB_USER, 1);
  const unsigned long host = ERR_peek_last_error();
  // Each success removes only what it queued: the error queued before it
  // stays, alone.
  ASSERT_EQ(0, desEncrypt(kData, 16, kKey, 24, first.data(), &len1));
  EXPECT_EQ(1, rv);
  EXPECT_EQ(host, ERR_peek_error());
  EXPECT_EQ(host, ERR_peek_last_error());
  ASSERT_EQ(0, desEncrypt(kData, 16, kKey, 24, second.data(), &len2));
  EXPECT_EQ(1, rv);
  EXPECT_EQ(host, ERR_peek_error());
  EXPECT_EQ(host, ERR_peek_last_error());
  EXPECT_EQ(24, len1);
  EXPECT_EQ(first, second);
}

// A failure after the set-up keeps the thread's errors queued; the next
// success leaves them there (it removes only its own) and sets rv by its own
// steps.
TEST(Frame, SuccessAfterFailureKeepsEarlierErrors) {
  unsigned char out[16];
  int len = 0;
  ERR_clear_error();
  ERR_raise(ERR_LIB_USER, 2);
  const unsigned long queued = ERR_peek_last_error();
  EXPECT_EQ(MRV_ERR_BASE64_DECODE, base64dec("Zm9", 3, out, &len));
  EXPECT_EQ(-1, rv);
  EXPECT_EQ(queued, ERR_peek_last_error());
  EXPECT_EQ(MRV_ERR_ARGS, base64enc(nullptr, 1, out, &len));
  EXPECT_EQ(queued, ERR_peek_last_error());
  ASSERT_EQ(0, base64dec("Zm9v", 4, out, &len));
  EXPECT_EQ(3, rv);
  EXPECT_EQ(queued, ERR_peek_last_error());
}

// The captured value is the newest queue entry, low 32 bits, left in rv.
TEST(Frame, CapturedErrorValueReachesRv) {
  unsigned char cipher[32], plain[32];
  int len = 0;
  ERR_clear_error();
  ASSERT_EQ(0, desEncrypt(kData, 16, kKey, 24, cipher, &len));
  ERR_raise(ERR_LIB_USER, 3);  // older than what the failing step queues
  rv = kSentinel;
  ASSERT_EQ(0, desDecrypt(cipher, len, kWrongKey, 24, plain, &len));
  ASSERT_NE(1, rv);
  EXPECT_NE(ERR_LIB_USER, ERR_GET_LIB(static_cast<unsigned>(rv)));
  const char *reason = ERR_reason_error_string(static_cast<unsigned>(rv));
  ASSERT_NE(nullptr, reason);
  EXPECT_EQ(std::string("bad decrypt"), reason);
  // Torn down as on success: its own errors are gone, the older one stays.
  EXPECT_EQ(ERR_PACK(ERR_LIB_USER, 0, 3), ERR_peek_last_error());
  EXPECT_EQ(ERR_PACK(ERR_LIB_USER, 0, 3), ERR_peek_error());
}

}  // namespace
