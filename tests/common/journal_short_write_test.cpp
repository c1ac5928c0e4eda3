// Short writes, made by the POSIX limit on a process's file size (RLIMIT_FSIZE).
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <string>
#include <vector>

#include "tests/common/journal_fixture.h"

namespace tillora {
namespace {

using test::ReadAll;
using JournalTest = test::TJournalFixture;

// The process may grow no file beyond `bytes` while it lives: writes past it come back short.
class TFileSizeLimit {
 public:
  explicit TFileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &FOld);
    rlimit limit = FOld;
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~TFileSizeLimit() { ::setrlimit(RLIMIT_FSIZE, &FOld); }

 private:
  rlimit FOld{};
};

TEST_F(JournalTest, AShortWriteIsUndoneSoThatNoLineIsCutOrGlued) {
  const std::string path = DailyJournalPath("Out", QDate(2024, 3, 5));
  WriteAdvancedLogFile("Out", "first");  // 16 bytes with its NUL
  {
    TFileSizeLimit full(30);  // room for only part of the next line
    WriteAdvancedLogFile("Out", "a line too long for the space that is left");
    EXPECT_EQ(ReadAll(path), std::string("14:07 | first\r\n\0", 16)) << "cut back, its NUL restored";
    WriteAdvancedLogFile("Out", "lost as well");
    EXPECT_EQ(ReadAll(path), std::string("14:07 | first\r\n\0", 16));
  }
  // The failure is reported once, not with each line; the note cannot go to a full errors.log
  // either, which says so too.
  std::vector<std::string> svr = FOperator.Of("svr");
  ASSERT_EQ(svr.size(), 2u);
  EXPECT_TRUE(svr[0].starts_with("Journal write failed: " + path)) << svr[0];
  EXPECT_TRUE(svr[1].starts_with("Journal write failed: errors.log")) << svr[1];
  WriteAdvancedLogFile("Out", "room again");
  EXPECT_EQ(ReadAll(path), std::string("14:07 | first\r\n14:07 | room again\r\n\0", 36))
      << "the file is opened again after the error, and the lines go on whole";
  {
    TFileSizeLimit full(40);
    WriteAdvancedLogFile("Out", "full once more");
  }
  EXPECT_EQ(FOperator.Of("svr").size(), 3u) << "a journal that was written again is reported when it fails anew";
}

TEST_F(JournalTest, AShortWriteToANewFileLeavesItEmpty) {
  {
    TFileSizeLimit full(10);
    WriteLogFile("a line longer than ten bytes");
  }
  EXPECT_EQ(ReadAll("errors.log"), "");
  EXPECT_EQ(FOperator.Of("svr").size(), 1u);
}

}  // namespace
}  // namespace tillora
