/*
 * Compares journal files byte for byte with what the write calls should leave in them. The fixture
 * gives a fresh current folder and a clock that stands at 14:07 on 5 March 2024 until a test moves
 * it with At(). Its scripted operator records the failure reports, so a test can check both the
 * file and what was said about it.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "common/codepage.h"
#include "common/journal.h"
#include "tests/common/journal_fixture.h"

namespace tillora {
namespace {

using test::ReadAll;
using JournalTest = test::TJournalFixture;

TEST_F(JournalTest, ErrorLogLinesEndWithOneNul) {
  WriteLogFile("first");
  // The stamp takes 17 bytes, the text 5, the line break 2 and the NUL 1, which makes 25. The
  // length is passed because a plain literal would end before its NUL.
  EXPECT_EQ(ReadAll("errors.log"), std::string(" 05/03 | 14:07 | first\r\n\0", 25));
  At(2024, 12, 31, 9, 5);
  WriteErrorLog(Ru("второй"));
  // The second line starts where the first one's NUL was, so one NUL remains, at the end.
  EXPECT_EQ(ReadAll("errors.log"),
            std::string(" 05/03 | 14:07 | first\r\n 31/12 | 09:05 | ", 41) + Ru("второй") + std::string("\r\n\0", 3));
}

// An append overwrites the last byte, taking it for the NUL. Here that byte is the line feed, so
// the stamp follows the carriage return directly.
TEST_F(JournalTest, AHandEditedFileLosesItsLastByte) {
  std::ofstream("errors.log", std::ios::binary) << "edited\r\n";
  WriteLogFile("next");
  EXPECT_EQ(ReadAll("errors.log"), std::string("edited\r 05/03 | 14:07 | next\r\n\0", 31));
}

TEST_F(JournalTest, InnerLineBreaksAreIndentedToTheStamp) {
  WriteLogFile("a\r\nb");
  WriteAdvancedLogFile("In", "c\r\nd");
  // The indent equals the stamp's width: 17 in errors.log, which has the date, and 8 in a daily
  // journal.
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
  // Position 5 is just past "Logs/", so the rest must hold no separator or colon.
  EXPECT_EQ(path.substr(5).find_first_of("/\\:"), std::string::npos) << path;
  EXPECT_TRUE(path.ends_with(".log"));
}

TEST_F(JournalTest, AFailedWriteIsReportedAndDoesNotThrow) {
  // A plain file of that name keeps the folder from being created.
  std::ofstream("Logs") << "a file where the folder should be";
  EXPECT_NO_THROW(WriteAdvancedLogFile("In", "lost"));
  ASSERT_EQ(FOperator.Of("svr").size(), 1u);
  EXPECT_TRUE(FOperator.Of("svr")[0].starts_with("Journal write failed: Logs/In")) << FOperator.Calls[0];
  EXPECT_NE(ReadAll("errors.log").find("Journal write failed: Logs/In"), std::string::npos);

  CloseJournals();  // an open file would still take lines after the rename
  std::filesystem::rename("errors.log", "errors.log.bak");
  std::filesystem::create_directory("errors.log");  // errors.log is now a folder
  EXPECT_NO_THROW(WriteLogFile("lost too"));
  // One more report, not two: the failed errors.log brings no second one about itself.
  EXPECT_EQ(FOperator.Of("svr").size(), 2u);
}

TEST_F(JournalTest, ControlBytesFromPointsAreWrittenAsBlanks) {
  // Bytes below 0x20 turn into one blank apiece, while 0x7F and 0xFF stay. The length 14 carries
  // the text past its inner NUL.
  WriteAdvancedLogFile("In", std::string("a\0b\x1b[2Jc\x07\x0b\x0c\x1f\x7f\xff", 14));
  WriteAdvancedLogFile("In", "next\r\nline");
  EXPECT_EQ(ReadAll(DailyJournalPath("In", QDate(2024, 3, 5))),
            std::string("14:07 | a b [2Jc    \x7f\xff\r\n14:07 | next\r\n", 38) + std::string(8, ' ') +
                std::string("line\r\n\0", 7))
      << "one NUL at the very end, none inside; line breaks stay continuation lines";
}

}  // namespace
}  // namespace tillora
