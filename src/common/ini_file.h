// The settings reader and the record of every value it was asked for.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace tillora {

// One value the program asked for, as it was understood: what the file says (if anything), what
// is used, and why the file's text was not taken when it could not be read.
struct TSettingRead {
  std::string Section;   // as the program spells it
  std::string Key;
  std::string Written;   // the file's text; empty when the key is absent
  bool Present = false;  // the key is in the file
  std::string Value;     // what the program uses
  std::string Default;
  std::string Problem;   // empty when the value was read; else why not (code page 1251)
  bool Defaulted() const { return !Present || !Problem.empty(); }
  bool Secret() const;
};

// Passwords are shown masked wherever the settings are listed or reported.
bool IsSecretKey(std::string_view key);

// A key written in the file, with its own spelling.
struct TSettingKey {
  std::string Section;
  std::string Key;
  std::string Value;
};

// The read-only settings file. Sections and keys compare case-insensitively; values are code
// page 1251 bytes with the blanks and one pair of enclosing quotes around them removed. Lines may
// end in CR LF or LF; ';' starts a comment line; the first of two equal keys wins. A file written
// in UTF-8 (with a byte order mark, or valid UTF-8 with Cyrillic letters) is read as the same
// text in code page 1251, so that either editor encoding works.
//
// Every read is recorded, so that the settings the program has used, and the values it could not
// read, can be listed without a separate table of keys.
class TIniFile {
 public:
  TIniFile() = default;
  static TIniFile FromText(std::string_view text);
  // False when the file cannot be read.
  bool Load(const std::string& path);

  bool ValueExists(std::string_view section, std::string_view key) const;
  std::string ReadString(std::string_view section, std::string_view key,
                         std::string_view defaultValue) const;
  // Decimal, or hexadecimal after "0x" or "$"; anything else gives the default, and a value that
  // is written but is not a number is recorded as a problem.
  int ReadInteger(std::string_view section, std::string_view key, int defaultValue) const;
  // The same, for a value that is only meaningful from `least` to `most`: one outside gives the
  // default and is recorded as a problem.
  int ReadInteger(std::string_view section, std::string_view key, int defaultValue, int least,
                  int most) const;

  // What was asked for, in the order first asked; a key asked for again keeps its place.
  const std::vector<TSettingRead>& Reads() const { return FReads; }
  bool Asked(std::string_view section, std::string_view key) const;
  // Every key of the file, in file order.
  std::vector<TSettingKey> Keys() const;

 private:
  struct TEntry {
    std::string Key;  // its spelling in the file
    std::string Value;
    size_t Order = 0;
  };
  struct TSection {
    std::string Name;
    std::map<std::string, TEntry> Entries;  // lower-case keys
  };
  void Parse(std::string_view text);
  const TEntry* Find(std::string_view section, std::string_view key) const;
  static std::string ReadName(std::string_view section, std::string_view key);
  void Record(TSettingRead read) const;

  std::map<std::string, TSection> FSections;  // lower-case names
  size_t FEntries = 0;
  mutable std::vector<TSettingRead> FReads;
  mutable std::map<std::string, size_t> FReadIndex;  // ReadName -> its place in FReads
};

// The values that could not be read, one phrase each ("[Local] Port=abc: ..."), joined by `separator`;
// empty when there are none.
std::string SettingsProblems(const TIniFile& settings, std::string_view separator);

}  // namespace tillora
