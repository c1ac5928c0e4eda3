/*
 * Checks money as 64-bit integers of ten-thousandths: parsing text, multiplying, adding and
 * printing. Where digits are lost the result is rounded half to even, and what does not fit raises
 * EConvertError instead of wrapping round. The 32-bit integer parser is tested here too, as it
 * refuses text with the same error.
 */
#include <gtest/gtest.h>

#include <optional>

#include "common/convert_error.h"
#include "common/currency.h"

namespace tillora {
namespace {

// The expected raw value is the number times ten to the power of scale10: "1.5" with 4 gives
// 15000, and "1500" thousandths with 1 give the same 15000 ten-thousandths.
struct TParseCase {
  const char* text;
  char separator;
  int scale10;
  std::optional<int64_t> raw;  // nullopt: a conversion error
};

class ParseDecimalTest : public ::testing::TestWithParam<TParseCase> {};

TEST_P(ParseDecimalTest, ConvertsExactlyOrRefuses) {
  const TParseCase& c = GetParam();
  if (c.raw) {
    EXPECT_EQ(ParseDecimalScaled(c.text, c.separator, c.scale10), *c.raw) << c.text;
  } else {
    EXPECT_THROW(ParseDecimalScaled(c.text, c.separator, c.scale10), EConvertError) << c.text;
  }
}

// Digits far behind the fourth place still count: 0.00005 is an exact half and goes to 0, while
// 0.000050001 lies above it and goes to 1. The limits are those of int64_t, one unit further on
// the negative side. Tests are named by index because gtest names cannot hold dots or signs, so a
// case put in the middle renumbers those after it.
INSTANTIATE_TEST_SUITE_P(Cases, ParseDecimalTest, ::testing::Values(
    TParseCase{"1.5", '.', 4, 15000},
    TParseCase{"25,5", ',', 4, 255000},
    TParseCase{"1500", '.', 1, 15000},             // thousandths of a batch quantity
    TParseCase{"2550", '.', 2, 255000},            // hundredths of a batch price
    TParseCase{"0.00005", '.', 4, 0},              // exact half goes to the even neighbour
    TParseCase{"0.00015", '.', 4, 2},
    TParseCase{"0.000050001", '.', 4, 1},
    TParseCase{"-0.00025", '.', 4, -2},
    TParseCase{"-0.00035", '.', 4, -4},
    TParseCase{"0.00004999999999999999999", '.', 4, 0},
    TParseCase{"  7 ", '.', 4, 70000},
    TParseCase{"+3", '.', 4, 30000},
    TParseCase{".5", '.', 4, 5000},
    TParseCase{"5.", '.', 4, 50000},
    TParseCase{"1.5E3", '.', 4, 15000000},
    TParseCase{"15e-1", '.', 4, 15000},
    TParseCase{"000000000000000000000000000001", '.', 4, 10000},  // 30 digits that fit
    TParseCase{"922337203685477.5807", '.', 4, INT64_MAX},
    TParseCase{"-922337203685477.5808", '.', 4, INT64_MIN},
    TParseCase{"0E99999999999", '.', 4, 0},
    TParseCase{"922337203685477.5808", '.', 4, std::nullopt},
    TParseCase{"123456789012345678901234567890", '.', 4, std::nullopt},
    TParseCase{"1E400", '.', 4, std::nullopt},
    TParseCase{"1.5", ',', 4, std::nullopt},       // the separator in force decides
    TParseCase{"1,5", '.', 4, std::nullopt},
    TParseCase{"", '.', 4, std::nullopt},
    TParseCase{"-", '.', 4, std::nullopt},
    TParseCase{".", '.', 4, std::nullopt},
    TParseCase{"1.2.3", '.', 4, std::nullopt},
    TParseCase{"1e", '.', 4, std::nullopt},
    TParseCase{"12abc", '.', 4, std::nullopt},
    TParseCase{"1 000", '.', 4, std::nullopt}),
    [](const ::testing::TestParamInfo<TParseCase>& info) { return "Case" + std::to_string(info.index); });

// The product of two raw values is scaled back by 10000: 0.0003 times 0.5 is 3 times 5000, or
// 15000, which makes 1.5 and rounds to the even 2.
TEST(CurrencyTest, ProductRoundsHalfEvenAndRefusesOverflow) {
  auto c = [](const char* text) { return StrToCurr(text, '.'); };
  EXPECT_EQ(CurrMul(c("2.5"), c("10.00")), c("25"));
  EXPECT_EQ(CurrMul(c("0.0001"), c("0.5")), c("0"));        // 0.00005 -> even 0
  EXPECT_EQ(CurrMul(c("0.0003"), c("0.5")), c("0.0002"));   // 0.00015 -> even 0.0002
  EXPECT_EQ(CurrMul(c("-0.0003"), c("0.5")), c("-0.0002"));
  EXPECT_EQ(CurrMul(c("0.0001"), c("0.5001")), c("0.0001"));
  EXPECT_EQ(CurrMul(c("3"), c("1.25")), c("3.75"));
  // Raw, this is 10^14 times 922337203, about 9.2 * 10^22 and far beyond int64_t, yet the scaled
  // result of about 9.2 * 10^18 just fits.
  EXPECT_EQ(CurrMul(c("10000000000"), c("92233.7203")), c("922337203000000"))
      << "products beyond 64 bits before scaling are exact";
  EXPECT_THROW(CurrMul(c("100000000000"), c("100000")), EConvertError);
  EXPECT_THROW(CurrAdd(TCurrency::FromRaw(INT64_MAX), TCurrency::FromRaw(1)), EConvertError);
  EXPECT_EQ(CurrAdd(c("29"), c("0.25")), c("29.25"));
}

TEST(CurrencyTest, IntegersArePlainDecimalIn32Bits) {
  EXPECT_EQ(StrToInt("0"), 0);
  EXPECT_EQ(StrToInt("-1"), -1);
  EXPECT_EQ(StrToInt("  42"), 42);
  EXPECT_EQ(StrToInt("+9"), 9);
  EXPECT_EQ(StrToInt("2147483647"), 2147483647);
  EXPECT_EQ(StrToInt("-2147483648"), INT32_MIN);
  // Blanks are taken in front but not behind: "  42" parses and "12 " does not, unlike the decimal
  // parser, which accepts "  7 ".
  for (const char* bad : {"", " ", "-", "2147483648", "1.0", "1,0", "12 ", "0x10", "abc",
                          "999999999999999999999999999999"})
    EXPECT_THROW(StrToInt(bad), EConvertError) << bad;
}

TEST(CurrencyTest, ErrorMessageQuotesALongTextShortened) {
  try {
    StrToInt(std::string(1000, 'x'));
    FAIL();
  } catch (const EConvertError& e) {
    // The text alone has 1000 characters, so a message under 120 cannot quote it whole.
    EXPECT_LT(std::string(e.what()).size(), 120u);
    EXPECT_NE(std::string(e.what()).find("is not a valid integer value"), std::string::npos);
  }
}

TEST(CurrencyTest, PlainTextHasFourPlaces) {
  EXPECT_EQ(CurrToPlainText(StrToCurr("25.5", '.')), "25.5000");
  EXPECT_EQ(CurrToPlainText(StrToCurr("-0.01", '.')), "-0.0100");
  // The lowest value has no positive counterpart in 64 bits, so printing it by simply negating it
  // would overflow.
  EXPECT_EQ(CurrToPlainText(TCurrency::FromRaw(INT64_MIN)), "-922337203685477.5808");
}

}  // namespace
}  // namespace tillora
