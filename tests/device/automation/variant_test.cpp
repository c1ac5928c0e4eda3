/*
 * Pins down how a TVariant converts between integer, boolean, currency and text, and how a
 * driver's writes get back into the caller's variables. A table covers conversions that succeed,
 * and single tests cover those that raise EConvertError or depend on the decimal separator. The
 * by-reference tests go through TWritingObject, whose Invoke receives the arguments given to Call,
 * so the same conversions apply on the way back.
 */
#include <gtest/gtest.h>

#include "common/codepage.h"
#include "common/convert_error.h"
#include "common/number_format.h"
#include "device/automation/automation_object.h"

namespace tillora {
namespace {

// One source value with its four expected readings. currencyRaw counts ten-thousandths, so -7 is
// -70000.
struct TConversionCase {
  const char* name;
  TVariant value;
  int32_t integer;
  bool boolean;
  int64_t currencyRaw;
  std::string text;
};

class VariantConversion : public ::testing::TestWithParam<TConversionCase> {};

TEST_P(VariantConversion, GivesEachTypeByThePlatformsRules) {
  const TConversionCase& c = GetParam();
  EXPECT_EQ(c.value.AsInteger(), c.integer);
  EXPECT_EQ(c.value.AsBoolean(), c.boolean);
  EXPECT_EQ(c.value.AsCurrency().Raw(), c.currencyRaw);
  EXPECT_EQ(c.value.AsText(), c.text);
}

// True reads as -1, and thus as raw -10000. Halves round to the even neighbour: 2.5 gives 2, but
// 3.5 gives 4. Text is read as a number before it becomes a boolean, so "0" is false.
INSTANTIATE_TEST_SUITE_P(
    Kinds, VariantConversion,
    ::testing::Values(TConversionCase{"Empty", TVariant(), 0, false, 0, ""},
                      TConversionCase{"NegativeInteger", TVariant(-7), -7, true, -70000, "-7"},
                      TConversionCase{"True", TVariant(true), -1, true, -10000, "True"},
                      TConversionCase{"False", TVariant(false), 0, false, 0, "False"},
                      TConversionCase{"CurrencyHalfToEvenDown", TVariant(TCurrency::FromRaw(25000)), 2, true, 25000, "2.5"},
                      TConversionCase{"CurrencyHalfToEvenUp", TVariant(TCurrency::FromRaw(35000)), 4, true, 35000, "3.5"},
                      TConversionCase{"WholeCurrency", TVariant(TCurrency::FromRaw(300000)), 30, true, 300000, "30"},
                      TConversionCase{"NumericText", TVariant("12"), 12, true, 120000, "12"},
                      TConversionCase{"ZeroText", TVariant("0"), 0, false, 0, "0"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Variant, TextThatIsNoNumberRaisesAConversionError) {
  EXPECT_THROW(TVariant(Ru("Ошибок нет")).AsInteger(), EConvertError);
  EXPECT_THROW(TVariant("12a").AsBoolean(), EConvertError);
  EXPECT_TRUE(TVariant("True").AsBoolean());
}

TEST(Variant, CurrencyOutsideTheIntegerRangeRaises) {
  // Three billion is above 2147483647, the largest 32-bit integer; the conversion raises instead
  // of wrapping.
  EXPECT_THROW(TVariant(TCurrency::FromUnits(3'000'000'000LL)).AsInteger(), EConvertError);
}

TEST(Variant, CurrencyTextUsesTheDecimalSeparatorInForce) {
  // The separator is shared state outside the test, so the old one is put back at the end;
  // otherwise later tests would see "2,5" for 2.5.
  char saved = DecimalSeparator();
  SetDecimalSeparator(',');
  EXPECT_EQ(TVariant(TCurrency::FromRaw(25000)).AsText(), "2,5");
  EXPECT_EQ(TVariant("2,5").AsCurrency().Raw(), 25000);
  SetDecimalSeparator(saved);
}

// Without a constructor of its own for literals, C++ would prefer the built-in pointer-to-bool
// conversion to building a std::string, and "x" would become true.
TEST(Variant, ALiteralIsTextNotABoolean) {
  EXPECT_EQ(TVariant("x").Kind(), TVariant::TKind::Text);
  EXPECT_EQ(TVariant(uint8_t{7}).Kind(), TVariant::TKind::Integer);
}

// A callee that writes into its by-reference arguments, as a driver may.
class TWritingObject final : public TAutomationObject {
 public:
  TVariant Get(const std::string&) override { return TVariant(); }
  void Put(const std::string&, const TVariant&) override {}

 protected:
  // Ignores the member name and writes the same value to each argument, so a test sets Written
  // before Call.
  TVariant Invoke(const std::string&, std::vector<TArg>& args) override {
    for (TArg& arg : args) arg.Write(Written);
    return TVariant();
  }

 public:
  TVariant Written;
};

TEST(Arg, ByReferenceVariablesReceiveTheWrittenValueAndByValueOnesDoNot) {
  TWritingObject object;
  object.Written = 41;
  int32_t line = 1;
  uint8_t byte = 0;
  int32_t untouched = 5;
  object.Call("AddItem", {TArg::ByRef(line), TArg::ByRef(byte), untouched});
  EXPECT_EQ(line, 41);
  EXPECT_EQ(byte, 41);
  EXPECT_EQ(untouched, 5);

  object.Written = Ru("Кассир");
  std::string text;
  TCurrency sum;
  bool flag = false;
  // Cyrillic text is no number, so the write into a currency raises, and the error passes out
  // through Call.
  EXPECT_THROW(object.Call("X", {TArg::ByRef(sum)}), EConvertError);
  object.Written = "1.5";
  // One written value, converted by the type of each target: text "1.5" and raw 15000.
  object.Call("X", {TArg::ByRef(text), TArg::ByRef(sum)});
  EXPECT_EQ(text, "1.5");
  EXPECT_EQ(sum.Raw(), 15000);
  object.Written = true;
  object.Call("X", {TArg::ByRef(flag)});
  EXPECT_TRUE(flag);
}

TEST(Arg, AByteVariableRefusesAValueThatDoesNotFit) {
  TWritingObject object;
  object.Written = 256;
  uint8_t byte = 0;
  EXPECT_THROW(object.Call("AddItem", {TArg::ByRef(byte)}), EConvertError);
  // A failed write leaves the variable as it was; 256 must not wrap to a byte.
  EXPECT_EQ(byte, 0);
}

}  // namespace
}  // namespace tillora
