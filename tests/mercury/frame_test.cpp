/*
 * Pins the text and byte formats that make up a register request, and the parsing of numbers that
 * come back, without opening a port. Expected blocks are spelled out byte by byte, so a change of
 * one NUL or pad character shows up as a failure. A driver object is built in the baud test alone,
 * for its index table.
 */
#include <gtest/gtest.h>

#include "common/convert_error.h"
#include "common/currency.h"
#include "mercury/libmerc.h"
#include "mercury/mercury_frame.h"

namespace tillora {
namespace {

using namespace mercury;

TCurrency Money(const char* text) { return StrToCurr(text, '.'); }

TEST(MercuryCalcBcc, SixteenBitSumInFourUppercaseDigits) {
  // 97 + 98 + 99 = 294 = 0x126; FrameBcc keeps the last two of the four digits.
  EXPECT_EQ(TocMercury::CalcBcc("abc"), "0126");
  EXPECT_EQ(FrameBcc(TocMercury::CalcBcc("abc")), "26");
  EXPECT_EQ(TocMercury::CalcBcc(""), "0000");
  EXPECT_EQ(TocMercury::CalcBcc(std::string(1, '\xFF')), "00FF");
  // 258 bytes of 0xFF wrap past 0xFFFF: 258 * 255 = 0x100FE.
  EXPECT_EQ(TocMercury::CalcBcc(std::string(258, '\xFF')), "00FE");
}

TEST(MercuryNumberTexts, QuantityAndAmount) {
  struct TCase {
    const char* value;
    const char* quantity;
    const char* amount;
  };
  // Quantities drop the sign and trailing zeros and round to three decimals; amounts keep two
  // decimals, and -0.0049 rounds to zero without a minus.
  const TCase cases[] = {
      {"-2.5", "2.5", "-2.50"},   {"12.5", "12.5", "12.50"},   {"1", "1", "1.00"},
      {"0.125", "0.125", "0.13"}, {"0.0005", "0.001", "0.00"}, {"-0.0049", "0.005", "0.00"},
      {"1234.5678", "1234.568", "1234.57"}, {"0", "0", "0.00"}, {"100000", "100000", "100000.00"},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(QuantityText(Money(c.value)), c.quantity) << c.value;
    EXPECT_EQ(AmountText(Money(c.value)), c.amount) << c.value;
  }
  EXPECT_EQ(AmountText(TCurrency::FromRaw(INT64_MIN)), "-922337203685477.58");
}

TEST(MercuryRequisites, TextRequisiteLayout) {
  std::string block = Requisite("99", "1000", "00", "007", SpacePadded("AB"));
  ASSERT_EQ(block.size(), 61u);
  EXPECT_EQ(block.substr(0, 20), std::string("99\0" "1000\0" "00\0" "007\0\0\0\0\0\0", 20));
  EXPECT_EQ(block.substr(20, 40), "AB" + std::string(38, ' '));
  EXPECT_EQ(block[60], '\0');
}

TEST(MercuryRequisites, ItemRequisiteLayoutGrowsWithLongerFields) {
  std::string block = ItemRequisite("3", "2.5", "12.50");
  ASSERT_EQ(block.size(), 61u);
  // The lengths are passed because the literals hold NULs: 19 + 12 + 12 + 12 + 5 + 1 = 61 bytes.
  const std::string expected = std::string("11\0" "1002\0" "0\0\0" "1\0\0\0" "3\0\0" "0", 19) +
                               std::string(12, '\0') + std::string("2.5\0\0\0\0\0\0\0\0" "\0", 12) +
                               std::string("12.50\0\0\0\0\0\0" "\0", 12) + "     " + std::string(1, '\0');
  EXPECT_EQ(block, expected);
  EXPECT_EQ(ItemRequisite("12", "2.5", "12.50").size(), 62u);
  // Twelve characters overrun the 11-character field and lengthen the block instead of being cut;
  // 12345678.50 is exactly 11 and fits.
  EXPECT_EQ(ItemRequisite("1", "12345678.125", "12.50").size(), 62u);
  EXPECT_EQ(ItemRequisite("1", "1", "12345678.50").size(), 61u);
}

TEST(MercuryAnswerFields, HexAndDecimalReads) {
  int32_t value = 7;
  // Positions count from 1, so 2 is the character after x; a failed read leaves the value as it
  // was.
  EXPECT_TRUE(ReadHex("x0aF1", 2, 4, value));
  EXPECT_EQ(value, 0x0AF1);
  value = 7;
  EXPECT_FALSE(ReadHex("x0aG1", 2, 4, value));
  EXPECT_FALSE(ReadHex("x0a", 2, 4, value));
  EXPECT_FALSE(ReadHex("x 0a1", 2, 4, value));
  EXPECT_EQ(value, 7);
  EXPECT_TRUE(ReadDecimal("00123", value));
  EXPECT_EQ(value, 123);
  EXPECT_FALSE(ReadDecimal("", value));
  EXPECT_FALSE(ReadDecimal("-1", value));
  EXPECT_FALSE(ReadDecimal("1 2", value));
}

TEST(MercuryBaud, SettingsIndexTable) {
  const int bauds[] = {110, 300, 600, 1200, 2400, 4800, 9600, 14400, 19200, 38400, 56000, 57600, 115200};
  TocMercury driver;
  EXPECT_EQ(driver.BaudRate, TBaudRate::brCustom);
  EXPECT_EQ(BaudRateValue(driver.BaudRate), 9600);
  for (uint32_t index = 0; index < 13; ++index) {
    driver.SetBaudIndex(index);
    EXPECT_EQ(BaudRateValue(driver.BaudRate), bauds[index]) << index;
  }
  // The loop left index 12 in force, and an index past the table must still read as 115200.
  driver.SetBaudIndex(13);
  EXPECT_EQ(driver.BaudRate, TBaudRate::br115200);
  driver.SetBaudIndex(0xFFFFFFFF);
  EXPECT_EQ(driver.BaudRate, TBaudRate::br115200);
}

}  // namespace
}  // namespace tillora
