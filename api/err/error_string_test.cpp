// morvane_error_string and the OpenSSL version texts: every code of the
// header described, OpenSSL's reason texts as the openssl command gives
// them, rv and the error queue untouched.
#include <gtest/gtest.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/opensslv.h>

#include <climits>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "morvane_api.h"
#include "testing/bytes.h"
#include "testing/command.h"
#include "testing/temp_dir.h"

namespace {

// Keeps a macro's spelling beside its value: the header scan compares spellings, and a failure can
// name the code instead of a bare number.
struct Named {
  const char *name;
  int code;
};

// The # operator takes the argument before it is expanded, so name becomes "MRV_ERR_ARGS" and not
// its number. Wrapping this in a second macro would lose that.
#define MRV_NAMED(code) (Named{#code, code})
// Each macro belongs here exactly once: a duplicate fails the distinct-text test and upsets the
// count compared with the header.
const Named kCodes[] = {
    MRV_NAMED(MRV_OK),
    MRV_NAMED(MRV_ERR_ARGS),
    MRV_NAMED(MRV_ERR_ALLOC),
    MRV_NAMED(MRV_ERR_PUBKEY_DER),
    MRV_NAMED(MRV_ERR_PRIVKEY_DER),
    MRV_NAMED(MRV_ERR_PRIVKEY_DECODE),
    MRV_NAMED(MRV_ERR_PUBLIC_ENCRYPT),
    MRV_NAMED(MRV_ERR_PUBLIC_DECRYPT),
    MRV_NAMED(MRV_ERR_PRIVATE_ENCRYPT),
    MRV_NAMED(MRV_ERR_PRIVATE_DECRYPT),
    MRV_NAMED(MRV_ERR_SEAL),
    MRV_NAMED(MRV_ERR_UNSEAL),
    MRV_NAMED(MRV_ERR_NO_SUBJECT),
    MRV_NAMED(MRV_ERR_KEYGEN),
    MRV_NAMED(MRV_ERR_DIGEST),
    MRV_NAMED(MRV_ERR_BAD_SIGNATURE),
    MRV_NAMED(MRV_ERR_BASE64_ENCODE),
    MRV_NAMED(MRV_ERR_BASE64_DECODE),
    MRV_NAMED(MRV_ERR_NO_ERROR_VALUE),
    MRV_NAMED(MRV_ERR_AREA_TOO_SMALL),
    MRV_NAMED(MRV_ERR_SELF_TEST),
    MRV_NAMED(CEA_ERR_KEY_LENGTH),
    MRV_NAMED(CEA_ERR_SCHEDULE),
    MRV_NAMED(CEA_ERR_DIRECTION),
    MRV_NAMED(CEA_ERR_SHORT),
};
#undef MRV_NAMED

TEST(ErrorString, EveryCodeOfTheHeaderHasItsOwnText) {
  std::set<std::string> texts;
  for (const Named &c : kCodes) {
    SCOPED_TRACE(c.name);
    const std::string text = morvane_error_string(c.code);
    EXPECT_NE(text, "unknown");
    EXPECT_FALSE(text.empty());
    EXPECT_TRUE(texts.insert(text).second) << "same text as another: " << text;
  }
  EXPECT_STREQ(morvane_error_string(MRV_OK), "success");
  EXPECT_STREQ(morvane_error_string(MRV_ERR_BAD_SIGNATURE),
               "the signature does not match the data");
}

// The header's result-code macros are all in the table above: a code added
// to the header without a text fails here.
TEST(ErrorString, TheTableCoversTheHeader) {
  std::ifstream in(MRV_TEST_DATA_DIR "/morvane_api.h");
  ASSERT_TRUE(in.good());
  const std::string header((std::istreambuf_iterator<char>(in)),
                           std::istreambuf_iterator<char>());
  std::set<std::string> listed;
  for (const Named &c : kCodes) listed.insert(c.name);
  size_t defined = 0;
  // Finds only "#define" followed by one space; a definition spaced otherwise would be missed and
  // the final count would differ.
  for (size_t at = header.find("#define "); at != std::string::npos;
       at = header.find("#define ", at + 1)) {
    const size_t start = at + 8;
    const size_t end = header.find_first_of(" \n", start);
    const std::string name = header.substr(start, end - start);
    // rfind with position 0 can match only at the start, so this is a prefix test.
    const bool code = name == "MRV_OK" || name.rfind("MRV_ERR_", 0) == 0 ||
                      name.rfind("CEA_ERR_", 0) == 0;
    if (!code) continue;
    ++defined;
    EXPECT_EQ(listed.count(name), 1u) << name << " has no text";
  }
  // The loop shows that the header's codes are all listed; equal counts then rule out a listed
  // name that the header does not define.
  EXPECT_EQ(defined, sizeof kCodes / sizeof kCodes[0]);
}

TEST(ErrorString, UnassignedCodesAreUnknown) {
  // Negative values stop at the code > 0 check, and 0x06800000 at the reason check, its low 23
  // bits being zero. The last three have a reason part and reach OpenSSL's lookup, which finds no
  // text.
  for (int code : {-4, -15, -16, -17, -25, -1000, INT_MIN, 0x06800000, 5, 12345,
                   INT_MAX}) {
    SCOPED_TRACE(code);
    EXPECT_STREQ(morvane_error_string(code), "unknown");
  }
}

// Positive values are OpenSSL's: the reason part of what `openssl errstr`
// prints (error:<hex>:<library>::<reason>).
TEST(ErrorString, OpenSslValuesInOpenSslsWords) {
  mrv::test::TempDir dir;
  // Each value packs the library above bit 23 and the reason below it: 0x0680009B is library 13,
  // reason 0x9B = 155.
  for (unsigned long value :
       {0x0680009BUL, 0x0680008EUL, 0x0688010AUL, 0x03000072UL, 0x0300007FUL,
        0x06800095UL, 0x1C800066UL}) {
    // Eight digits with the leading zero, as the command prints them, so hex also serves in the
    // expected line.
    char hex[16];
    std::snprintf(hex, sizeof hex, "%08lX", value);
    SCOPED_TRACE(hex);
    ASSERT_EQ(mrv::test::RunCommandIn(dir.path(),
                                      std::string("openssl errstr ") + hex),
              0);
    std::string peer = mrv::test::ToString(dir.Read("out"));
    while (!peer.empty() && peer.back() == '\n') peer.pop_back();
    const std::string text = morvane_error_string(static_cast<int>(value));
    ASSERT_NE(text, "unknown");
    // Only the reason comes from the function under test. The command and the linked library must
    // agree on their texts for this to hold.
    EXPECT_EQ(peer, std::string("error:") + hex + ":" +
                        ERR_lib_error_string(value) + "::" + text);
  }
}

TEST(ErrorString, LeavesRvAndTheErrorQueueAlone) {
  rv = 0x5EED;
  ERR_clear_error();
  // Packs to 109052059, the value looked up below, so the lookup runs while that same error is
  // queued.
  ERR_put_error(ERR_LIB_ASN1, 0, 155, __FILE__, __LINE__);
  const unsigned long queued = ERR_peek_last_error();
  morvane_error_string(109052059);
  morvane_error_string(-19);
  morvane_error_string(12345);
  EXPECT_EQ(rv, 0x5EED);
  EXPECT_EQ(ERR_peek_last_error(), queued);
  ERR_clear_error();
}

TEST(OpenSslVersion, InUseAndBuiltAgainst) {
  // The first text comes from the library loaded at run time, the second is fixed at compile time;
  // they may differ, so each is checked against its own source.
  EXPECT_STREQ(morvane_openssl_version(), OpenSSL_version(OPENSSL_VERSION));
  EXPECT_STREQ(morvane_openssl_build_version(), OPENSSL_VERSION_TEXT);
}

}  // namespace
