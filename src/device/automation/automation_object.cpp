// The arguments of a late-bound call, by value and by reference, and their conversions.
#include "device/automation/automation_object.h"

#include <limits>

#include "common/convert_error.h"

namespace tillora {
namespace {

// Lets a late-bound callee change the caller's variables in two steps. ByRef captures a variable
// in a store function, Write keeps the callee's value in the argument, and Call runs the stores
// once Invoke has returned, so an Invoke that throws stores nothing. Each store converts to the
// variable's own type.
uint8_t ToByte(const TVariant& value) {
  int32_t number = value.AsInteger();
  if (number < 0 || number > std::numeric_limits<uint8_t>::max())
    throw EConvertError(std::to_string(number) + " does not fit a byte");
  return static_cast<uint8_t>(number);
}

}  // namespace

TArg::TArg(TVariant value, std::function<void(const TVariant&)> store)
    : FValue(std::move(value)), FStore(std::move(store)) {}

TArg TArg::ByRef(int32_t& variable) {
  return TArg(variable, [&variable](const TVariant& v) { variable = v.AsInteger(); });
}

TArg TArg::ByRef(uint8_t& variable) {
  // The byte travels as an integer; a written 256 makes ToByte throw and the variable keeps its
  // old value.
  return TArg(int32_t{variable}, [&variable](const TVariant& v) { variable = ToByte(v); });
}

TArg TArg::ByRef(bool& variable) {
  return TArg(variable, [&variable](const TVariant& v) { variable = v.AsBoolean(); });
}

TArg TArg::ByRef(TCurrency& variable) {
  return TArg(variable, [&variable](const TVariant& v) { variable = v.AsCurrency(); });
}

TArg TArg::ByRef(std::string& variable) {
  return TArg(variable, [&variable](const TVariant& v) { variable = v.AsText(); });
}

void TArg::Write(TVariant value) {
  if (!IsByRef()) return;
  FValue = std::move(value);
  FWritten = true;
}

void TArg::WriteBack() const {
  // FWritten is set only on by-reference arguments, so FStore is callable here.
  if (FWritten) FStore(FValue);
}

TVariant TAutomationObject::Call(const std::string& member, std::vector<TArg> args) {
  TVariant result = Invoke(member, args);
  for (const TArg& arg : args) arg.WriteBack();
  return result;
}

}  // namespace tillora
