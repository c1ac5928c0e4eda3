#pragma once

#include <map>
#include <string>
#include <string_view>

namespace tillora {

// The read-only settings file. Sections and keys compare case-insensitively; values are code
// page 1251 bytes with the blanks and one pair of enclosing quotes around them removed. Lines may
// end in CR LF or LF; ';' starts a comment line; the first of two equal keys wins. A file written
// in UTF-8 (with a byte order mark, or valid UTF-8 with Cyrillic letters) is read as the same
// text in code page 1251, so that either editor encoding works.
class TIniFile {
 public:
  TIniFile() = default;
  static TIniFile FromText(std::string_view text);
  // False when the file cannot be read.
  bool Load(const std::string& path);

  bool ValueExists(std::string_view section, std::string_view key) const;
  std::string ReadString(std::string_view section, std::string_view key,
                         std::string_view defaultValue) const;
  // Decimal, or hexadecimal after "0x" or "$"; anything else gives the default.
  int ReadInteger(std::string_view section, std::string_view key, int defaultValue) const;

 private:
  void Parse(std::string_view text);
  const std::string* Find(std::string_view section, std::string_view key) const;

  std::map<std::string, std::map<std::string, std::string>> FSections;  // lower-case names
};

}  // namespace tillora
