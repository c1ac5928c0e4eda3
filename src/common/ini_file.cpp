#include "ini_file.h"

#include <fstream>
#include <iterator>
#include <limits>

#include "codepage.h"

namespace tillora {
namespace {

std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string_view Trim(std::string_view text) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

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

std::string AsCp1251(std::string_view text) {
  constexpr std::string_view kBom = "\xEF\xBB\xBF";
  if (text.starts_with(kBom)) return Utf8ToCp1251(text.substr(kBom.size()));
  if (HasHighBytes(text) && IsValidUtf8(text)) return Utf8ToCp1251(text);
  return std::string(text);
}

bool ParseInteger(std::string_view text, int base, long long& value) {
  if (text.empty()) return false;
  value = 0;
  for (char c : text) {
    int digit = c >= '0' && c <= '9'   ? c - '0'
                : c >= 'a' && c <= 'f' ? c - 'a' + 10
                : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                       : 99;
    if (digit >= base) return false;
    value = value * base + digit;
    if (value > std::numeric_limits<unsigned int>::max()) return false;
  }
  return true;
}

}  // namespace

TIniFile TIniFile::FromText(std::string_view text) {
  TIniFile ini;
  ini.Parse(AsCp1251(text));
  return ini;
}

bool TIniFile::Load(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (file.bad()) return false;
  *this = FromText(text);
  return true;
}

void TIniFile::Parse(std::string_view text) {
  std::map<std::string, std::string>* section = nullptr;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = Trim(text.substr(0, end));
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (line.empty() || line.front() == ';') continue;
    if (line.front() == '[') {
      size_t close = line.find(']');
      std::string name = Lower(Trim(line.substr(1, close == std::string_view::npos ? line.npos : close - 1)));
      section = &FSections[name];
      continue;
    }
    size_t equals = line.find('=');
    if (section == nullptr || equals == std::string_view::npos) continue;
    std::string key = Lower(Trim(line.substr(0, equals)));
    section->emplace(key, std::string(Unquoted(Trim(line.substr(equals + 1)))));
  }
}

const std::string* TIniFile::Find(std::string_view section, std::string_view key) const {
  auto s = FSections.find(Lower(section));
  if (s == FSections.end()) return nullptr;
  auto k = s->second.find(Lower(key));
  return k == s->second.end() ? nullptr : &k->second;
}

bool TIniFile::ValueExists(std::string_view section, std::string_view key) const {
  return Find(section, key) != nullptr;
}

std::string TIniFile::ReadString(std::string_view section, std::string_view key,
                                 std::string_view defaultValue) const {
  const std::string* value = Find(section, key);
  return value ? *value : std::string(defaultValue);
}

int TIniFile::ReadInteger(std::string_view section, std::string_view key, int defaultValue) const {
  const std::string* found = Find(section, key);
  if (found == nullptr) return defaultValue;
  std::string_view text = *found;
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
  if (!ParseInteger(text, base, value)) return defaultValue;
  if (base == 10 && value > std::numeric_limits<int>::max() + (negative ? 1LL : 0LL)) return defaultValue;
  return static_cast<int>(negative ? -value : value);
}

}  // namespace tillora
