// The late-bound driver interface: get, put and call by member name.
#pragma once

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "device/automation/variant.h"

namespace tillora {

// The platform refused an automation request: the driver does not have the member, rejected the
// arguments, or no driver is registered under the ProgID. Register errors are not this: a driver
// reports those in its result properties.
class EAutomationError : public std::runtime_error {
 public:
  explicit EAutomationError(const std::string& message) : std::runtime_error(message) {}
};

// One argument of a method call. Passed by value, or by reference to a variable of the caller's
// that the callee may write into; the written value reaches the variable when the call returns.
class TArg {
 public:
  template <typename T>
    requires std::is_constructible_v<TVariant, T>
  TArg(T&& value) : FValue(std::forward<T>(value)) {}

  static TArg ByRef(int32_t& variable);
  static TArg ByRef(uint8_t& variable);
  static TArg ByRef(bool& variable);
  static TArg ByRef(TCurrency& variable);
  static TArg ByRef(std::string& variable);

  bool IsByRef() const { return static_cast<bool>(FStore); }
  const TVariant& Value() const { return FValue; }
  // The callee's write into a by-reference argument; a by-value argument ignores it.
  void Write(TVariant value);
  bool Written() const { return FWritten; }
  // Stores the written value into the caller's variable.
  void WriteBack() const;

 private:
  TArg(TVariant value, std::function<void(const TVariant&)> store);

  TVariant FValue;
  std::function<void(const TVariant&)> FStore;
  bool FWritten = false;
};

// A driver object driven late-bound: properties and methods are named at run time. A member the
// object does not have, or arguments it refuses, raise EAutomationError.
class TAutomationObject {
 public:
  virtual ~TAutomationObject() = default;

  virtual TVariant Get(const std::string& member) = 0;
  virtual void Put(const std::string& member, const TVariant& value) = 0;
  // Calls a method; by-reference arguments are written back before it returns. The result is
  // empty for a method that gives none.
  TVariant Call(const std::string& member, std::vector<TArg> args = {});

 protected:
  virtual TVariant Invoke(const std::string& member, std::vector<TArg>& args) = 0;
};

// Creates the driver object registered under a ProgID; EAutomationError when there is none.
using TDriverFactory = std::function<std::unique_ptr<TAutomationObject>(const std::string& progId)>;

}  // namespace tillora
