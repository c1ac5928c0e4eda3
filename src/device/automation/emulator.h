// The built-in emulated registers behind the five vendor ProgIDs, and the recording driver.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/ini_file.h"
#include "device/automation/automation_object.h"

namespace tillora {

// The built-in emulated registers behind the five vendor ProgIDs, and the recording driver the
// tests script. Without scripting each behaves as a healthy register: result 0, ready modes,
// document numbers that grow by one per closed document. Every member access is traced, one line
// each, in UTF-8:
//   put <Member> = <value>
//   get <Member> -> <value>
//   call <Member>(<arg>, ...) -> <value>
// Integers in decimal, true/false, currency with four places, text in double quotes with \" and
// \\ (and control characters) escaped, "empty" for no value; a by-reference argument has a leading
// "&" and, when the driver wrote into it, " => <new value>".
// A member that the vendor's driver does not have is refused with EAutomationError, so that a
// call the adapter must not make shows up in the tests.
class TEmulator : public std::enable_shared_from_this<TEmulator> {
 public:
  // Keeps the trace in memory for Trace(): the tests' recording driver.
  static std::shared_ptr<TEmulator> Create();
  // The product's emulator, from section [Emulator]: Trace=<file> appends every trace line to that file; Set.<Member>=<value>
  // fixes what a get of the property or a call of the method returns; Fail.<Method>=<code> makes
  // the result property read that code after each call of the method.
  static std::shared_ptr<TEmulator> FromSettings(const TIniFile& settings);

  // Creates the five ProgIDs as emulated registers that share this emulator's script and trace.
  TDriverFactory Factory();

  void Set(const std::string& member, TVariant value);
  // Successive accesses take the values in turn; the last one stays.
  void SetSequence(const std::string& member, std::vector<TVariant> values);
  void Fail(const std::string& method, int32_t code);
  void Refuse(const std::string& member);
  // Runs when the method is called, before its trace line: may write into by-reference arguments.
  void OnCall(const std::string& method, std::function<void(std::vector<TArg>&)> action);

  // A line of the caller's own among the accesses (the tests put their pauses there).
  void Mark(const std::string& line);
  const std::vector<std::string>& Trace() const { return FTrace; }
  void ClearTrace() { FTrace.clear(); }
  // How many emulated driver objects were released.
  int Released() const { return FReleased; }

 private:
  friend class TEmulatedDriver;
  TEmulator() = default;

  std::optional<TVariant> Scripted(const std::string& member);
  int32_t FailCode(const std::string& method) const;
  bool IsRefused(const std::string& member) const;
  void RunAction(const std::string& method, std::vector<TArg>& args) const;
  // The line for the trace; the file gets fileLine instead when one is given.
  void Record(const std::string& line, const std::string& fileLine = {});

  std::map<std::string, std::vector<TVariant>> FScripted;  // lower-case member names
  std::map<std::string, int32_t> FFailures;
  std::map<std::string, std::function<void(std::vector<TArg>&)>> FActions;
  std::vector<std::string> FRefused;
  std::optional<TIniFile> FSettings;
  std::string FTracePath;
  bool FKeepTrace = true;  // a running server keeps only the file, which can grow without bound
  std::vector<std::string> FTrace;
  int FReleased = 0;
};

// A value as the trace shows it.
std::string TraceValue(const TVariant& value);
// A settings text as a value: true/false, a 32-bit integer, a decimal with "." as currency, else text.
TVariant ParseSettingValue(const std::string& text);

}  // namespace tillora
