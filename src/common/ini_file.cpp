// The settings reader: sections, keys and values of an INI file in UTF-8 or code page 1251.
#include "common/ini_file.h"

#include <fstream>
#include <iterator>
#include <algorithm>
#include <limits>
#include <optional>

#include "common/codepage.h"

namespace tillora {
namespace {

// Folds only A to Z, whatever the locale; bytes from 0x80 up, Cyrillic letters among them, stay as
// they are and so compare exactly.
std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// The result is a view into the caller's text and lives no longer than it. Counting '\r' as a
// blank is what lets Parse split at '\n' alone and still read CR LF files.
std::string_view Trim(std::string_view text) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

// The size check keeps a lone quote as a value of its own. Parse trims before calling this, so
// blanks inside the quotes survive: `" a "` gives a, with a blank on both sides.
std::string_view Unquoted(std::string_view value) {
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front())
    return value.substr(1, value.size() - 2);
  return value;
}

bool HasHighBytes(std::string_view text) {
  for (char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) return true;
  return false;
}

// A byte order mark settles the question. Without one, text with high bytes must be valid UTF-8 to
// be converted; otherwise it is taken as code page 1251 already. Pure ASCII is the same in both
// and is only copied.
std::string AsCp1251(std::string_view text) {
  constexpr std::string_view kBom = "\xEF\xBB\xBF";
  if (text.starts_with(kBom)) return Utf8ToCp1251(text.substr(kBom.size()));
  if (HasHighBytes(text) && IsValidUtf8(text)) return Utf8ToCp1251(text);
  return std::string(text);
}

bool ParseDigits(std::string_view text, int base, long long& value) {
  if (text.empty()) return false;
  value = 0;
  for (char c : text) {
    // 99 is above either base, so a character that is no digit fails the same test as a digit too
    // big for the base, such as 'a' in a decimal number.
    int digit = c >= '0' && c <= '9'   ? c - '0'
                : c >= 'a' && c <= 'f' ? c - 'a' + 10
                : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                       : 99;
    if (digit >= base) return false;
    value = value * base + digit;
    // Checked after each digit, so value is below 2^32 before the next multiplication and long
    // long cannot overflow, however long the text.
    if (value > std::numeric_limits<unsigned int>::max()) return false;
  }
  return true;
}

// Decimal, or hexadecimal after "0x" or "$", with an optional sign; nullopt when the text is not
// such a number or does not fit.
std::optional<int> ParseInteger(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  int base = 10;
  if (text.starts_with("0x") || text.starts_with("0X")) {
    base = 16;
    text.remove_prefix(2);
  } else if (text.starts_with("$")) {
    base = 16;
    text.remove_prefix(1);
  }
  long long value = 0;
  if (!ParseDigits(text, base, value)) return std::nullopt;
  // Decimal text must fit an int: 2147483647 at most, or 2147483648 after a minus. Hexadecimal may
  // use all 32 bits and wraps in the cast below, so $FFFFFFFF gives -1.
  if (base == 10 && value > std::numeric_limits<int>::max() + (negative ? 1LL : 0LL)) return std::nullopt;
  return static_cast<int>(negative ? -value : value);
}

}  // namespace

bool IsSecretKey(std::string_view key) { return Lower(key).find("password") != std::string::npos; }

bool TSettingRead::Secret() const { return IsSecretKey(Key); }

TIniFile TIniFile::FromText(std::string_view text) {
  TIniFile ini;
  ini.Parse(AsCp1251(text));
  return ini;
}

// On false the object keeps its former contents. On success everything is replaced, the record of
// earlier reads included.
bool TIniFile::Load(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (file.bad()) return false;
  *this = FromText(text);
  return true;
}

void TIniFile::Parse(std::string_view text) {
  // Stays null until the first header, so keys above it are skipped. The pointer remains good as
  // sections are added, because std::map does not move its elements.
  TSection* section = nullptr;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = Trim(text.substr(0, end));
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (line.empty() || line.front() == ';') continue;
    if (line.front() == '[') {
      size_t close = line.find(']');
      // For "[Local]" close is 6, so five characters from position 1 are taken. Without a closing
      // bracket the rest of the line is the name.
      std::string_view name = Trim(line.substr(1, close == std::string_view::npos ? line.npos : close - 1));
      // A section that appears twice is continued, not replaced, and keeps the spelling of its
      // first header.
      section = &FSections[Lower(name)];
      if (section->Name.empty()) section->Name = std::string(name);
      continue;
    }
    size_t equals = line.find('=');
    if (section == nullptr || equals == std::string_view::npos) continue;
    std::string_view key = Trim(line.substr(0, equals));
    TEntry entry{std::string(key), std::string(Unquoted(Trim(line.substr(equals + 1)))), FEntries};
    // emplace leaves an existing key alone, which makes the first of two equal keys win. Only a
    // kept entry advances FEntries, so Order has no gaps.
    if (section->Entries.emplace(Lower(key), std::move(entry)).second) ++FEntries;
  }
}

const TIniFile::TEntry* TIniFile::Find(std::string_view section, std::string_view key) const {
  auto s = FSections.find(Lower(section));
  if (s == FSections.end()) return nullptr;
  auto k = s->second.Entries.find(Lower(key));
  return k == s->second.Entries.end() ? nullptr : &k->second;
}

// A line break cannot occur in a name taken from the file, so "ab" with "c" and "a" with "bc" stay
// different.
std::string TIniFile::ReadName(std::string_view section, std::string_view key) {
  return Lower(section) + '\n' + Lower(key);
}

// A key asked for again (the emulated drivers ask for theirs at every call) keeps one entry.
void TIniFile::Record(TSettingRead read) const {
  // The size before the push is the index the new element will get. A repeated read overwrites the
  // record in its old place, so the latest default and outcome are the ones listed.
  auto [at, added] = FReadIndex.emplace(ReadName(read.Section, read.Key), FReads.size());
  if (added)
    FReads.push_back(std::move(read));
  else
    FReads[at->second] = std::move(read);
}

bool TIniFile::Asked(std::string_view section, std::string_view key) const {
  return FReadIndex.count(ReadName(section, key)) != 0;
}

// Leaves no record, so a key that is only tested here does not count as asked for.
bool TIniFile::ValueExists(std::string_view section, std::string_view key) const {
  return Find(section, key) != nullptr;
}

// A key present with an empty value returns the empty text, not the default; ReadInteger differs
// in this.
std::string TIniFile::ReadString(std::string_view section, std::string_view key,
                                 std::string_view defaultValue) const {
  const TEntry* found = Find(section, key);
  std::string value = found ? found->Value : std::string(defaultValue);
  Record({std::string(section), std::string(key), found ? found->Value : std::string(), found != nullptr, value,
          std::string(defaultValue), {}});
  return value;
}

int TIniFile::ReadInteger(std::string_view section, std::string_view key, int defaultValue) const {
  return ReadInteger(section, key, defaultValue, std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
}

// The default is not checked against the limits. With 1 to 65535 allowed, a written 70000 records
// a problem and the default is returned.
int TIniFile::ReadInteger(std::string_view section, std::string_view key, int defaultValue, int least,
                          int most) const {
  const TEntry* found = Find(section, key);
  TSettingRead read{std::string(section), std::string(key), found ? found->Value : std::string(),
                    found != nullptr, {}, std::to_string(defaultValue), {}};
  int value = defaultValue;
  // An empty value asks for the default as an absent key does.
  if (found && !found->Value.empty()) {
    std::optional<int> parsed = ParseInteger(found->Value);
    if (!parsed)
      read.Problem = Ru("не целое число");
    else if (*parsed < least || *parsed > most)
      read.Problem = Ru("ожидается число от ") + std::to_string(least) + Ru(" до ") + std::to_string(most);
    else
      value = *parsed;
  }
  read.Value = std::to_string(value);
  Record(std::move(read));
  return value;
}

std::vector<TSettingKey> TIniFile::Keys() const {
  std::vector<std::pair<size_t, TSettingKey>> ordered;
  for (const auto& [lowerName, section] : FSections)
    for (const auto& [lowerKey, entry] : section.Entries)
      ordered.push_back({entry.Order, {section.Name, entry.Key, entry.Value}});
  // The maps iterate in the order of lower-case names, so file order has to be restored from
  // Order, which is unique across all sections.
  std::sort(ordered.begin(), ordered.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<TSettingKey> keys;
  for (auto& [order, key] : ordered) keys.push_back(std::move(key));
  return keys;
}

// Covers only keys already read through ReadInteger, the one reader that sets Problem, so call it
// after the settings have been read.
std::string SettingsProblems(const TIniFile& settings, std::string_view separator) {
  std::string text;
  for (const TSettingRead& read : settings.Reads()) {
    if (read.Problem.empty()) continue;
    if (!text.empty()) text += separator;
    // A secret key has both its written text and the value used masked, since the result is meant
    // to be shown.
    const std::string written = read.Secret() ? std::string("***") : read.Written;
    text += "[" + read.Section + "] " + read.Key + "=" + written + ": " + read.Problem + Ru(", используется ") +
            (read.Secret() ? std::string("***") : read.Value);
  }
  return text;
}

}  // namespace tillora
