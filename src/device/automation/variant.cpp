// The values of the automation seam and their conversions.
#include "device/automation/variant.h"

#include <cstdlib>
#include <limits>

#include "common/convert_error.h"
#include "common/number_format.h"

namespace tillora {
namespace {

// Converts a held value to an integer, boolean, currency or text without changing it. Each
// conversion switches on Kind(), which is the index of the alternative held, so TKind and the
// std::variant must list their types in the same order. Parsing text can raise EConvertError, and
// so can a currency too large for an integer.
constexpr int32_t kTrue = -1;

int32_t CurrencyToInteger(TCurrency value) {
  // Rounded half to even, as the platform converts a currency to an integer.
  int64_t raw = value.Raw();
  int64_t whole = raw / TCurrency::kScale;
  int64_t rest = raw % TCurrency::kScale;
  int64_t twice = 2 * std::llabs(rest);
  // Division truncates toward zero and the remainder keeps its sign, so a step goes away from
  // zero: 2.5 stays 2 because 2 is even, 3.5 becomes 4, -3.5 gives -3 and then -4.
  if (twice > TCurrency::kScale || (twice == TCurrency::kScale && whole % 2 != 0)) whole += raw < 0 ? -1 : 1;
  // Checked after rounding, since the step itself can leave the range: 2147483647.5 becomes
  // 2147483648 and raises.
  if (whole < std::numeric_limits<int32_t>::min() || whole > std::numeric_limits<int32_t>::max())
    throw EConvertError("Currency value " + CurrToPlainText(value) + " is out of the integer range");
  return static_cast<int32_t>(whole);
}

bool TextToBoolean(const std::string& text) {
  if (text == "True" || text == "true" || text == "TRUE") return true;
  if (text == "False" || text == "false" || text == "FALSE") return false;
  return StrToInt(text) != 0;
}

// The shortest exact form: "25.5", "-3", with the decimal separator in force.
std::string CurrencyToText(TCurrency value) {
  std::string text = CurrToPlainText(value);
  size_t point = text.find('.');
  size_t end = text.find_last_not_of('0');
  // The point stops the search for the last nonzero digit, so "10.0000" becomes "10" and not "1".
  text.erase(end == point ? point : end + 1);
  if (text.find('.') != std::string::npos) text[text.find('.')] = DecimalSeparator();
  return text;
}

}  // namespace

int32_t TVariant::AsInteger() const {
  switch (Kind()) {
    case TKind::Empty: return 0;
    case TKind::Integer: return std::get<int32_t>(FValue);
    case TKind::Boolean: return std::get<bool>(FValue) ? kTrue : 0;
    case TKind::Currency: return CurrencyToInteger(std::get<TCurrency>(FValue));
    case TKind::Text: return StrToInt(std::get<std::string>(FValue));
  }
  return 0;
}

bool TVariant::AsBoolean() const {
  switch (Kind()) {
    case TKind::Empty: return false;
    case TKind::Boolean: return std::get<bool>(FValue);
    case TKind::Text: return TextToBoolean(std::get<std::string>(FValue));
    // Tests the unrounded value: 0.3 is true here, though AsInteger gives 0.
    case TKind::Currency: return std::get<TCurrency>(FValue).Raw() != 0;
    case TKind::Integer: return std::get<int32_t>(FValue) != 0;
  }
  return false;
}

TCurrency TVariant::AsCurrency() const {
  switch (Kind()) {
    case TKind::Empty: return TCurrency();
    case TKind::Currency: return std::get<TCurrency>(FValue);
    case TKind::Text: return StrToCurr(std::get<std::string>(FValue), DecimalSeparator());
    case TKind::Integer:
    // Through AsInteger, so true becomes -1 unit.
    case TKind::Boolean: return TCurrency::FromUnits(AsInteger());
  }
  return TCurrency();
}

std::string TVariant::AsText() const {
  switch (Kind()) {
    case TKind::Empty: return "";
    case TKind::Text: return std::get<std::string>(FValue);
    case TKind::Boolean: return std::get<bool>(FValue) ? "True" : "False";
    case TKind::Integer: return std::to_string(std::get<int32_t>(FValue));
    case TKind::Currency: return CurrencyToText(std::get<TCurrency>(FValue));
  }
  return "";
}

}  // namespace tillora
