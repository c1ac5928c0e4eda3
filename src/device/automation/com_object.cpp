// The COM backend: driver objects created by ProgID and driven through IDispatch.
#include <windows.h>
#include <oleauto.h>

#include <cstdio>

#include "platform_driver.h"

namespace tillora {
namespace {

constexpr UINT kTextCodePage = 1251;

std::wstring Widen(const std::string& text) {
  if (text.empty()) return std::wstring();
  int length = MultiByteToWideChar(kTextCodePage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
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
  LocalFree(message);
  return text;
}

// The driver's own words when it raised an exception, else the system's for the code.
std::string DescribeFailure(HRESULT hr, EXCEPINFO& info) {
  if (hr != DISP_E_EXCEPTION) return DescribeHResult(hr);
  if (info.pfnDeferredFillIn != nullptr) info.pfnDeferredFillIn(&info);
  std::string text = info.bstrDescription ? Narrow(info.bstrDescription) : DescribeHResult(info.scode);
  SysFreeString(info.bstrSource);
  SysFreeString(info.bstrDescription);
  SysFreeString(info.bstrHelpFile);
  return text;
}

// Fills an empty VARIANT; the caller clears it.
void ToVariant(const TVariant& value, VARIANT& out) {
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
  if (SUCCEEDED(VariantChangeType(&converted, Source(in), 0, VT_CY)))
    result = TCurrency::FromRaw(converted.cyVal.int64);
  else if (SUCCEEDED(VariantChangeType(&converted, Source(in), 0, VT_BSTR)))
    result = Narrow(converted.bstrVal);
  else
    throw EAutomationError("The driver returned a value of variant type " + std::to_string(in.vt));
  VariantClear(&converted);
  return result;
}

TVariant FromVariant(const VARIANT& in) {
  if ((in.vt & VT_BYREF) == 0) return FromPlainVariant(in);
  VARIANT plain;
  VariantInit(&plain);
  if (FAILED(VariantCopyInd(&plain, Source(in)))) throw EAutomationError("The driver returned an unreadable reference");
  TVariant result = FromPlainVariant(plain);
  VariantClear(&plain);
  return result;
}

// The arguments of one Invoke, last first as DISPPARAMS wants them. A by-reference argument is
// passed as a typed reference to a holder that lives as long as the call; the value the driver
// left in the holder is written back.
class TDispatchArguments {
 public:
  explicit TDispatchArguments(std::vector<TArg>& args) : FArgs(args), FHolders(args.size()), FPassed(args.size()) {
    for (size_t i = 0; i < args.size(); ++i) {
      VARIANT& passed = FPassed[args.size() - 1 - i];
      ToVariant(args[i].Value(), FHolders[i]);
      if (args[i].IsByRef()) Reference(FHolders[i], passed);
      else passed = FHolders[i];
    }
  }
  ~TDispatchArguments() {
    for (VARIANT& holder : FHolders) VariantClear(&holder);
  }
  TDispatchArguments(const TDispatchArguments&) = delete;
  TDispatchArguments& operator=(const TDispatchArguments&) = delete;

  VARIANT* Data() { return FPassed.empty() ? nullptr : FPassed.data(); }
  UINT Count() const { return static_cast<UINT>(FPassed.size()); }

  void WriteBack() {
    for (size_t i = 0; i < FArgs.size(); ++i) {
      if (!FArgs[i].IsByRef()) continue;
      TVariant now = FromVariant(FHolders[i]);
      if (!(now == FArgs[i].Value())) FArgs[i].Write(now);
    }
  }

 private:
  static void Reference(VARIANT& holder, VARIANT& passed) {
    VariantInit(&passed);
    switch (holder.vt) {
      case VT_I4: passed.plVal = &holder.lVal; break;
      case VT_BOOL: passed.pboolVal = &holder.boolVal; break;
      case VT_CY: passed.pcyVal = &holder.cyVal; break;
      case VT_BSTR: passed.pbstrVal = &holder.bstrVal; break;
      default:
        passed.vt = VT_BYREF | VT_VARIANT;
        passed.pvarVal = &holder;
        return;
    }
    passed.vt = static_cast<VARTYPE>(VT_BYREF | holder.vt);
  }

  std::vector<TArg>& FArgs;
  std::vector<VARIANT> FHolders;
  std::vector<VARIANT> FPassed;
};

class TComObject final : public TAutomationObject {
 public:
  explicit TComObject(IDispatch* dispatch) : FDispatch(dispatch) {}
  ~TComObject() override { FDispatch->Release(); }
  TComObject(const TComObject&) = delete;
  TComObject& operator=(const TComObject&) = delete;

  TVariant Get(const std::string& member) override {
    std::vector<TArg> none;
    return Dispatch(member, DISPATCH_PROPERTYGET, none, false);
  }

  void Put(const std::string& member, const TVariant& value) override {
    std::vector<TArg> args{value};
    Dispatch(member, DISPATCH_PROPERTYPUT, args, true);
  }

 protected:
  // As the platform's late binding calls: a method, or a property with arguments.
  TVariant Invoke(const std::string& member, std::vector<TArg>& args) override {
    return Dispatch(member, DISPATCH_METHOD | DISPATCH_PROPERTYGET, args, false);
  }

 private:
  DISPID MemberId(const std::string& member) {
    std::wstring name = Widen(member);
    LPOLESTR names[] = {name.data()};
    DISPID id = DISPID_UNKNOWN;
    HRESULT hr = FDispatch->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
    if (FAILED(hr)) throw EAutomationError("The driver has no member " + member + ": " + DescribeHResult(hr));
    return id;
  }

  TVariant Dispatch(const std::string& member, WORD flags, std::vector<TArg>& args, bool put) {
    DISPID id = MemberId(member);
    TDispatchArguments passed(args);
    DISPID named = DISPID_PROPERTYPUT;
    DISPPARAMS params{passed.Data(), put ? &named : nullptr, passed.Count(), put ? 1u : 0u};
    VARIANT result;
    VariantInit(&result);
    EXCEPINFO info{};
    UINT badArgument = 0;
    HRESULT hr = FDispatch->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &params, put ? nullptr : &result,
                                   &info, &badArgument);
    if (FAILED(hr)) throw EAutomationError("The driver refused " + member + ": " + DescribeFailure(hr, info));
    TVariant value;
    try {
      value = FromVariant(result);
      passed.WriteBack();
    } catch (...) {
      VariantClear(&result);
      throw;
    }
    VariantClear(&result);
    return value;
  }

  IDispatch* FDispatch;
};

// COM is entered once per thread, in the single-threaded apartment the drivers expect.
void EnterComOnce() {
  thread_local HRESULT entered = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  (void)entered;
}

}  // namespace

TDriverFactory PlatformDriverFactory() {
  return [](const std::string& progId) -> std::unique_ptr<TAutomationObject> {
    EnterComOnce();
    std::wstring name = Widen(progId);
    CLSID clsid;
    HRESULT hr = CLSIDFromProgID(name.c_str(), &clsid);
    if (FAILED(hr)) throw EAutomationError("No driver is registered under the ProgID " + progId + ": " + DescribeHResult(hr));
    IDispatch* dispatch = nullptr;
    hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER, IID_IDispatch,
                          reinterpret_cast<void**>(&dispatch));
    if (FAILED(hr)) throw EAutomationError("The driver " + progId + " cannot be created: " + DescribeHResult(hr));
    return std::make_unique<TComObject>(dispatch);
  };
}

}  // namespace tillora
