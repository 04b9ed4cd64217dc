// The MRV_ helpers over libc, the diagnostic log and its hex dump.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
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
  ASSERT_EQ(chmod(path_.c_str(), 0600), 0);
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
// and an existing file keeps its mode (one that group may read receives
// nothing more).
TEST_F(MrvLog, RegressionLogFileCreatedOwnerOnly) {
  const mode_t saved = umask(0);
  UseFile();
  MRV_log("first");
  umask(saved);
  struct stat st = {};
  ASSERT_EQ(stat(path_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(chmod(path_.c_str(), 0640), 0);
  testing::internal::CaptureStderr();
  MRV_log(" second");
  testing::internal::GetCapturedStderr();
  ASSERT_EQ(stat(path_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(ReadLog(), "first");
}

// How often standard error names the log file as refused.
int RefusalNotices(const std::string &err, const std::string &path) {
  const std::string notice = "morvane: MRV_log: " + path + ": ";
  int n = 0;
  for (size_t at = err.find(notice); at != std::string::npos;
       at = err.find(notice, at + 1)) {
    ++n;
  }
  return n;
}

// Only a regular file of the effective user's, with one link and no
// permission for group or others, receives key dumps; any other file at the
// log's name receives nothing, and standard error says so once.
struct UnfitLog {
  const char *name;
  // Prepares what stands at `path` in `dir`; returns the file whose content
  // must stay empty.
  std::string (*make)(const mrv::test::TempDir &dir, const std::string &path);
};

int MakeEmpty(const std::string &path, mode_t mode) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
  if (fd < 0) return -1;
  const int r = fchmod(fd, mode);
  close(fd);
  return r;
}

const UnfitLog kUnfitLogs[] = {
    {"WorldWritable",
     [](const mrv::test::TempDir &, const std::string &path) {
       return MakeEmpty(path, 0666) == 0 ? path : "";
     }},
    {"GroupReadable",
     [](const mrv::test::TempDir &, const std::string &path) {
       return MakeEmpty(path, 0640) == 0 ? path : "";
     }},
    {"HardLink",
     [](const mrv::test::TempDir &dir, const std::string &path) {
       const std::string other = dir.Path("elsewhere");
       return MakeEmpty(other, 0600) == 0 &&
                      link(other.c_str(), path.c_str()) == 0
                  ? other
                  : "";
     }},
    {"SymbolicLink",
     [](const mrv::test::TempDir &dir, const std::string &path) {
       const std::string target = dir.Path("target");
       return MakeEmpty(target, 0600) == 0 &&
                      symlink(target.c_str(), path.c_str()) == 0
                  ? target
                  : "";
     }},
    {"Directory",
     [](const mrv::test::TempDir &, const std::string &path) {
       return mkdir(path.c_str(), 0700) == 0 ? path : "";
     }},
};

class MrvLogUnfit : public MrvLog,
                    public testing::WithParamInterface<UnfitLog> {};

TEST_P(MrvLogUnfit, RegressionLogWritesOnlyToAPrivateRegularFile) {
  const std::string kept = GetParam().make(*temp_, path_);
  ASSERT_FALSE(kept.empty()) << std::strerror(errno);
  UseFile();
  testing::internal::CaptureStderr();
  MRV_log("key %s", "00112233");
  MRV_PrintBuf("key", reinterpret_cast<const unsigned char *>("abc"), 3);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(RefusalNotices(err, path_), 1) << err;
  struct stat st = {};
  ASSERT_EQ(stat(kept.c_str(), &st), 0);
  if (S_ISREG(st.st_mode)) {
    EXPECT_EQ(st.st_size, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Files, MrvLogUnfit, testing::ValuesIn(kUnfitLogs),
                         [](const auto &info) { return info.param.name; });

// A file of another user is refused even when this process may write it (as
// root may).
TEST_F(MrvLog, RegressionLogRefusesAnotherUsersFile) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give a file away";
  ASSERT_EQ(MakeEmpty(path_, 0600), 0);
  ASSERT_EQ(chown(path_.c_str(), 65534, 65534), 0);
  UseFile();
  testing::internal::CaptureStderr();
  MRV_log("key %s", "00112233");
  EXPECT_EQ(RefusalNotices(testing::internal::GetCapturedStderr(), path_), 1);
  EXPECT_EQ(ReadLog(), "");
}

// A FIFO at the log's name, with or without a reader, neither blocks the
// caller nor receives anything. The call runs in a child that an alarm
// ends should it hang.
TEST_F(MrvLog, RegressionLogDoesNotBlockOnFifo) {
  ASSERT_EQ(mkfifo(path_.c_str(), 0600), 0);
  for (const bool reader : {false, true}) {
    SCOPED_TRACE(reader ? "with a reader" : "without a reader");
    const int rfd =
        reader ? open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC) : -1;
    ASSERT_EQ(rfd >= 0, reader);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      alarm(120);
      UseFile();
      MRV_log("key %s", "00112233");
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "the child hung or died: " << status;
    if (reader) {
      char c;
      EXPECT_LE(read(rfd, &c, 1), 0) << "the FIFO received a message";
      close(rfd);
    }
  }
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
