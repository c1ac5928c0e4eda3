// The program-wide number format: the decimal separator and the ",0.00" patterns.
#include "common/number_format.h"

#include <algorithm>

namespace tillora {
namespace {

using i128 = TInt128;
using u128 = TUInt128;

char gDecimalSeparator = '.';
std::string gThousandSeparator = ",";

struct TPattern {
  bool grouped = false;
  int decimals = 0;
};

TPattern ParsePattern(std::string_view pattern) {
  TPattern p;
  p.grouped = pattern.find(',') != std::string_view::npos;
  size_t point = pattern.find('.');
  // For ",0.00" the size is 5 and the point is at 2, so 5 - 2 - 1 = 2 places.
  if (point != std::string_view::npos)
    p.decimals = std::min(static_cast<int>(pattern.size() - point - 1), 4);
  return p;
}

std::string Grouped(const std::string& digits) {
  std::string out;
  for (size_t i = 0; i < digits.size(); ++i) {
    // A separator goes in wherever a multiple of three digits is left: "1234567" gets one before
    // the 2 (six left) and one before the 5 (three left).
    if (i != 0 && (digits.size() - i) % 3 == 0) out += gThousandSeparator;
    out += digits[i];
  }
  return out;
}

std::string DecimalDigits(u128 value) {
  std::string digits;
  // The body runs once even for zero, which gives "0" and not an empty string.
  do {
    digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(value % 10)));
    value /= 10;
  } while (value != 0);
  return digits;
}

u128 PowerOfTen(int exponent) {
  u128 power = 1;
  for (int i = 0; i < exponent; ++i) power *= 10;
  return power;
}

// raw is a count of 10^-scale; the patterns show at most four places.
std::string FormatRaw(std::string_view pattern, i128 raw, int scale) {
  TPattern p = ParsePattern(pattern);
  bool negative = raw < 0;
  // The raws are products or sums of 64-bit amounts: far from the 128-bit limits, so the
  // magnitude of each has a signed form.
  u128 magnitude = u128(negative ? -raw : raw);
  // At scale 4 with two places the step is 100: raw 12350 gives (12350 + 50) / 100 = 124, shown as
  // 1.24, while 12345 gives 123. When the pattern shows at least `scale` places the step is 1 and
  // nothing is rounded.
  u128 step = PowerOfTen(std::max(scale - p.decimals, 0));
  u128 rounded = (magnitude + step / 2) / step;  // half away from zero
  // A coarser raw is widened to the pattern's places: 7 at scale 0 with "0.00" becomes 700, which
  // splits into 7 and 00.
  if (scale < p.decimals) rounded *= PowerOfTen(p.decimals - scale);
  u128 shown = PowerOfTen(p.decimals);
  u128 units = rounded / shown;
  u128 fraction = rounded % shown;

  std::string digits = DecimalDigits(units);
  std::string out = p.grouped ? Grouped(digits) : digits;
  if (p.decimals > 0) {
    std::string fractionText = DecimalDigits(fraction);
    // Leading zeros of the fraction are lost in the number and put back here: 5 with two places
    // becomes "05".
    if (fractionText.size() < size_t(p.decimals)) fractionText.insert(0, p.decimals - fractionText.size(), '0');
    out += gDecimalSeparator;
    out += fractionText;
  }
  // A negative amount that rounds to zero loses its minus: raw -40 at scale 4 with "0.00" gives
  // "0.00".
  return negative && rounded != 0 ? "-" + out : out;
}

}  // namespace

char DecimalSeparator() { return gDecimalSeparator; }
void SetDecimalSeparator(char separator) { gDecimalSeparator = separator; }
std::string ThousandSeparator() { return gThousandSeparator; }
void SetThousandSeparator(std::string separator) { gThousandSeparator = std::move(separator); }

std::string FormatFloat(std::string_view pattern, TCurrency value) {
  return FormatRaw(pattern, value.Raw(), 4);
}

std::string FormatFloat(std::string_view pattern, long long integer) {
  // Widened before the multiplication, so that a large integer times the scale does not overflow
  // 64 bits.
  return FormatRaw(pattern, i128(integer) * TCurrency::kScale, 4);
}

std::string FormatFloatScaled(std::string_view pattern, TWideRaw raw, int scale) {
  return FormatRaw(pattern, raw, std::clamp(scale, 0, 8));
}

}  // namespace tillora
