#include <gtest/gtest.h>

#include <sys/resource.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "codepage.h"
#include "journal.h"
#include "scripted_operator.h"
#include "temp_dir.h"

namespace tillora {
namespace {

std::string ReadAll(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

class JournalTest : public ::testing::Test {
 protected:
  void SetUp() override { At(2024, 3, 5, 14, 7); }
  void At(int y, int mo, int d, int h, int mi) { FNow = QDateTime(QDate(y, mo, d), QTime(h, mi, 59)); }
  QDateTime FNow;
  TScopedJournalClock FClock{[this] { return FNow; }};
  test::TTempCurrentDir FDir;
  test::TScriptedOperator FOperator;
};

TEST_F(JournalTest, ErrorLogLinesEndWithOneNul) {
  WriteLogFile("first");
  EXPECT_EQ(ReadAll("errors.log"), std::string(" 05/03 | 14:07 | first\r\n\0", 25));
  At(2024, 12, 31, 9, 5);
  WriteErrorLog(Ru("второй"));
  EXPECT_EQ(ReadAll("errors.log"),
            std::string(" 05/03 | 14:07 | first\r\n 31/12 | 09:05 | ", 41) + Ru("второй") + std::string("\r\n\0", 3));
}

TEST_F(JournalTest, AHandEditedFileLosesItsLastByte) {
  std::ofstream("errors.log", std::ios::binary) << "edited\r\n";
  WriteLogFile("next");
  EXPECT_EQ(ReadAll("errors.log"), std::string("edited\r 05/03 | 14:07 | next\r\n\0", 31));
}

TEST_F(JournalTest, InnerLineBreaksAreIndentedToTheStamp) {
  WriteLogFile("a\r\nb");
  WriteAdvancedLogFile("In", "c\r\nd");
  EXPECT_EQ(ReadAll("errors.log"), std::string(" 05/03 | 14:07 | a\r\n") + std::string(17, ' ') + std::string("b\r\n\0", 4));
  EXPECT_EQ(ReadAll(DailyJournalPath("In", QDate(2024, 3, 5))),
            std::string("14:07 | c\r\n") + std::string(8, ' ') + std::string("d\r\n\0", 4));
}

TEST_F(JournalTest, DailyJournalsGoToTheLogsFolderCreatedWhenMissing) {
  WriteAdvancedLogFile("Out", "one");
  At(2024, 3, 6, 0, 0);
  WriteAdvancedLogFile("Out", "two");
  EXPECT_EQ(ReadAll(DailyJournalPath("Out", QDate(2024, 3, 5))), std::string("14:07 | one\r\n\0", 14));
  EXPECT_EQ(ReadAll(DailyJournalPath("Out", QDate(2024, 3, 6))), std::string("00:00 | two\r\n\0", 14))
      << "just after midnight the new day's file is used";
  EXPECT_TRUE(FOperator.Calls.empty());
}

TEST_F(JournalTest, TheDateIsAValidFileName) {
  std::string path = DailyJournalPath("In", QDate(2024, 3, 5));
  ASSERT_TRUE(path.starts_with("Logs/In"));
  EXPECT_EQ(path.substr(5).find_first_of("/\\:"), std::string::npos) << path;
  EXPECT_TRUE(path.ends_with(".log"));
}

TEST_F(JournalTest, AFailedWriteIsReportedAndDoesNotThrow) {
  std::ofstream("Logs") << "a file where the folder should be";
  EXPECT_NO_THROW(WriteAdvancedLogFile("In", "lost"));
  ASSERT_EQ(FOperator.Of("svr").size(), 1u);
  EXPECT_TRUE(FOperator.Of("svr")[0].starts_with("Journal write failed: Logs/In")) << FOperator.Calls[0];
  EXPECT_NE(ReadAll("errors.log").find("Journal write failed: Logs/In"), std::string::npos);

  CloseJournals();  // an open file would still take lines after the rename
  std::filesystem::rename("errors.log", "errors.log.bak");
  std::filesystem::create_directory("errors.log");  // errors.log is now a folder
  EXPECT_NO_THROW(WriteLogFile("lost too"));
  EXPECT_EQ(FOperator.Of("svr").size(), 2u);
}

TEST_F(JournalTest, ControlBytesFromPointsAreWrittenAsBlanks) {
  WriteAdvancedLogFile("In", std::string("a\0b\x1b[2Jc\x07\x0b\x0c\x1f\x7f\xff", 14));
  WriteAdvancedLogFile("In", "next\r\nline");
  EXPECT_EQ(ReadAll(DailyJournalPath("In", QDate(2024, 3, 5))),
            std::string("14:07 | a b [2Jc    \x7f\xff\r\n14:07 | next\r\n", 38) + std::string(8, ' ') +
                std::string("line\r\n\0", 7))
      << "one NUL at the very end, none inside; line breaks stay continuation lines";
}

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
  // Each failure is reported; the note cannot go to a full errors.log either, which says so too.
  std::vector<std::string> svr = FOperator.Of("svr");
  ASSERT_EQ(svr.size(), 4u);
  EXPECT_TRUE(svr[0].starts_with("Journal write failed: " + path)) << svr[0];
  EXPECT_TRUE(svr[1].starts_with("Journal write failed: errors.log")) << svr[1];
  WriteAdvancedLogFile("Out", "room again");
  EXPECT_EQ(ReadAll(path), std::string("14:07 | first\r\n14:07 | room again\r\n\0", 36))
      << "the file is opened again after the error, and the lines go on whole";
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
