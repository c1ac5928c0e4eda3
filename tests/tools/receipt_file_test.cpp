/*
 * Feeds receipt text to ParseReceipt and checks the parsed lines, the two field lists built from
 * them for a point, and the exact message of a mistake.
 */
#include <gtest/gtest.h>

#include "common/codepage.h"
#include "tools/point/receipt_file.h"

namespace tillora::point {
namespace {

TEST(ReceiptFileTest, ReadsEveryKindOfLine) {
  // The comment, the blank line, `point` and `id` add no document line, which leaves nine. One
  // line ends in \r\n, and its text must come out without the \r.
  TReceipt r = ParseReceipt(
      "# comment\n\npoint 3\nid 00042\ntext | Привет\r\nwide | ЧЕК\nsale | Молоко | 1.5 | 25.50 | dept 2 | tax 1\n"
      "return | Хлеб | 1 | 30\nclose | Наличные | pay 2 | tax 1\ncut\ndrawer\nphone | +7900\nemail | a@b.ru\n");
  EXPECT_EQ(r.Point, 3);
  EXPECT_EQ(r.DocId, "00042");
  ASSERT_EQ(r.Lines.size(), 9u);
  EXPECT_EQ(r.Lines[0].Text, Ru("Привет"));
  EXPECT_EQ(r.Lines[1].Wide, 1);
  // A batch carries scaled whole numbers: 1.5 becomes 1500 thousandths and 25.50 becomes 2550
  // hundredths. A command below keeps both as they were written.
  EXPECT_EQ(BatchFields(3, r.Lines[2]), (std::vector<std::string>{"3", "2", "2", Ru("Молоко"), "1500", "2550", "1", "0", "0"}));
  EXPECT_EQ(CommandFields(3, 7, r.Lines[2]),
            (std::vector<std::string>{"3", "7", "2", "0", "2", Ru("Молоко"), "1.5", "25.50", "1", "0"}));
  EXPECT_EQ(r.Lines[3].Command, 3);
  EXPECT_EQ(r.Lines[4].PayType, 2);
  EXPECT_EQ(r.Lines[5].Command, 5);
  EXPECT_EQ(r.Lines[8].Command, 8);
  EXPECT_EQ(r.Lines[8].Text, "a@b.ru");
}

TEST(ReceiptFileTest, MistakesNameTheirLine) {
  struct {
    const char* text;
    const char* message;
  } cases[] = {
      {"sale | Milk | 1,5 | 2\n", "line 1: '1,5' is not a number (use '.' for decimals)"},
      {"\nsale | Milk\n", "line 2: sale needs: sale | TEXT | QUANTITY | PRICE"},
      {"print | x\n", "line 1: unknown line 'print' (text, wide, sale, return, close, cut, drawer, phone, email)"},
      {"point 12\ncut\n", "line 1: the point is a digit 0-9"},
      {"close | Cash | paid 2\n", "line 1: unknown option 'paid 2' (dept N, tax N, pay N)"},
      {"text\n", "line 1: text needs a text: text | TEXT"},
      {"# nothing\n", "the receipt has no document lines"},
  };
  for (const auto& c : cases) {
    try {
      ParseReceipt(c.text);
      // Reached when a faulty text parses without an exception.
      ADD_FAILURE() << c.text;
    } catch (const EReceiptError& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

}  // namespace
}  // namespace tillora::point
