// The COM backend against a real automation object of the system (Scripting.Dictionary), run
// under wine by com_wine_test.sh. Prints one line per check and "N passed, N failed".
#include <cstdio>
#include <functional>
#include <string>

#include "common/codepage.h"
#include "device/automation/platform_driver.h"

using namespace tillora;

namespace {

// Only Check changes the two counters, and gFailed alone decides the exit code.
int gPassed = 0;
int gFailed = 0;

void Check(bool ok, const std::string& what) {
  std::printf("%s %s\n", ok ? "ok  " : "FAIL", what.c_str());
  // The conditional yields the counter itself, not a copy, so the increment lands in the chosen
  // one.
  ++(ok ? gPassed : gFailed);
}

// Passes only on EAutomationError. An unrelated exception leaves Run, and the checks after it are
// skipped.
void CheckRaises(const std::function<void()>& action, const std::string& what) {
  try {
    action();
    Check(false, what + " (nothing raised)");
  } catch (const EAutomationError& e) {
    Check(true, what + ": " + Cp1251ToUtf8(e.what()));
  }
}

void Run() {
  TDriverFactory create = PlatformDriverFactory();
  std::unique_ptr<TAutomationObject> dictionary = create("Scripting.Dictionary");
  Check(dictionary->Call("Add", {"a", 1}).IsEmpty(), "Add(\"a\", 1) gives no result");
  std::string cyrillicKey = Ru("Кассир1");
  // Raw currency counts ten-thousandths, so 255000 is 25.5.
  dictionary->Call("Add", {TArg::ByRef(cyrillicKey), TCurrency::FromRaw(255000)});
  Check(dictionary->Get("Count").AsInteger() == 2, "Count is 2 after two Add calls");
  Check(dictionary->Call("Exists", {cyrillicKey}).AsBoolean(), "a Cyrillic key passed by reference is found");
  Check(dictionary->Call("Item", {cyrillicKey}) == TVariant(TCurrency::FromRaw(255000)),
        "a currency item comes back as the same currency (VT_CY)");
  Check(dictionary->Call("Item", {"a"}) == TVariant(1), "an integer item comes back as the integer");
  Check(!dictionary->Call("Exists", {"b"}).AsBoolean(), "an absent key is not found");
  // A dictionary that already holds items refuses a change of CompareMode, hence a second, empty
  // one.
  std::unique_ptr<TAutomationObject> empty = create("Scripting.Dictionary");
  empty->Put("CompareMode", 1);
  Check(empty->Get("CompareMode").AsInteger() == 1, "a put property reads back");
  CheckRaises([&] { dictionary->Get("NoSuchMember"); }, "an unknown member raises");
  // Key "a" was added at the start, and Add fails on a key that exists.
  CheckRaises([&] { dictionary->Call("Add", {"a", 2}); }, "a method that fails raises");
  CheckRaises([&] { create("Tillora.NoSuchProgId"); }, "an unknown ProgID raises");
}

}  // namespace

int main() {
  try {
    Run();
  } catch (const std::exception& e) {
    // Counting the stray exception as a failed check keeps the summary line and gives exit code 1.
    Check(false, std::string("unexpected error: ") + Cp1251ToUtf8(e.what()));
  }
  std::printf("%d passed, %d failed\n", gPassed, gFailed);
  return gFailed == 0 ? 0 : 1;
}
