// The emulated register as an in-process COM server: the five vendor ProgIDs, each an IDispatch
// object over the same emulator that the server has built in. On a Windows PC without a register
// it lets the server run its COM path end to end: CoCreateInstance by ProgID, late binding,
// by-reference arguments written back, property get and put.
//
// Its settings are tillora-emulator.ini beside the DLL, section [Emulator], with the keys the
// server's built-in emulator takes (Trace, Set.<Member>, Fail.<Method>).
#include <windows.h>
#include <oleauto.h>
#include <olectl.h>

#include <atomic>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/ini_file.h"
#include "device/automation/com_variant.h"
#include "device/automation/emulator.h"
#include "device/automation/register_profiles.h"

namespace tillora {
namespace {

// Set when the DLL is loaded. ModulePath needs it, because a null module would give the path of
// the host program instead of this DLL.
HMODULE gModule = nullptr;
std::atomic<long> gObjects{0};  // live objects and factory locks: the DLL stays while any is there

// ClassId and ClassIdText are the same id in two forms and must agree: DllGetClassObject compares
// the binary one, while registration writes the text.
struct TRegistration {
  const char* ProgId;
  CLSID ClassId;
  const char* ClassIdText;
};

// Each ProgId here must have a register profile, since TEmulatedRegister dereferences the result
// of the lookup.
const TRegistration kRegistrations[] = {
    {"AddIn.DrvFR", {0x6f1c2a01, 0x3b7d, 0x4e51, {0x9a, 0x41, 0x5d, 0x20, 0x7e, 0x11, 0xc0, 0x01}},
     "{6F1C2A01-3B7D-4E51-9A41-5D207E11C001}"},
    {"mstar.DrvMStar", {0x6f1c2a01, 0x3b7d, 0x4e51, {0x9a, 0x41, 0x5d, 0x20, 0x7e, 0x11, 0xc0, 0x02}},
     "{6F1C2A01-3B7D-4E51-9A41-5D207E11C002}"},
    {"AddIn.FprnM45", {0x6f1c2a01, 0x3b7d, 0x4e51, {0x9a, 0x41, 0x5d, 0x20, 0x7e, 0x11, 0xc0, 0x03}},
     "{6F1C2A01-3B7D-4E51-9A41-5D207E11C003}"},
    {"AddIn.MercuryFPrt1C", {0x6f1c2a01, 0x3b7d, 0x4e51, {0x9a, 0x41, 0x5d, 0x20, 0x7e, 0x11, 0xc0, 0x04}},
     "{6F1C2A01-3B7D-4E51-9A41-5D207E11C004}"},
    {"AddIn.S500Drv", {0x6f1c2a01, 0x3b7d, 0x4e51, {0x9a, 0x41, 0x5d, 0x20, 0x7e, 0x11, 0xc0, 0x05}},
     "{6F1C2A01-3B7D-4E51-9A41-5D207E11C005}"},
};

std::string ModulePath() {
  char path[MAX_PATH];
  DWORD length = GetModuleFileNameA(gModule, path, MAX_PATH);
  return std::string(path, length);
}

// One emulator for the process, as the server's built-in one: every object shares its trace.
std::shared_ptr<TEmulator> ProcessEmulator() {
  // Built at the first call and kept, so the settings file is read once; a change to it takes
  // effect only when the DLL is loaded again.
  static std::shared_ptr<TEmulator> emulator = [] {
    std::string path = ModulePath();
    // Keeps the folder with its separator: C:\emu\driver.dll gives C:\emu\tillora-emulator.ini.
    // Without a separator, npos + 1 wraps to 0 and the bare file name is left.
    path = path.substr(0, path.find_last_of("\\/") + 1) + "tillora-emulator.ini";
    TIniFile settings;
    settings.Load(path);
    return TEmulator::FromSettings(settings);
  }();
  return emulator;
}

// A refusal as the vendors' drivers raise it: an exception whose description names the fault.
HRESULT Raise(EXCEPINFO* info, const std::string& progId, const std::string& message) {
  // A caller may pass no EXCEPINFO; it then learns only that the call raised an exception.
  if (info == nullptr) return DISP_E_EXCEPTION;
  *info = EXCEPINFO{};
  info->scode = E_FAIL;
  // Both strings pass to the caller, who frees them, as COM requires.
  info->bstrSource = SysAllocString(Widen(progId).c_str());
  info->bstrDescription = SysAllocString(Widen(message).c_str());
  return DISP_E_EXCEPTION;
}

// A by-reference argument: a variable of the emulator's kind for the value behind the reference,
// and the reference itself, which gets the value the emulator left in the variable.
class TReference {
 public:
  explicit TReference(VARIANT& reference) : FReference(reference) {
    TVariant value = FromVariant(reference);
    switch (value.Kind()) {
      case TVariant::TKind::Integer: FInteger = value.AsInteger(); break;
      case TVariant::TKind::Boolean: FBoolean = value.AsBoolean(); break;
      case TVariant::TKind::Currency: FCurrency = value.AsCurrency(); break;
      // An empty variable is handled as text, so the emulator has a string to write its result
      // into.
      case TVariant::TKind::Empty:
      case TVariant::TKind::Text: FText = value.AsText(); break;
    }
    FKind = value.Kind();
  }

  // The argument refers to a member of this object, which therefore must neither move nor go away
  // until WriteBack has read the result.
  TArg Arg() {
    switch (FKind) {
      case TVariant::TKind::Integer: return TArg::ByRef(FInteger);
      case TVariant::TKind::Boolean: return TArg::ByRef(FBoolean);
      case TVariant::TKind::Currency: return TArg::ByRef(FCurrency);
      case TVariant::TKind::Empty:
      case TVariant::TKind::Text: break;
    }
    return TArg::ByRef(FText);
  }

  void WriteBack() {
    TVariant now;
    switch (FKind) {
      case TVariant::TKind::Integer: now = FInteger; break;
      case TVariant::TKind::Boolean: now = FBoolean; break;
      case TVariant::TKind::Currency: now = FCurrency; break;
      case TVariant::TKind::Empty:
      case TVariant::TKind::Text: now = FText; break;
    }
    VARIANT value;
    ToVariant(now, value);
    // The caller's variable is itself a VARIANT and can take any kind. Its old content is released
    // and the new value is moved in bitwise, so value must not be cleared afterwards.
    if (FReference.vt == (VT_BYREF | VT_VARIANT)) {
      VariantClear(FReference.pvarVal);
      *FReference.pvarVal = value;
      return;
    }
    VARIANT typed;
    VariantInit(&typed);
    // A typed reference accepts only its own type: for VT_BYREF | VT_I2 the value is converted to
    // VT_I2 first. If the conversion fails, the caller's variable keeps what it had.
    if (SUCCEEDED(VariantChangeType(&typed, &value, 0, static_cast<VARTYPE>(FReference.vt & ~VT_BYREF)))) Store(typed);
    VariantClear(&typed);
    VariantClear(&value);
  }

 private:
  void Store(VARIANT& typed) {
    switch (FReference.vt & ~VT_BYREF) {
      case VT_I4: *FReference.plVal = typed.lVal; break;
      case VT_I2: *FReference.piVal = typed.iVal; break;
      case VT_UI1: *FReference.pbVal = typed.bVal; break;
      case VT_BOOL: *FReference.pboolVal = typed.boolVal; break;
      case VT_CY: *FReference.pcyVal = typed.cyVal; break;
      case VT_BSTR:
        // The old string belongs to the variable and would leak if it were merely overwritten.
        SysFreeString(*FReference.pbstrVal);
        *FReference.pbstrVal = typed.bstrVal;
        typed.vt = VT_EMPTY;  // the reference owns the string now
        break;
      default: break;
    }
  }

  VARIANT& FReference;
  TVariant::TKind FKind = TVariant::TKind::Empty;
  int32_t FInteger = 0;
  bool FBoolean = false;
  TCurrency FCurrency;
  std::string FText;
};

// The IUnknown of an object of this DLL that offers one interface: its reference count, and its
// place in the count of live objects that keeps the DLL loaded.
template <typename TInterface, const IID* kInterfaceId>
class TComObject : public TInterface {
 public:
  TComObject() { ++gObjects; }
  virtual ~TComObject() { --gObjects; }
  TComObject(const TComObject&) = delete;
  TComObject& operator=(const TComObject&) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    // The reference handed out is counted here, and the caller releases it. A refused interface
    // leaves a null pointer.
    if (iid == IID_IUnknown || iid == *kInterfaceId) {
      *object = static_cast<TInterface*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++FReferences; }
  ULONG STDMETHODCALLTYPE Release() override {
    // The count is copied first, because the member no longer exists after the delete.
    ULONG left = --FReferences;
    if (left == 0) delete this;
    return left;
  }

 private:
  // Starts at 1 for the creator, who asks for the wanted interface and then releases this
  // reference. If the interface was refused, that release deletes the object.
  std::atomic<ULONG> FReferences{1};
};

// One driver object. Member names get their ids in the order they are first asked for; a name the
// vendor's driver does not have is unknown, as GetIDsOfNames of a real driver answers.
class TEmulatedRegister final : public TComObject<IDispatch, &IID_IDispatch> {
 public:
  // Each object gets its own driver, made by the factory of the emulator that the process shares.
  explicit TEmulatedRegister(const std::string& progId)
      : FProgId(progId), FProfile(*FindRegisterProfile(progId)), FDriver(ProcessEmulator()->Factory()(progId)) {}


  // There is no type information, so clients have to bind late, through GetIDsOfNames and Invoke.
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
    if (count == nullptr) return E_POINTER;
    *count = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo** info) override {
    if (info != nullptr) *info = nullptr;
    return DISP_E_BADINDEX;
  }

  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
    if (names == nullptr || ids == nullptr || count == 0) return E_INVALIDARG;
    HRESULT result = S_OK;
    // Only the first name is a member; the others would be argument names, and they keep this
    // value.
    for (UINT i = 0; i < count; ++i) ids[i] = DISPID_UNKNOWN;
    std::string name = Narrow(names[0], wcslen(names[0]));
    if (!HasMember(name)) return DISP_E_UNKNOWNNAME;
    // The first new name gets id 1, the next one 2. Lookup ignores case, so asking again in
    // another case returns the same id, while FNames keeps the first spelling. The size is read
    // before the name is added, which keeps id - 1 equal to its index.
    auto [found, added] = FIds.try_emplace(LowerName(name), static_cast<DISPID>(FNames.size() + 1));
    if (added) FNames.push_back(name);
    ids[0] = found->second;
    // The member's id has been filled in all the same.
    if (count > 1) result = DISP_E_UNKNOWNNAME;  // the members take no named arguments
    return result;
  }

  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                                   EXCEPINFO* info, UINT* badArgument) override {
    // Valid ids run from 1 to the number of names handed out. Zero and the negative ids have fixed
    // meanings in Automation and are not used for members.
    if (id < 1 || static_cast<size_t>(id) > FNames.size()) return DISP_E_MEMBERNOTFOUND;
    if (params == nullptr) return E_INVALIDARG;
    const std::string& member = FNames[static_cast<size_t>(id) - 1];
    if (result != nullptr) VariantInit(result);
    // An exception must not cross the COM boundary, so a refusal by the emulator becomes an
    // EXCEPINFO for the caller.
    try {
      if (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) return PutProperty(member, *params, badArgument);
      // Late-bound clients often set the method and the property-get flags together, as they
      // cannot tell which it is; the call then goes as a method.
      TVariant value = (flags & DISPATCH_METHOD) ? CallMethod(member, *params) : GetProperty(member, *params);
      if (result != nullptr) ToVariant(value, *result);
      return S_OK;
    } catch (const std::exception& e) {
      return Raise(info, FProgId, e.what());
    }
  }

 private:
  bool HasMember(const std::string& name) const {
    for (const std::string& member : FProfile.Members)
      if (LowerName(member) == LowerName(name)) return true;
    return false;
  }

  HRESULT PutProperty(const std::string& member, const DISPPARAMS& params, UINT* badArgument) {
    if (params.cArgs != 1) return DISP_E_BADPARAMCOUNT;
    // Automation passes the new value of a property as one argument named DISPID_PROPERTYPUT.
    if (params.cNamedArgs != 1 || params.rgdispidNamedArgs[0] != DISPID_PROPERTYPUT) {
      if (badArgument != nullptr) *badArgument = 0;
      return DISP_E_PARAMNOTOPTIONAL;
    }
    FDriver->Put(member, FromVariant(params.rgvarg[0]));
    return S_OK;
  }

  TVariant GetProperty(const std::string& member, const DISPPARAMS& params) {
    // A property read with arguments can only be handled as a call.
    if (params.cArgs != 0) return CallMethod(member, params);
    return FDriver->Get(member);
  }

  // DISPPARAMS holds the arguments last first.
  TVariant CallMethod(const std::string& member, const DISPPARAMS& params) {
    // A deque, because adding to its end leaves earlier elements in place; a vector could move
    // them while args already refers to their members.
    std::deque<TReference> references;
    std::vector<TArg> args;
    // Walks from the last index down to restore the written order: with three arguments, rgvarg[2]
    // is the first. The test comes before the decrement, so zero arguments give no pass and the
    // unsigned index does no harm.
    for (UINT i = params.cArgs; i-- > 0;) {
      VARIANT& arg = params.rgvarg[i];
      if (arg.vt & VT_BYREF) {
        args.push_back(references.emplace_back(arg).Arg());
      } else {
        args.push_back(FromVariant(arg));
      }
    }
    TVariant value = FDriver->Call(member, std::move(args));
    // Reached only if the call succeeded; when it throws, the caller's variables stay untouched.
    for (TReference& reference : references) reference.WriteBack();
    return value;
  }

  std::string FProgId;
  const TRegisterProfile& FProfile;
  std::unique_ptr<TAutomationObject> FDriver;
  std::map<std::string, DISPID> FIds;  // by lower-case name
  std::vector<std::string> FNames;     // by id - 1, as first asked for
};

class TClassFactory final : public TComObject<IClassFactory, &IID_IClassFactory> {
 public:
  explicit TClassFactory(const char* progId) : FProgId(progId) {}


  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    // The objects cannot become part of an outer object.
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    TEmulatedRegister* created = nullptr;
    try {
      created = new TEmulatedRegister(FProgId);
    } catch (const std::exception&) {
      return E_OUTOFMEMORY;
    }
    // On success the interface holds a second reference, and the release below leaves the client's
    // one. On refusal the release destroys the object.
    HRESULT hr = created->QueryInterface(iid, object);
    created->Release();
    return hr;
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override {
    // A lock counts like a live object, so a client can keep the DLL loaded while it holds none.
    lock ? ++gObjects : --gObjects;
    return S_OK;
  }

 private:
  // Points to a literal in kRegistrations, so it stays valid as long as the DLL is loaded.
  const char* FProgId;
};

// Creates the key if needed. A null name sets the key's default value.
bool SetKey(const std::string& key, const char* name, const std::string& value) {
  HKEY handle = nullptr;
  if (RegCreateKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &handle, nullptr) != ERROR_SUCCESS)
    return false;
  // The size includes the terminating null, as a REG_SZ value requires.
  LONG status = RegSetValueExA(handle, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                               static_cast<DWORD>(value.size() + 1));
  RegCloseKey(handle);
  return status == ERROR_SUCCESS;
}

}  // namespace
}  // namespace tillora

using namespace tillora;

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    gModule = instance;
    // Nothing here depends on threads starting or ending, so those notifications are turned off.
    DisableThreadLibraryCalls(instance);
  }
  return TRUE;
}

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID classId, REFIID iid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  // The factory found here carries the ProgID, which decides the profile and driver of the objects
  // it creates.
  for (const TRegistration& registration : kRegistrations) {
    if (!IsEqualCLSID(classId, registration.ClassId)) continue;
    auto* factory = new TClassFactory(registration.ProgId);
    HRESULT hr = factory->QueryInterface(iid, object);
    factory->Release();
    return hr;
  }
  return CLASS_E_CLASSNOTAVAILABLE;
}

// Unloading earlier would leave clients with pointers into code that is gone.
extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE DllCanUnloadNow() { return gObjects == 0 ? S_OK : S_FALSE; }

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE DllRegisterServer() {
  std::string path = ModulePath();
  for (const TRegistration& registration : kRegistrations) {
    std::string description = std::string("Tillora emulated register (") + registration.ProgId + ")";
    std::string classKey = std::string("CLSID\\") + registration.ClassIdText;
    // COM follows these keys from the ProgID to the class id and on to the DLL's path. The
    // Apartment model keeps the calls to an object on the thread of its apartment, which matters
    // because FIds and FNames have no lock. The chain stops at the first key that cannot be
    // written.
    bool written = SetKey(registration.ProgId, nullptr, description) &&
                   SetKey(std::string(registration.ProgId) + "\\CLSID", nullptr, registration.ClassIdText) &&
                   SetKey(classKey, nullptr, description) && SetKey(classKey + "\\ProgID", nullptr, registration.ProgId) &&
                   SetKey(classKey + "\\InprocServer32", nullptr, path) &&
                   SetKey(classKey + "\\InprocServer32", "ThreadingModel", "Apartment");
    if (!written) return SELFREG_E_CLASS;
  }
  return S_OK;
}

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE DllUnregisterServer() {
  for (const TRegistration& registration : kRegistrations) {
    // Removes the key with its subkeys. The results are not looked at, so unregistering succeeds
    // even if the keys were never there.
    RegDeleteTreeA(HKEY_CLASSES_ROOT, registration.ProgId);
    RegDeleteTreeA(HKEY_CLASSES_ROOT, (std::string("CLSID\\") + registration.ClassIdText).c_str());
  }
  return S_OK;
}
