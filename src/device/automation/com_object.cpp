// The COM backend: driver objects created by ProgID and driven through IDispatch.
#include <windows.h>
#include <oleauto.h>

#include "device/automation/com_variant.h"
#include "device/automation/driver_surrogate.h"
#include "device/automation/platform_driver.h"

namespace tillora {
namespace {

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

// Why a driver could not be created. A 32-bit in-process driver is no class at all for a 64-bit
// program (REGDB_E_CLASSNOTREG; wine says REGDB_E_KEYMISSING) until the system's DLL surrogate
// hosts it: the message says how.
std::string CreationFailure(const std::string& progId, const CLSID& clsid, HRESULT hr) {
  std::string text = "The driver " + progId + " cannot be created: " + DescribeHResult(hr);
  if (hr != REGDB_E_CLASSNOTREG && hr != REGDB_E_KEYMISSING) return text;
  wchar_t classId[40];
  if (sizeof(void*) == 8 && StringFromGUID2(clsid, classId, 40) > 0 && ClassIs32BitOnly(Narrow(classId, wcslen(classId))))
    text += "; " + SurrogateAdvice(progId);
  return text;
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
    // A local server too: a 32-bit driver that the system's DLL surrogate hosts is one.
    hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER, IID_IDispatch,
                          reinterpret_cast<void**>(&dispatch));
    if (FAILED(hr)) throw EAutomationError(CreationFailure(progId, clsid, hr));
    return std::make_unique<TComObject>(dispatch);
  };
}

}  // namespace tillora
