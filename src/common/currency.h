// TCurrency, the fixed-point type of money and quantities.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tillora {

// Money and quantities: a signed 64-bit count of ten-thousandths.
// Every conversion is exact; a value that does not fit is an EConvertError, never a wrapped number.
class TCurrency {
 public:
  static constexpr int64_t kScale = 10000;

  constexpr TCurrency() = default;
  static constexpr TCurrency FromRaw(int64_t raw) { return TCurrency(raw); }
  static TCurrency FromUnits(int64_t units);

  constexpr int64_t Raw() const { return FValue; }

  friend constexpr bool operator==(TCurrency, TCurrency) = default;
  friend constexpr auto operator<=>(TCurrency, TCurrency) = default;

 private:
  constexpr explicit TCurrency(int64_t raw) : FValue(raw) {}
  int64_t FValue = 0;
};

// Decimal text to a value scaled by 10^scale10, rounded to the nearest integer with an exact half
// going to the even neighbour. Accepts blanks around the number, a sign, digits with at most one
// decimal separator, and an exponent ("1.5E3"), as the platform's float conversion does.
int64_t ParseDecimalScaled(std::string_view text, char decimalSeparator, int scale10);

// Text to currency (scale 4) with the given decimal separator.
TCurrency StrToCurr(std::string_view text, char decimalSeparator);

// a x b, rounded half-even to four places; a product outside the range is an EConvertError.
TCurrency CurrMul(TCurrency a, TCurrency b);
// a + b; a sum outside the range is an EConvertError.
TCurrency CurrAdd(TCurrency a, TCurrency b);

// Plain decimal integer text ("-12", "  7") to 32-bit; anything else is an EConvertError.
int32_t StrToInt(std::string_view text);

// The exact value with four decimal places and "." ("25.5000", "-0.0100").
std::string CurrToPlainText(TCurrency value);

}  // namespace tillora
