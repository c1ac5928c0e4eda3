#include <gtest/gtest.h>

#include "currency.h"
#include "number_format.h"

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
  static TCurrency C(const char* text) { return StrToCurr(text, '.'); }

 private:
  char FDecimal = '.';
  std::string FThousand;
};

TEST_F(NumberFormatTest, PatternsWithTheSeparatorsInForce) {
  SetDecimalSeparator(',');
  SetThousandSeparator("\xA0");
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
  EXPECT_EQ(FormatFloat("0.00", 3LL), "3.00");
  EXPECT_EQ(FormatFloat("0", -7LL), "-7");
  EXPECT_EQ(FormatFloat("0.000", C("1.5")), "1.500");
}

}  // namespace
}  // namespace tillora
