// The MRV_ helpers over libc, the diagnostic log and its hex dump.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "morvane_api.h"
#include "testing/bytes.h"
#include "testing/temp_dir.h"

namespace {

TEST(MrvHelpers, LengthZeroTouchesNothing) {
  unsigned char dst[4] = {1, 2, 3, 4};
  const unsigned char src[4] = {9, 9, 9, 9};
  MRV_memset(nullptr, 0x55, 0);
  MRV_memcpy(nullptr, nullptr, 0);
  MRV_memmove(nullptr, nullptr, 0);
  EXPECT_EQ(MRV_memcmp(nullptr, nullptr, 0), 0);
  MRV_memset(dst, 0x55, 0);
  MRV_memcpy(dst, src, 0);
  MRV_memmove(dst, src, 0);
  EXPECT_EQ(MRV_memcmp(dst, src, 0), 0);
  EXPECT_EQ(std::vector<unsigned char>(dst, dst + 4),
            (std::vector<unsigned char>{1, 2, 3, 4}));
}

TEST(MrvHelpers, CopyFillMoveCompare) {
  unsigned char buf[8] = {0, 1, 2, 3, 4, 5, 6, 7};
  MRV_memmove(buf + 2, buf, 5);  // overlapping
  EXPECT_EQ(std::vector<unsigned char>(buf, buf + 8),
            (std::vector<unsigned char>{0, 1, 0, 1, 2, 3, 4, 7}));
  MRV_memset(buf, 0x1AB, 3);  // the value's low byte
  EXPECT_EQ(buf[0], 0xAB);
  EXPECT_EQ(buf[2], 0xAB);
  EXPECT_EQ(buf[3], 1);
  unsigned char copy[8];
  MRV_memcpy(copy, buf, 8);
  EXPECT_EQ(MRV_memcmp(copy, buf, 8), 0);
  copy[7] = 0;
  EXPECT_LT(MRV_memcmp(copy, buf, 8), 0);

  char text[16];
  EXPECT_EQ(MRV_strcpy(text, "morvane"), text);
  EXPECT_EQ(MRV_strlen(text), 7u);
  EXPECT_EQ(MRV_strcmp(text, "morvane"), 0);
  EXPECT_LT(MRV_strcmp("a", "b"), 0);

  time_t stored = 0;
  const time_t now = MRV_time(&stored);
  EXPECT_EQ(stored, now);
  EXPECT_GE(MRV_time(nullptr), now);
}

// MRV_malloc gives one byte more than asked for, all zero.
class MrvMalloc : public testing::TestWithParam<unsigned> {};

TEST_P(MrvMalloc, ZeroFilledWithOneExtraByte) {
  const unsigned len = GetParam();
  auto *p = static_cast<unsigned char *>(MRV_malloc(len));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(std::vector<unsigned char>(p, p + len + 1),
            std::vector<unsigned char>(len + 1, 0));
  MRV_free(p);
}

INSTANTIATE_TEST_SUITE_P(Lengths, MrvMalloc, testing::Values(0u, 1u, 10u));

TEST(MrvHelpers, ReallocAndFree) {
  auto *fresh = static_cast<unsigned char *>(MRV_realloc(nullptr, 5));
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(std::vector<unsigned char>(fresh, fresh + 6),
            std::vector<unsigned char>(6, 0));
  fresh[0] = 0x42;
  auto *grown = static_cast<unsigned char *>(MRV_realloc(fresh, 64));
  ASSERT_NE(grown, nullptr);
  EXPECT_EQ(grown[0], 0x42);
  auto *one = static_cast<unsigned char *>(MRV_realloc(grown, 0));
  ASSERT_NE(one, nullptr);
  EXPECT_EQ(one[0], 0x42);  // a one-byte block keeps its first byte
  MRV_free(one);
  MRV_free(nullptr);
}

TEST(Regression, MallocLengthWrapReturnsNull) {
  EXPECT_EQ(MRV_malloc(0xFFFFFFFFu), nullptr);
  EXPECT_EQ(MRV_realloc(nullptr, 0xFFFFFFFFu), nullptr);
}

// Log tests run in a fresh directory and put both log settings back.
class MrvLog : public testing::Test {
 protected:
  void SetUp() override {
    saved_mode_ = __morvaneFileLogopen__;
    saved_name_ = __pMorvaneFileLogName__;
    temp_ = std::make_unique<mrv::test::TempDir>("mrv_log");
    dir_ = temp_->path();
    path_ = temp_->Path("MRV_logfile");
  }
  void TearDown() override {
    __morvaneFileLogopen__ = saved_mode_;
    __pMorvaneFileLogName__ = saved_name_;
    temp_.reset();
  }

  void UseFile() {
    __morvaneFileLogopen__ = 1;
    __pMorvaneFileLogName__ = path_.c_str();
  }

  std::string ReadLog() const {
    std::ifstream in(path_, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }

  std::unique_ptr<mrv::test::TempDir> temp_;
  std::string dir_, path_;

 private:
  int saved_mode_ = 0;
  const char *saved_name_ = nullptr;
};

TEST_F(MrvLog, DefaultsAtLoad) {
  // The fixture saved the values the library was loaded with.
  EXPECT_EQ(__morvaneFileLogopen__, 0);
  EXPECT_STREQ(__pMorvaneFileLogName__, "MRV_logfile");
}

TEST_F(MrvLog, FileModeAppendsToExistingContent) {
  {
    std::ofstream old(path_, std::ios::binary);
    old << "old line\n";
  }
  UseFile();
  MRV_log("%s=%d;", "first", 1);
  MRV_log("second\n");
  EXPECT_EQ(ReadLog(), "old line\nfirst=1;second\n");
}

TEST_F(MrvLog, FileModeCreatesMissingFile) {
  UseFile();
  MRV_log("%u bytes", 3u);
  EXPECT_EQ(ReadLog(), "3 bytes");
}

// A symbolic link at the log's name is not followed: the message is dropped
// and the link's target keeps its content.
TEST_F(MrvLog, RegressionLogDoesNotFollowSymlink) {
  const std::string target = temp_->Write("target", mrv::test::ToBytes("t"));
  ASSERT_EQ(symlink(target.c_str(), path_.c_str()), 0);
  UseFile();
  MRV_log("key %s", "00112233");
  EXPECT_EQ(mrv::test::ToString(temp_->Read("target")), "t");
}

// A log file the library creates is readable and writable by its owner only,
// and an existing file keeps its mode.
TEST_F(MrvLog, RegressionLogFileCreatedOwnerOnly) {
  const mode_t saved = umask(0);
  UseFile();
  MRV_log("first");
  umask(saved);
  struct stat st = {};
  ASSERT_EQ(stat(path_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(chmod(path_.c_str(), 0640), 0);
  MRV_log(" second");
  ASSERT_EQ(stat(path_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(ReadLog(), "first second");
}

TEST_F(MrvLog, UnopenableFileDropsMessage) {
  const std::string missing = dir_ + "/no/such/dir/log";
  __morvaneFileLogopen__ = 1;
  __pMorvaneFileLogName__ = missing.c_str();
  testing::internal::CaptureStdout();
  MRV_log("lost %d", 1);
  std::fflush(stdout);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_NE(access(missing.c_str(), F_OK), 0);
}

// Any mode other than exactly 1 writes to standard output.
class MrvLogStdout : public MrvLog, public testing::WithParamInterface<int> {};

TEST_P(MrvLogStdout, WritesToStandardOutput) {
  __morvaneFileLogopen__ = GetParam();
  __pMorvaneFileLogName__ = path_.c_str();
  testing::internal::CaptureStdout();
  MRV_log("x=%d %s", 5, "y");
  std::fflush(stdout);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "x=5 y");
  EXPECT_NE(access(path_.c_str(), F_OK), 0);
}

INSTANTIATE_TEST_SUITE_P(Modes, MrvLogStdout, testing::Values(0, 2, -1));

struct DumpCase {
  const char *name;
  const char *title;  // may be null
  unsigned len;       // bytes 0x00, 0x01, ... unless three_bytes
  bool three_bytes;   // the bytes 01 02 ff
  const char *expect;
};

const DumpCase kDumpCases[] = {
    {"ThreeBytes", "data", 3, true,
     "data (3 bytes):\n"
     " 01 02 ff                                             \n"},
    {"OneFullLine", "sixteen", 16, false,
     "sixteen (16 bytes):\n"
     " 00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f      \n"},
    {"SecondLineFilled", nullptr, 17, false,
     " 00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f      \n"
     " 10                                                   \n"},
    {"TitleOnly", "empty", 0, false, "empty (0 bytes):\n"},
    {"Nothing", nullptr, 0, false, ""},
};

class MrvPrintBuf : public MrvLog,
                    public testing::WithParamInterface<DumpCase> {};

TEST_P(MrvPrintBuf, WritesExactDump) {
  const DumpCase &c = GetParam();
  std::vector<unsigned char> bytes(c.len);
  for (unsigned i = 0; i < c.len; ++i) bytes[i] = static_cast<unsigned char>(i);
  if (c.three_bytes) bytes = {0x01, 0x02, 0xFF};
  UseFile();
  MRV_PrintBuf(c.title, bytes.data(), c.len);
  const std::string log = ReadLog();
  EXPECT_EQ(log, c.expect);

  // Every dump line is 54 characters wide before its line end.
  std::istringstream lines(log);
  std::string line;
  if (c.title != nullptr) std::getline(lines, line);
  while (std::getline(lines, line)) {
    SCOPED_TRACE(line);
    EXPECT_EQ(line.size(), 54u);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, MrvPrintBuf, testing::ValuesIn(kDumpCases),
                         [](const testing::TestParamInfo<DumpCase> &info) {
                           return std::string(info.param.name);
                         });

}  // namespace
