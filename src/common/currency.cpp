// TCurrency: exact decimal parsing, rounding and overflow-checked arithmetic.
#include "common/currency.h"

#include <cstdlib>
#include <limits>

#include "common/convert_error.h"
#include "common/wide_int.h"

namespace tillora {
namespace {

using u128 = TUInt128;
using i128 = TInt128;

// 2^63, the magnitude of the lowest int64_t and one more than the highest. RoundToInteger lets it
// through for either sign, and SignedFromMagnitude then refuses it for a positive number.
const u128 kMagnitudeLimit = u128(std::numeric_limits<int64_t>::max()) + 1;
// Bounds the exponent while its digits are read, so that a long run of them cannot overflow the
// long.
constexpr int kExponentCap = 100000;
// Keeps an error message short however long the refused text is.
constexpr size_t kQuotedTextLimit = 64;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

std::string Quoted(std::string_view text) {
  if (text.size() <= kQuotedTextLimit) return "'" + std::string(text) + "'";
  return "'" + std::string(text.substr(0, kQuotedTextLimit)) + "...'";
}

[[noreturn]] void NotAFloat(std::string_view text) {
  throw EConvertError(Quoted(text) + " is not a valid floating point value");
}

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// The parts of a decimal number: its significant digits (no leading zeros), its sign, and the power
// of ten by which those digits are to be multiplied.
struct TDecimal {
  bool negative = false;
  // Empty when the number is zero: "0.00" leaves no digit here.
  std::string digits;
  long exponent = 0;
};

// Takes blanks around the number, a sign, digits with at most one separator and an optional
// exponent, and throws on anything else. "-12.50e1" gives the digits 1250, two of them fractional,
// and the exponent 1 - 2 = -1, which is -125.
TDecimal SplitDecimal(std::string_view original, char decimalSeparator) {
  std::string_view text = TrimBlanks(original);
  TDecimal d;
  size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) d.negative = text[i++] == '-';
  bool anyDigit = false;
  bool seenSeparator = false;
  long fractionDigits = 0;
  for (; i < text.size(); ++i) {
    char c = text[i];
    if (IsDigit(c)) {
      anyDigit = true;
      // Leading zeros are not stored, but those after the separator still count as fraction
      // digits: "0.05" becomes the digit 5 with the exponent -2.
      if (!(d.digits.empty() && c == '0')) d.digits += c;
      if (seenSeparator) ++fractionDigits;
    } else if (c == decimalSeparator && !seenSeparator) {
      seenSeparator = true;
    } else {
      break;
    }
  }
  // Refuses "", "-" and a lone separator, while "5." and ".5" both pass with '.' as the separator.
  if (!anyDigit) NotAFloat(original);
  long exponent = 0;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    bool negativeExponent = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negativeExponent = text[i++] == '-';
    if (i >= text.size() || !IsDigit(text[i])) NotAFloat(original);
    for (; i < text.size() && IsDigit(text[i]); ++i)
      exponent = std::min<long>(exponent * 10 + (text[i] - '0'), kExponentCap);
    if (negativeExponent) exponent = -exponent;
  }
  // Whatever stopped the scan, such as a second separator or a letter, is still unread here.
  if (i != text.size()) NotAFloat(original);
  d.exponent = exponent - fractionDigits;
  return d;
}

// Rounds digits x 10^exponent to an integer, half to even; false when it exceeds the range.
bool RoundToInteger(const std::string& digits, long exponent, u128& magnitude) {
  magnitude = 0;
  if (digits.empty()) return true;
  long length = static_cast<long>(digits.size());
  long kept = length + exponent;  // digits left of the decimal point
  // The first digit is not zero, so the number is at least 10^40, far out of range; leaving now
  // also spares the loop a huge count.
  if (kept > 40) return false;
  for (long i = 0; i < kept; ++i) {
    // Past the last digit zeros are appended: "12.345" at scale 4 has the digits 12345 and the
    // exponent 1, and becomes 123450.
    int digit = i < length ? digits[i] - '0' : 0;
    magnitude = magnitude * 10 + digit;
    if (magnitude > kMagnitudeLimit) return false;
  }
  if (kept >= length) return true;
  if (kept < 0) return true;  // below a tenth of a unit: rounds to zero
  // At scale 4, 0.00015 keeps 1 and drops a 5 with nothing after it; 1 is odd, so the result is 2.
  // 0.00025 keeps the even 2 and stays there.
  int dropped = digits[kept] - '0';
  bool restNonZero = digits.find_first_not_of('0', kept + 1) != std::string::npos;
  bool roundUp = dropped > 5 || (dropped == 5 && (restNonZero || magnitude % 2 != 0));
  if (roundUp) ++magnitude;
  // Rounding up may have stepped past the limit after the check in the loop.
  return magnitude <= kMagnitudeLimit;
}

// Negates in 128 bits because 2^63 has no positive int64_t: "-922337203685477.5808" is accepted at
// scale 4, the same number without the sign is not. `text` serves the error message.
int64_t SignedFromMagnitude(u128 magnitude, bool negative, std::string_view text) {
  if (!negative && magnitude > u128(std::numeric_limits<int64_t>::max())) NotAFloat(text);
  if (magnitude > kMagnitudeLimit) NotAFloat(text);
  i128 value = negative ? -i128(magnitude) : i128(magnitude);
  return static_cast<int64_t>(value);
}

// The arithmetic below is done in 128 bits and narrowed here, so an overflow throws instead of
// wrapping.
TCurrency CheckedCurrency(i128 raw) {
  if (raw > std::numeric_limits<int64_t>::max() || raw < std::numeric_limits<int64_t>::min())
    throw EConvertError("Currency value out of range");
  return TCurrency::FromRaw(static_cast<int64_t>(raw));
}

}  // namespace

TCurrency TCurrency::FromUnits(int64_t units) { return CheckedCurrency(i128(units) * kScale); }

// Adding scale10 to the exponent multiplies by that power of ten without any floating point: "1.5"
// at scale 4 is 15 x 10^3 = 15000.
int64_t ParseDecimalScaled(std::string_view text, char decimalSeparator, int scale10) {
  TDecimal d = SplitDecimal(text, decimalSeparator);
  u128 magnitude = 0;
  if (!RoundToInteger(d.digits, d.exponent + scale10, magnitude)) NotAFloat(text);
  return SignedFromMagnitude(magnitude, d.negative, text);
}

TCurrency StrToCurr(std::string_view text, char decimalSeparator) {
  return TCurrency::FromRaw(ParseDecimalScaled(text, decimalSeparator, 4));
}

TCurrency CurrMul(TCurrency a, TCurrency b) {
  // Both factors carry the scale, so the product carries it twice and one is divided out; 128 bits
  // hold the product of any two int64_t.
  i128 product = i128(a.Raw()) * i128(b.Raw());
  i128 quotient = product / TCurrency::kScale;
  i128 remainder = product % TCurrency::kScale;
  i128 twice = (remainder < 0 ? -remainder : remainder) * 2;
  // Division truncates toward zero, so this rounds half to even: 0.0003 x 0.5 gives 15000,
  // quotient 1 and an exact half, hence 2. The direction comes from the product, because a
  // quotient of 0 has lost its sign.
  if (twice > TCurrency::kScale || (twice == TCurrency::kScale && quotient % 2 != 0))
    quotient += product < 0 ? -1 : 1;
  return CheckedCurrency(quotient);
}

TCurrency CurrAdd(TCurrency a, TCurrency b) { return CheckedCurrency(i128(a.Raw()) + b.Raw()); }

// Skips leading spaces but no tabs, and refuses anything after the digits, a trailing space
// included.
int32_t StrToInt(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i >= text.size()) throw EConvertError(Quoted(text) + " is not a valid integer value");
  int64_t magnitude = 0;
  for (; i < text.size(); ++i) {
    if (!IsDigit(text[i])) throw EConvertError(Quoted(text) + " is not a valid integer value");
    magnitude = magnitude * 10 + (text[i] - '0');
    // Tested after each digit, so the int64_t cannot overflow. 2147483648 is let through for the
    // sake of its negative; the check after the loop refuses it without the minus.
    if (magnitude > int64_t(std::numeric_limits<int32_t>::max()) + 1)
      throw EConvertError(Quoted(text) + " is not a valid integer value");
  }
  int64_t value = negative ? -magnitude : magnitude;
  if (value > std::numeric_limits<int32_t>::max())
    throw EConvertError(Quoted(text) + " is not a valid integer value");
  return static_cast<int32_t>(value);
}

std::string CurrToPlainText(TCurrency value) {
  // Widened first, because the lowest int64_t cannot be negated in its own type.
  i128 raw = value.Raw();
  bool negative = raw < 0;
  u128 magnitude = u128(negative ? -raw : raw);
  std::string units = std::to_string(static_cast<unsigned long long>(magnitude / TCurrency::kScale));
  std::string fraction = std::to_string(static_cast<unsigned>(magnitude % TCurrency::kScale));
  // The fraction needs its leading zeros back: raw 10005 splits into 1 and 5 and must read 1.0005.
  // The sign is added apart, as the units of -0.5 are 0 and could not carry it.
  if (fraction.size() < 4) fraction.insert(0, 4 - fraction.size(), '0');
  return (negative ? "-" : "") + units + "." + fraction;
}

}  // namespace tillora
