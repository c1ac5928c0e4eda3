// The bytes of the Mercury register's requests and the reading of its answers.
#include "mercury/mercury_frame.h"

#include <limits>

namespace tillora::mercury {
namespace {

// The keyword keeps GCC and Clang from warning about the non-standard 128-bit type in pedantic
// builds.
__extension__ using u128 = unsigned __int128;

std::string Nuls(size_t count) { return std::string(count, NUL); }

// Half away from zero at the last decimal kept, on the magnitude of a value in ten-thousandths.
uint64_t RoundedMagnitude(TCurrency value, int decimals, bool& negative) {
  int64_t raw = value.Raw();
  negative = raw < 0;
  // Adding 1 before negating and again afterwards keeps the most negative int64_t, which has no
  // positive counterpart, from overflowing.
  u128 magnitude = negative ? u128(-(raw + 1)) + 1 : u128(raw);
  // With two decimals step is 100, so 1.2350 arrives as raw 12350 and becomes (12350 + 50) / 100 =
  // 124.
  u128 step = 1;
  for (int i = decimals; i < 4; ++i) step *= 10;
  return static_cast<uint64_t>((magnitude + step / 2) / step);
}

std::string FixedText(uint64_t scaled, int decimals) {
  uint64_t unit = 1;
  for (int i = 0; i < decimals; ++i) unit *= 10;
  // The remainder loses its leading zeros as a number: 1205 with two decimals leaves 5, padded
  // back to "05" for "12.05". Needs at least one decimal.
  std::string fraction = std::to_string(scaled % unit);
  fraction.insert(0, decimals - fraction.size(), '0');
  return std::to_string(scaled / unit) + "." + fraction;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string Digits(unsigned value, int width) {
  std::string text = std::to_string(value);
  if (text.size() < size_t(width)) text.insert(0, width - text.size(), '0');
  return text;
}

// Takes "A7" from "01A7"; substr throws std::out_of_range for fewer than two characters.
std::string FrameBcc(std::string_view fourDigitBcc) { return std::string(fourDigitBcc.substr(2, 2)); }

std::string SpacePadded(std::string_view text) {
  std::string value(text);
  if (value.size() < kValueWidth) value.append(kValueWidth - value.size(), ' ');
  return value;
}

std::string NulPadded(std::string_view text, size_t width) {
  std::string value(text);
  if (value.size() < width) value.append(width - value.size(), NUL);
  return value;
}

// The 61 bytes hold only if callers pass code, attributes, column, row and value 2, 4, 2, 3 and 40
// characters wide, since no width is checked here.
std::string Requisite(std::string_view code, std::string_view attributes, std::string_view column,
                      std::string_view row, std::string_view value) {
  std::string block;
  block.reserve(61);
  block.append(code).append(1, NUL);
  block.append(attributes).append(1, NUL);
  block.append(column).append(1, NUL);
  block.append(row).append(Nuls(6));
  block.append(value).append(1, NUL);
  return block;
}

// Comes to 61 bytes with a one-digit department and numbers of up to 11 characters; department
// "12" makes it 62.
std::string ItemRequisite(std::string_view department, std::string_view quantity,
                          std::string_view price) {
  std::string block;
  block.reserve(61);
  block.append("11").append(1, NUL);
  block.append("1002").append(1, NUL);
  block.append("0").append(Nuls(2));
  block.append("1").append(Nuls(3));
  block.append(department).append(Nuls(2));
  block.append("0").append(Nuls(12));
  block.append(NulPadded(quantity, 11)).append(1, NUL);
  block.append(NulPadded(price, 11)).append(1, NUL);
  block.append("     ").append(1, NUL);
  return block;
}

std::string QuantityText(TCurrency quantity) {
  bool negative = false;
  std::string text = FixedText(RoundedMagnitude(quantity, 3, negative), 3);
  while (text.back() == '0') text.pop_back();
  // The point stops the loop above, so "10.000" shrinks to "10." and then "10", keeping the zero
  // of the whole part.
  if (text.back() == '.') text.pop_back();
  return text;
}

std::string AmountText(TCurrency amount) {
  bool negative = false;
  uint64_t cents = RoundedMagnitude(amount, 2, negative);
  // A small negative such as -0.0049 rounds to 0 cents and prints "0.00", not "-0.00".
  return (negative && cents != 0 ? "-" : "") + FixedText(cents, 2);
}

bool ReadHex(std::string_view text, size_t position, size_t length, int32_t& value) {
  // Position 0 has to be refused first, because position - 1 would wrap around.
  if (position == 0 || position - 1 + length > text.size()) return false;
  int32_t result = 0;
  for (char c : text.substr(position - 1, length)) {
    int digit = HexDigit(c);
    if (digit < 0) return false;
    result = result * 16 + digit;
  }
  // Stored only after the last digit, so a failed read leaves the caller's value as it was.
  value = result;
  return true;
}

bool ReadDecimal(std::string_view text, int32_t& value) {
  if (text.empty()) return false;
  int64_t result = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    result = result * 10 + (c - '0');
    // Testing after each digit also keeps the 64-bit result from overflowing on a long run of
    // digits.
    if (result > std::numeric_limits<int32_t>::max()) return false;
  }
  value = static_cast<int32_t>(result);
  return true;
}

}  // namespace tillora::mercury
