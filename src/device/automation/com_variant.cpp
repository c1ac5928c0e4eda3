// Conversions between the program's values and COM's VARIANT and BSTR.
#include "device/automation/com_variant.h"

#include <cstdio>

#include "device/automation/automation_object.h"

namespace tillora {
namespace {

// Carries values across the COM border in both directions, with text in code page 1251 on this
// side and UTF-16 on the other. ToVariant fills a VARIANT that the caller then owns and must
// clear. FromVariant leaves its source as it was: it resolves a by-reference value to a copy, maps
// that to a TVariant, and throws EAutomationError for what it cannot convert.
constexpr UINT kTextCodePage = 1251;

}  // namespace

std::wstring Widen(const std::string& text) {
  if (text.empty()) return std::wstring();
  int length = MultiByteToWideChar(kTextCodePage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  // The first call, given no buffer, only measures. The source length is passed explicitly, so no
  // terminator is counted and zero characters inside the text survive.
  std::wstring wide(static_cast<size_t>(length), L'\0');
  MultiByteToWideChar(kTextCodePage, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
  return wide;
}

std::string Narrow(const wchar_t* text, size_t size) {
  if (text == nullptr || size == 0) return std::string();
  int length = WideCharToMultiByte(kTextCodePage, 0, text, static_cast<int>(size), nullptr, 0, nullptr, nullptr);
  std::string narrow(static_cast<size_t>(length), '\0');
  WideCharToMultiByte(kTextCodePage, 0, text, static_cast<int>(size), narrow.data(), length, nullptr, nullptr);
  return narrow;
}

// A BSTR stores its own length, so text after an embedded zero is kept; a null BSTR gives an empty
// string.
std::string Narrow(BSTR text) { return Narrow(text, text ? SysStringLen(text) : 0); }

std::string DescribeHResult(HRESULT hr) {
  char code[16];
  std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(hr));
  wchar_t* message = nullptr;
  DWORD size = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                              nullptr, static_cast<DWORD>(hr), 0, reinterpret_cast<wchar_t*>(&message), 0, nullptr);
  std::string text = code;
  if (size != 0) {
    while (size > 0 && (message[size - 1] == L'\r' || message[size - 1] == L'\n' || message[size - 1] == L' ')) --size;
    text += " " + Narrow(message, size);
  }
  // FormatMessageW allocated the buffer, so it is freed here; when it found no message the pointer
  // is still null, which LocalFree accepts, and the text is the hex code alone.
  LocalFree(message);
  return text;
}

void ToVariant(const TVariant& value, VARIANT& out) {
  // Sets VT_EMPTY without releasing anything, so out must not hold a value that still needs
  // clearing.
  VariantInit(&out);
  switch (value.Kind()) {
    case TVariant::TKind::Empty: break;
    case TVariant::TKind::Integer:
      out.vt = VT_I4;
      out.lVal = value.AsInteger();
      break;
    case TVariant::TKind::Boolean:
      out.vt = VT_BOOL;
      out.boolVal = value.AsBoolean() ? VARIANT_TRUE : VARIANT_FALSE;
      break;
    case TVariant::TKind::Currency:
      out.vt = VT_CY;
      // CY counts ten-thousandths, so 12.50 crosses as 125000; the raw number is copied with no
      // rounding.
      out.cyVal.int64 = value.AsCurrency().Raw();
      break;
    case TVariant::TKind::Text: {
      std::wstring wide = Widen(value.AsText());
      out.vt = VT_BSTR;
      out.bstrVal = SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
      break;
    }
  }
}

// The conversion functions only read their source but are declared without const.
namespace {

VARIANTARG* Source(const VARIANT& in) { return const_cast<VARIANTARG*>(&in); }

TVariant FromPlainVariant(const VARIANT& in) {
  switch (in.vt) {
    case VT_EMPTY:
    case VT_NULL: return TVariant();
    case VT_I1: return int32_t{in.cVal};
    case VT_UI1: return int32_t{in.bVal};
    case VT_I2: return int32_t{in.iVal};
    case VT_UI2: return int32_t{in.uiVal};
    case VT_I4: return static_cast<int32_t>(in.lVal);
    case VT_INT: return static_cast<int32_t>(in.intVal);
    case VT_BOOL: return in.boolVal != VARIANT_FALSE;
    case VT_CY: return TCurrency::FromRaw(in.cyVal.int64);
    case VT_BSTR: return Narrow(in.bstrVal);
    default: break;
  }
  // Other numbers (unsigned, 64-bit, floating, decimal) as currency, anything else as text.
  VARIANT converted;
  VariantInit(&converted);
  TVariant result;
  // Currency is tried first: a double 2.5 arrives as raw 25000, while 1e300 overflows currency and
  // falls through to text.
  if (SUCCEEDED(VariantChangeType(&converted, Source(in), 0, VT_CY)))
    result = TCurrency::FromRaw(converted.cyVal.int64);
  else if (SUCCEEDED(VariantChangeType(&converted, Source(in), 0, VT_BSTR)))
    result = Narrow(converted.bstrVal);
  else
    throw EAutomationError("The driver returned a value of variant type " + std::to_string(in.vt));
  VariantClear(&converted);
  return result;
}

}  // namespace

TVariant FromVariant(const VARIANT& in) {
  if ((in.vt & VT_BYREF) == 0) return FromPlainVariant(in);
  VARIANT plain;
  VariantInit(&plain);
  // Follows the reference and copies the value, so FromPlainVariant can switch on a type without
  // the VT_BYREF flag.
  if (FAILED(VariantCopyInd(&plain, Source(in)))) throw EAutomationError("The driver returned an unreadable reference");
  TVariant result = FromPlainVariant(plain);
  VariantClear(&plain);
  return result;
}

}  // namespace tillora
