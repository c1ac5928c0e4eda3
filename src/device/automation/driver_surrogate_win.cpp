// The DLL surrogate on Windows: the class's AppID with an empty DllSurrogate, per machine, in the
// 32-bit registry view where a 32-bit driver's class is registered.
#include <windows.h>

#include <optional>

#include "device/automation/driver_surrogate.h"

namespace tillora {
namespace {

// What the surrogate registration writes into an AppID key it creates: a key with this
// description is this program's and goes again with --remove.
std::string OwnDescription(const std::string& progId) { return progId + " in the system's DLL surrogate (tillora --surrogate)"; }

// The text Failed returns for ERROR_ACCESS_DENIED in place of the system's own message, since the
// cure is known.
const char* const kAdministrator =
    "--surrogate needs administrator rights: run it from a command prompt opened with \"Run as administrator\"";

// Both key paths are relative to a root, so the same path serves HKEY_LOCAL_MACHINE and
// HKEY_CURRENT_USER. The caller chooses the 32-bit or 64-bit view separately, through the access
// flags.
std::string ClassKey(const std::string& classId) { return "Software\\Classes\\CLSID\\" + classId; }
std::string AppIdKey(const std::string& appId) { return "Software\\Classes\\AppID\\" + appId; }

// A key that cannot be opened counts as absent, whatever the reason. The view flag joins the
// access rights, because a 64-bit and a 32-bit key can exist side by side under one path.
bool KeyExists(HKEY root, const std::string& key, REGSAM view) {
  HKEY handle = nullptr;
  if (RegOpenKeyExA(root, key.c_str(), 0, KEY_READ | view, &handle) != ERROR_SUCCESS) return false;
  RegCloseKey(handle);
  return true;
}

// Reads one REG_SZ value; a null name means the key's default value. A missing key or value,
// another type, or a text that does not fit the buffer gives nullopt.
std::optional<std::string> ReadText(HKEY root, const std::string& key, const char* name, REGSAM view) {
  HKEY handle = nullptr;
  if (RegOpenKeyExA(root, key.c_str(), 0, KEY_READ | view, &handle) != ERROR_SUCCESS) return std::nullopt;
  char value[512];
  // One byte is held back for the terminator set below: registry strings may be stored without
  // one, and with at most 511 bytes read value[size] stays inside the array.
  DWORD size = sizeof value - 1, type = 0;
  LONG status = RegQueryValueExA(handle, name, nullptr, &type, reinterpret_cast<BYTE*>(value), &size);
  RegCloseKey(handle);
  if (status != ERROR_SUCCESS || type != REG_SZ) return std::nullopt;
  value[size] = '\0';
  return std::string(value);
}

// The stored size counts the terminating zero, as REG_SZ expects: "abc" is written as 4 bytes. A
// null name writes the key's default value.
LONG WriteText(HKEY key, const char* name, const std::string& value) {
  return RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()), static_cast<DWORD>(value.size() + 1));
}

// The ProgID's class as the registry names it ("{...}"), in either view (ProgIDs are shared).
std::optional<std::string> ProgIdClass(const std::string& progId) {
  // The first view with an answer wins, the 64-bit one being asked first. HKEY_CLASSES_ROOT merges
  // per-user and per-machine classes, so the class found may be registered for this user alone;
  // SurrogateClass sorts that out.
  for (REGSAM view : {KEY_WOW64_64KEY, KEY_WOW64_32KEY})
    if (auto classId = ReadText(HKEY_CLASSES_ROOT, progId + "\\CLSID", nullptr, view)) return classId;
  return std::nullopt;
}

// Either kind of server counts, in-process (InprocServer32) or a separate program (LocalServer32).
// The class key alone does not: it may exist without a server.
bool RegisteredFor(HKEY root, const std::string& classId, REGSAM view) {
  return KeyExists(root, ClassKey(classId) + "\\InprocServer32", view) ||
         KeyExists(root, ClassKey(classId) + "\\LocalServer32", view);
}

// Turns a Windows error code into a result with Ok false. Lack of rights gets the fixed advice;
// any other code gets `what` followed by the system's message.
TSurrogateResult Failed(const std::string& what, LONG status) {
  if (status == ERROR_ACCESS_DENIED) return {false, kAdministrator};
  char* message = nullptr;
  FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                 static_cast<DWORD>(status), 0, reinterpret_cast<char*>(&message), 0, nullptr);
  // FormatMessageA allocates the buffer and leaves the pointer null when it has no text for the
  // code, hence the fallback to the bare number. The text is copied here, before LocalFree
  // releases the buffer.
  std::string text = what + ": " + (message ? message : "error " + std::to_string(status));
  LocalFree(message);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return {false, text};
}

// The class of a driver that the surrogate can host: registered per machine for 32-bit programs
// only. Otherwise the reason in words.
std::optional<std::string> SurrogateClass(const std::string& progId, TSurrogateResult& refusal) {
  // The checks run from the ProgID to its class and then to the views. When nullopt is returned,
  // `refusal` has been filled and the caller passes it on as its own result.
  std::optional<std::string> classId = ProgIdClass(progId);
  if (!classId) {
    refusal = {false, "No driver is registered under the ProgID " + progId +
                          ": install the driver first (its installer, or regsvr32 as administrator)"};
    return std::nullopt;
  }
  // The 64-bit view is checked first, so a driver registered in both views is left alone. This
  // refusal has Ok true: nothing needs doing, which is no failure.
  if (RegisteredFor(HKEY_LOCAL_MACHINE, *classId, KEY_WOW64_64KEY)) {
    refusal = {true, "The driver " + progId + " is registered for 64-bit programs: Tillora creates it as it is, "
                                               "no surrogate is needed"};
    return std::nullopt;
  }
  if (!RegisteredFor(HKEY_LOCAL_MACHINE, *classId, KEY_WOW64_32KEY)) {
    // Looked up only to choose the wording: a class registered per user needs another remedy than
    // one that is not registered at all.
    bool perUser = RegisteredFor(HKEY_CURRENT_USER, *classId, KEY_WOW64_64KEY) ||
                   RegisteredFor(HKEY_CURRENT_USER, *classId, KEY_WOW64_32KEY);
    refusal = {false, "The class " + *classId + " of " + progId +
                          (perUser ? " is registered for this user only, which the service (LocalSystem) and other "
                                     "users do not see: register the driver per machine (regsvr32 as administrator)"
                                   : " is not registered: install the driver again")};
    return std::nullopt;
  }
  return classId;
}

}  // namespace

// A per-user registration does not count, as only HKEY_LOCAL_MACHINE is read. A class present in
// both views gives false.
bool ClassIs32BitOnly(const std::string& classId) {
  return !RegisteredFor(HKEY_LOCAL_MACHINE, classId, KEY_WOW64_64KEY) &&
         RegisteredFor(HKEY_LOCAL_MACHINE, classId, KEY_WOW64_32KEY);
}

// Builds the text and checks nothing: the caller must know already that the driver is 32-bit only,
// for instance from ClassIs32BitOnly.
std::string SurrogateAdvice(const std::string& progId) {
  return "the driver " + progId + " is a 32-bit in-process driver, which a 64-bit program cannot load: "
         "register it for the system's DLL surrogate with \"tillora --surrogate " + progId +
         "\" (as administrator), or install the vendor's 64-bit driver";
}

// SurrogateClass decides whether there is anything to register. After that come the AppID key with
// its DllSurrogate value and, where the class has no AppID yet, the link from the class to that
// key.
TSurrogateResult RegisterDriverSurrogate(const std::string& progId) {
  TSurrogateResult refusal;
  std::optional<std::string> classId = SurrogateClass(progId, refusal);
  if (!classId) return refusal;
  // A vendor's own AppID (security, a named surrogate) is kept; the class's id serves otherwise.
  std::optional<std::string> appId = ReadText(HKEY_LOCAL_MACHINE, ClassKey(*classId), "AppID", KEY_WOW64_32KEY);
  // An AppID is a GUID in braces just as a class id is, so the class's own id can stand in for a
  // missing one.
  const std::string id = appId.value_or(*classId);
  if (auto surrogate = ReadText(HKEY_LOCAL_MACHINE, AppIdKey(id), "DllSurrogate", KEY_WOW64_32KEY)) {
    return {true, surrogate->empty() ? "The driver " + progId + " is registered for the system's DLL surrogate already"
                                     : "The driver " + progId + " runs in the surrogate " + *surrogate + " already"};
  }
  HKEY key = nullptr;
  DWORD disposition = 0;
  // Opens the key if it exists and creates it otherwise; `disposition` tells which. The 32-bit
  // view must be the one used for the class, or the two entries would not be found together.
  LONG status = RegCreateKeyExA(HKEY_LOCAL_MACHINE, AppIdKey(id).c_str(), 0, nullptr, 0,
                                KEY_READ | KEY_WRITE | KEY_WOW64_32KEY, nullptr, &key, &disposition);
  if (status != ERROR_SUCCESS) return Failed("The AppID " + id + " cannot be written", status);
  // The description is written only into a key created just now. RemoveDriverSurrogate deletes a
  // key that bears it, so marking a vendor's key would cause that key to be deleted later.
  if (disposition == REG_CREATED_NEW_KEY) status = WriteText(key, nullptr, OwnDescription(progId));
  if (status == ERROR_SUCCESS) status = WriteText(key, "DllSurrogate", "");
  // The key is closed before the status is looked at, so a failed write does not leak the handle.
  RegCloseKey(key);
  if (status != ERROR_SUCCESS) return Failed("The AppID " + id + " cannot be written", status);
  // A class that names an AppID already leads to the key written above; only one without gets the
  // value.
  if (!appId) {
    status = RegOpenKeyExA(HKEY_LOCAL_MACHINE, ClassKey(*classId).c_str(), 0, KEY_WRITE | KEY_WOW64_32KEY, &key);
    if (status == ERROR_SUCCESS) {
      status = WriteText(key, "AppID", id);
      RegCloseKey(key);
    }
    if (status != ERROR_SUCCESS) return Failed("The class " + *classId + " cannot be given its AppID", status);
  }
  return {true, "The driver " + progId + " (class " + *classId + ", 32-bit) runs in the system's DLL surrogate "
                "(dllhost.exe) when a 64-bit program creates it; \"tillora --surrogate " + progId +
                " --remove\" undoes it"};
}

// Takes the class straight from ProgIdClass and not through SurrogateClass, so the registration
// can be undone even if a 64-bit driver has been installed since.
TSurrogateResult RemoveDriverSurrogate(const std::string& progId) {
  std::optional<std::string> classId = ProgIdClass(progId);
  if (!classId) return {false, "No driver is registered under the ProgID " + progId};
  std::optional<std::string> appId = ReadText(HKEY_LOCAL_MACHINE, ClassKey(*classId), "AppID", KEY_WOW64_32KEY);
  // Both the class's AppID and the DllSurrogate under it must be there. Otherwise the call
  // succeeds without a change, so repeating it does no harm.
  if (!appId || !ReadText(HKEY_LOCAL_MACHINE, AppIdKey(*appId), "DllSurrogate", KEY_WOW64_32KEY))
    return {true, "The driver " + progId + " is not registered for the DLL surrogate: nothing to undo"};
  LONG status = ERROR_SUCCESS;
  // OwnDescription's text is the mark of a key made here, compared exactly. Changing its wording
  // would make keys written earlier look like a vendor's, and they would then lose only their
  // DllSurrogate. A missing description compares unequal too.
  if (ReadText(HKEY_LOCAL_MACHINE, AppIdKey(*appId), nullptr, KEY_WOW64_32KEY) == OwnDescription(progId)) {
    // The key goes first and the class's AppID value after it; if the deletion fails, the class is
    // left as it was.
    status = RegDeleteKeyExA(HKEY_LOCAL_MACHINE, AppIdKey(*appId).c_str(), KEY_WOW64_32KEY, 0);
    HKEY key = nullptr;
    if (status == ERROR_SUCCESS)
      status = RegOpenKeyExA(HKEY_LOCAL_MACHINE, ClassKey(*classId).c_str(), 0, KEY_WRITE | KEY_WOW64_32KEY, &key);
    if (status == ERROR_SUCCESS) {
      status = RegDeleteValueA(key, "AppID");
      RegCloseKey(key);
    }
  } else {
    // The vendor's own AppID stays; only the surrogate goes.
    HKEY key = nullptr;
    status = RegOpenKeyExA(HKEY_LOCAL_MACHINE, AppIdKey(*appId).c_str(), 0, KEY_WRITE | KEY_WOW64_32KEY, &key);
    if (status == ERROR_SUCCESS) {
      status = RegDeleteValueA(key, "DllSurrogate");
      RegCloseKey(key);
    }
  }
  if (status != ERROR_SUCCESS) return Failed("The surrogate of " + progId + " cannot be removed", status);
  return {true, "The driver " + progId + " is no longer registered for the system's DLL surrogate"};
}

}  // namespace tillora
