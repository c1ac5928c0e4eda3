// The emulated registers: healthy defaults, Set. and Fail. settings, and the trace of every call.
#include "device/automation/emulator.h"

#include <algorithm>
#include <fstream>

#include "common/codepage.h"
#include "common/convert_error.h"
#include "device/automation/register_profiles.h"

namespace tillora {
namespace {

// Stands in for the vendors' drivers: a factory turns a known ProgID into a driver object that
// answers from a script, the settings or healthy defaults. Every driver of one emulator shares its
// script, failures, actions and trace, while the properties put, the last result and the document
// number belong to the single object. An access first passes the check of its member, then finds
// its value and last writes its trace line, so a refused access leaves no line and uses up no
// scripted value. Member names are lowered before they are compared or used as map keys.
const char* const kSection = "Emulator";

// A healthy register: ready modes, connected, a printer of the newer generation.
const std::map<std::string, TVariant>& HealthyProperties() {
  // The keys must be in lower case, as Read looks them up by LowerName. These values come last in
  // Read, so a script or an earlier put overrides them.
  static const std::map<std::string, TVariant> values = {
      {"ecrmode", 2},
      {"ecradvancedmode", 0},
      {"ecrmodedescription", Ru("Открытая смена")},
      {"ecradvancedmodedescription", Ru("Бумага есть")},
      {"connstate", 1},
      {"active", true},
      {"generation", 2},
  };
  return values;
}

// What a method returns when nothing is scripted for it; a method not listed here returns an empty
// value.
const std::map<std::string, TVariant>& HealthyResults() {
  static const std::map<std::string, TVariant> values = {{"currentoper", 1}};
  return values;
}

// The names under which the drivers expose the document number; all three read the same counter.
bool IsDocumentNumber(const std::string& lower) {
  return lower == "opendocumentnumber" || lower == "checknumber" || lower == "lastdocnumber";
}

// The methods that advance the counter, when no failure is set for them. The name must be lowered
// already.
bool ClosesDocument(const std::string& lower) {
  return lower == "closecheck" || lower == "closefiscaldoc" || lower == "delivery";
}

// Escaping is done on the single-byte text and the conversion to UTF-8 comes last, so each
// character is one byte in the loop. Line breaks become visible escapes, which keeps a trace entry
// on one line.
std::string EscapedText(const std::string& cp1251) {
  static const char* const kHex = "0123456789ABCDEF";
  std::string out = "\"";
  for (char c : cp1251) {
    // Where char is signed, Cyrillic letters of code page 1251 are negative and would pass the
    // test for control characters below; the unsigned byte prevents that.
    auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else if (byte < 0x20) {
      out += "\\x";
      // High half first: byte 0x1B gives kHex[1] and kHex[11], written as \x1B.
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
    } else {
      out += c;
    }
  }
  return Cp1251ToUtf8(out + "\"");
}

// An optional sign and at least one digit: "-12" passes, while "-" and the empty text fail because
// nothing follows `start`.
bool IsPlainInteger(const std::string& text) {
  size_t start = !text.empty() && (text[0] == '-' || text[0] == '+') ? 1 : 0;
  return text.size() > start && std::all_of(text.begin() + start, text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Digits on both sides of one ".": "1.5", "-0.25".
bool IsPlainDecimal(const std::string& text) {
  size_t point = text.find('.');
  if (point == std::string::npos || point == 0 || point + 1 == text.size()) return false;
  // The point is cut out and the rest tested as an integer: "-0.25" becomes "-025" and passes,
  // "1.2.3" becomes "12.3" and fails. "-.5" would pass as "-5", so the character before the point
  // is checked as well.
  return IsPlainInteger(text.substr(0, point) + text.substr(point + 1)) && text[point - 1] != '-';
}

}  // namespace

std::string TraceValue(const TVariant& value) {
  switch (value.Kind()) {
    case TVariant::TKind::Empty: return "empty";
    case TVariant::TKind::Integer: return std::to_string(value.AsInteger());
    case TVariant::TKind::Boolean: return value.AsBoolean() ? "true" : "false";
    case TVariant::TKind::Currency: return CurrToPlainText(value.AsCurrency());
    case TVariant::TKind::Text: return EscapedText(value.AsText());
  }
  return "empty";
}

// The form of the text decides the type: "42" is an integer, "1.50" currency, "1,5" text. true and
// false are matched in lower case only.
TVariant ParseSettingValue(const std::string& text) {
  if (text == "true") return true;
  if (text == "false") return false;
  try {
    if (IsPlainInteger(text)) return StrToInt(text);
    if (IsPlainDecimal(text)) return StrToCurr(text, '.');
  } catch (const EConvertError&) {
    // Out of the number's range: the text as it stands.
  }
  return text;
}

// One emulated register behind one ProgID; the script and the trace are the emulator's.
class TEmulatedDriver final : public TAutomationObject {
 public:
  // The shared pointer keeps the emulator alive as long as any driver exists. The profile is held
  // by reference and must outlive the driver, as the entries of the static profile table do.
  TEmulatedDriver(std::shared_ptr<TEmulator> emulator, const TRegisterProfile& profile)
      : FEmulator(std::move(emulator)), FProfile(profile) {}
  ~TEmulatedDriver() override { ++FEmulator->FReleased; }

  TVariant Get(const std::string& member) override {
    Check(member);
    // Read may use up a value of a sequence, so it is called once and the same value is both
    // traced and returned.
    TVariant value = Read(member);
    FEmulator->Record("get " + member + " -> " + TraceValue(value));
    return value;
  }

  void Put(const std::string& member, const TVariant& value) override {
    Check(member);
    // Stored even if the member is scripted or is a result property, but Read then prefers those
    // sources and the stored value is not seen.
    FProperties[LowerName(member)] = value;
    // The register's access password stays out of the trace file; the tests' trace keeps it.
    std::string line = "put " + member + " = ";
    FEmulator->Record(line + TraceValue(value), LowerName(member) == "password" ? line + "***" : std::string());
  }

 protected:
  TVariant Invoke(const std::string& member, std::vector<TArg>& args) override {
    Check(member);
    std::string lower = LowerName(member);
    // Set on every call, so a call without a failure resets the result to 0. The failure shows
    // only in the result and description properties; the method's return value does not depend on
    // it.
    FFailCode = FEmulator->FailCode(member);
    FFailedMethod = member;
    // A close that is set to fail leaves the document number as it was.
    if (FFailCode == 0 && ClosesDocument(lower)) ++FDocNumber;
    std::vector<TVariant> before;
    // Copied before the action runs, because the action may overwrite by-reference arguments and
    // the trace shows both the old and the new value.
    for (const TArg& arg : args) before.push_back(arg.Value());
    FEmulator->RunAction(member, args);
    std::optional<TVariant> scripted = FEmulator->Scripted(member);
    auto healthy = HealthyResults().find(lower);
    TVariant result = scripted ? *scripted : healthy != HealthyResults().end() ? healthy->second : TVariant();
    FEmulator->Record("call " + member + "(" + TraceArguments(before, args) + ") -> " + TraceValue(result));
    return result;
  }

 private:
  // Two refusals with different messages: a member the profile lacks, and one the script refuses
  // through Refuse.
  void Check(const std::string& member) const {
    std::string lower = LowerName(member);
    bool known = std::any_of(FProfile.Members.begin(), FProfile.Members.end(),
                             [&](const std::string& m) { return LowerName(m) == lower; });
    if (!known) throw EAutomationError("The driver " + FProfile.ProgId + " has no member " + member);
    if (FEmulator->IsRefused(member)) throw EAutomationError("The driver " + FProfile.ProgId + " refused " + member);
  }

  // The order of the sources is their precedence: script or settings, last result, document
  // number, value put before, healthy default, and at the end an empty value.
  TVariant Read(const std::string& member) {
    if (std::optional<TVariant> scripted = FEmulator->Scripted(member)) return *scripted;
    std::string lower = LowerName(member);
    if (lower == LowerName(FProfile.ResultMember)) return FFailCode;
    if (lower == LowerName(FProfile.DescriptionMember)) return ResultDescription();
    if (IsDocumentNumber(lower)) return FDocNumber;
    if (auto put = FProperties.find(lower); put != FProperties.end()) return put->second;
    if (auto healthy = HealthyProperties().find(lower); healthy != HealthyProperties().end()) return healthy->second;
    return TVariant();
  }

  std::string ResultDescription() const {
    if (FFailCode == 0) return Ru("Ошибок нет");
    return Ru("Эмулятор: ошибка ") + std::to_string(FFailCode) + Ru(" после ") + FFailedMethod;
  }

  static std::string TraceArguments(const std::vector<TVariant>& before, const std::vector<TArg>& args) {
    std::string text;
    for (size_t i = 0; i < args.size(); ++i) {
      if (i != 0) text += ", ";
      if (!args[i].IsByRef()) {
        text += TraceValue(before[i]);
        continue;
      }
      text += "&" + TraceValue(before[i]);
      // An argument that held 0 and received 17 is traced as "&0 => 17"; one that was not written
      // shows only its old value.
      if (args[i].Written()) text += " => " + TraceValue(args[i].Value());
    }
    return text;
  }

  std::shared_ptr<TEmulator> FEmulator;
  const TRegisterProfile& FProfile;
  std::map<std::string, TVariant> FProperties;
  int32_t FFailCode = 0;
  // The last method called, whether it failed or not; it is read only while FFailCode is not 0.
  std::string FFailedMethod;
  int32_t FDocNumber = 0;
};

// The constructor is private, out of reach of std::make_shared, hence the plain new. Factory needs
// the object to be owned by a shared_ptr, which this ensures.
std::shared_ptr<TEmulator> TEmulator::Create() { return std::shared_ptr<TEmulator>(new TEmulator()); }

std::shared_ptr<TEmulator> TEmulator::FromSettings(const TIniFile& settings) {
  std::shared_ptr<TEmulator> emulator = Create();
  emulator->FSettings = settings;
  emulator->FTracePath = settings.ReadString(kSection, "Trace", "");
  emulator->FKeepTrace = false;
  return emulator;
}

TDriverFactory TEmulator::Factory() {
  // The factory holds a share of the emulator and so may outlive the caller's pointer. An unknown
  // ProgID throws when a driver is created, not here.
  return [self = shared_from_this()](const std::string& progId) -> std::unique_ptr<TAutomationObject> {
    const TRegisterProfile* profile = FindRegisterProfile(progId);
    if (profile == nullptr) throw EAutomationError("No driver is registered under the ProgID " + progId);
    return std::make_unique<TEmulatedDriver>(self, *profile);
  };
}

void TEmulator::Set(const std::string& member, TVariant value) { SetSequence(member, {std::move(value)}); }

void TEmulator::SetSequence(const std::string& member, std::vector<TVariant> values) {
  // Replaces what was set for the member before. An empty list leaves nothing scripted, and
  // Scripted goes on to the settings.
  FScripted[LowerName(member)] = std::move(values);
}

void TEmulator::Fail(const std::string& method, int32_t code) { FFailures[LowerName(method)] = code; }

void TEmulator::Refuse(const std::string& member) { FRefused.push_back(LowerName(member)); }

void TEmulator::OnCall(const std::string& method, std::function<void(std::vector<TArg>&)> action) {
  FActions[LowerName(method)] = std::move(action);
}

void TEmulator::Mark(const std::string& line) { Record(line); }

std::optional<TVariant> TEmulator::Scripted(const std::string& member) {
  auto found = FScripted.find(LowerName(member));
  if (found != FScripted.end() && !found->second.empty()) {
    std::vector<TVariant>& values = found->second;
    TVariant value = values.front();
    // The last value is never removed: {1, 2} answers 1, 2, 2 and so on. The sequence is shared,
    // so accesses from several drivers advance it together.
    if (values.size() > 1) values.erase(values.begin());
    return value;
  }
  std::string key = "Set." + member;
  if (FSettings && FSettings->ValueExists(kSection, key)) return ParseSettingValue(FSettings->ReadString(kSection, key, ""));
  return std::nullopt;
}

// A code given through Fail comes before the settings, even 0, which thus cancels a failure
// configured there.
int32_t TEmulator::FailCode(const std::string& method) const {
  auto found = FFailures.find(LowerName(method));
  if (found != FFailures.end()) return found->second;
  return FSettings ? FSettings->ReadInteger(kSection, "Fail." + method, 0) : 0;
}

bool TEmulator::IsRefused(const std::string& member) const {
  return std::find(FRefused.begin(), FRefused.end(), LowerName(member)) != FRefused.end();
}

void TEmulator::RunAction(const std::string& method, std::vector<TArg>& args) const {
  auto found = FActions.find(LowerName(method));
  if (found != FActions.end()) found->second(args);
}

void TEmulator::Record(const std::string& line, const std::string& fileLine) {
  if (FKeepTrace) FTrace.push_back(line);
  if (FTracePath.empty()) return;
  // Opened and closed for each line, so an entry has left the stream's buffer when the call
  // returns. Binary mode keeps '\n' a single byte on Windows.
  std::ofstream trace(FTracePath, std::ios::app | std::ios::binary);
  trace << (fileLine.empty() ? line : fileLine) << '\n';
}

}  // namespace tillora
