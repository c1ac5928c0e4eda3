/*
 * Formats amounts by pattern and compares the text, first for currency values, then for whole
 * numbers and for wide raw integers with a scale of their own. The separators are shared by the
 * whole process, so the tests set those they rely on and the fixture puts the earlier ones back.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "common/currency.h"
#include "common/number_format.h"

namespace tillora {
namespace {

class NumberFormatTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FDecimal = DecimalSeparator();
    FThousand = ThousandSeparator();
  }
  void TearDown() override {
    SetDecimalSeparator(FDecimal);
    SetThousandSeparator(FThousand);
  }
  // The point is passed explicitly, so the inputs parse alike whichever separator a test has set.
  static TCurrency C(const char* text) { return StrToCurr(text, '.'); }

 private:
  char FDecimal = '.';
  std::string FThousand;
};

TEST_F(NumberFormatTest, PatternsWithTheSeparatorsInForce) {
  SetDecimalSeparator(',');
  SetThousandSeparator("\xA0");
  // Rounding comes before grouping and sign: 999.999 becomes 1000.00 and gains a separator, and
  // -0.004 becomes zero without its minus. Literals are split after \xA0 because the digits that
  // follow would be read as part of the escape.
  struct {
    const char* pattern;
    const char* value;
    const char* text;
  } cases[] = {
      {"0", "1", "1"},
      {"0.00", "1", "1,00"},
      {"0.000", "1.5", "1,500"},
      {"0.00", "25.5", "25,50"},
      {"0.00", "1.005", "1,01"},       // half away from zero
      {"0.00", "-1.005", "-1,01"},
      {"0.00", "-0.004", "0,00"},
      {"0.000", "0.0005", "0,001"},
      {"0.00", "1234567.5", "1234567,50"},
      {",0.00", "1234567.5", "1\xA0" "234\xA0" "567,50"},
      {",0.000", "-1234.5", "-1\xA0" "234,500"},
      {",0.00", "999.999", "1\xA0" "000,00"},
      {",0.00", "12.5", "12,50"},
      {"#0.00", "0", "0,00"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatFloat(c.pattern, C(c.value)), c.text) << c.pattern << " " << c.value;
}

TEST_F(NumberFormatTest, IntegersAndThePointSeparator) {
  SetDecimalSeparator('.');
  // An integer counts as whole units, so 3 gives 3.00.
  EXPECT_EQ(FormatFloat("0.00", 3LL), "3.00");
  EXPECT_EQ(FormatFloat("0", -7LL), "-7");
  EXPECT_EQ(FormatFloat("0.000", C("1.5")), "1.500");
}

// Products and differences of two amounts, exact, also far outside the currency's range.
TEST_F(NumberFormatTest, WideValuesAtTheirOwnScale) {
  SetDecimalSeparator('.');
  SetThousandSeparator(",");
  // The wide type makes the products below multiply in wide arithmetic; in 64 bits they would
  // overflow.
  const TWideRaw maxRaw = INT64_MAX;
  // The scale is the number of decimal digits in raw: 2500000000 at scale 8 is 25.00. Rounding
  // 0.00495 to four digits first would give 0.0050 and then 0.01.
  struct {
    TWideRaw raw;
    int scale;
    const char* pattern;
    const char* text;
  } cases[] = {
      {TWideRaw(125000) * 20000, 8, ",0.00", "25.00"},
      {495000, 8, ",0.00", "0.00"},  // 0.00495: exact, not rounded twice
      {500000, 8, ",0.00", "0.01"},
      {-500000, 8, ",0.00", "-0.01"},
      {maxRaw * maxRaw, 8, ",0.00", "850,705,917,302,346,158,473,969,077,842.33"},
      {-maxRaw * maxRaw, 8, "0.00", "-850705917302346158473969077842.33"},
      {maxRaw * 2, 4, ",0.00", "1,844,674,407,370,955.16"},
      {7, 0, ",0.000", "7.000"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatFloatScaled(c.pattern, c.raw, c.scale), c.text) << c.text;
}

}  // namespace
}  // namespace tillora
