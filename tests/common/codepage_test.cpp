/*
 * Checks the conversions between UTF-8, code page 1251 and the register's code page 866, with
 * expected bytes written out and a question mark for what has no place in the target.
 */
#include <gtest/gtest.h>

#include "common/codepage.h"

namespace tillora {
namespace {

TEST(CodePageTest, EveryByteSurvivesTheRoundTripThroughUtf8) {
  // Includes 0x98, which has no character in code page 1251 but must still come back unchanged.
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  std::string utf8 = Cp1251ToUtf8(all);
  EXPECT_TRUE(IsValidUtf8(utf8));
  EXPECT_EQ(Utf8ToCp1251(utf8), all);
}

TEST(CodePageTest, RussianTextAndControlBytes) {
  EXPECT_EQ(Ru("Новый документ"), "\xCD\xEE\xE2\xFB\xE9 \xE4\xEE\xEA\xF3\xEC\xE5\xED\xF2");
  EXPECT_EQ(Ru("Ёё№"), "\xA8\xB8\xB9");
  EXPECT_EQ(Ru(std::string("\x01\x1E\x1F\x7F", 4)), std::string("\x01\x1E\x1F\x7F", 4));
  EXPECT_EQ(Utf8ToCp1251("日本"), "??");
  // The literal is split because \xFFb would be read as one longer hex escape.
  EXPECT_EQ(Utf8ToCp1251("a\xFF" "b"), "a?b") << "malformed UTF-8";
  EXPECT_FALSE(IsValidUtf8("\xCF\xF0\xE8"));
}

TEST(CodePageTest, OemCodePageForTheRegister) {
  EXPECT_EQ(Cp1251ToCp866(Ru("АЯаяпрЁё№")), "\x80\x9F\xA0\xEF\xAF\xE0\xF0\xF1\xFC");
  EXPECT_EQ(Cp1251ToCp866(std::string("\x02\x03\r\nAz", 6)), std::string("\x02\x03\r\nAz", 6));
  EXPECT_EQ(Cp1251ToCp866(Ru("«—»")), "\"-\"");
  EXPECT_EQ(Cp1251ToCp866("\x88"), "?") << "the euro sign has no place in 866";
}

}  // namespace
}  // namespace tillora
