// The values that cross the automation seam: empty, integer, boolean, currency, text.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "common/currency.h"

namespace tillora {

// The values that cross the automation seam: what the vendors' drivers take and give back.
// Text is code page 1251, as everywhere in the program. The conversions follow the platform's
// variant rules that the adapter relies on: a boolean is -1 or 0 as a number, an empty value is
// 0, "" or false, and text that is not a number raises EConvertError.
class TVariant {
 public:
  enum class TKind { Empty, Integer, Boolean, Currency, Text };

  TVariant() = default;
  TVariant(int32_t value) : FValue(value) {}
  TVariant(bool value) : FValue(value) {}
  TVariant(TCurrency value) : FValue(value) {}
  TVariant(std::string value) : FValue(std::move(value)) {}
  // Without it a literal would become a boolean.
  TVariant(const char* value) : FValue(std::string(value)) {}

  TKind Kind() const { return static_cast<TKind>(FValue.index()); }
  bool IsEmpty() const { return Kind() == TKind::Empty; }

  int32_t AsInteger() const;
  bool AsBoolean() const;
  TCurrency AsCurrency() const;
  std::string AsText() const;

  friend bool operator==(const TVariant&, const TVariant&) = default;

 private:
  std::variant<std::monostate, int32_t, bool, TCurrency, std::string> FValue;
};

}  // namespace tillora
