// What the settings reader takes silently: unknown and repeated keys, inline comments, UTF-16.
#include "app/settings_lint.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>

#include "common/codepage.h"
#include "common/nearest_name.h"

namespace tillora {
namespace {

// The cast to unsigned char is needed because std::tolower is undefined for negative values, which
// the non-ASCII bytes of a name have wherever char is signed.
std::string Lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// A byte order mark of either order, or the NUL bytes that every ASCII letter carries in UTF-16.
bool LooksLikeUtf16(std::string_view bytes) {
  // A mark of either order settles it at once; without one, the share of NUL bytes at the head of
  // the file decides.
  if (bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF")) return true;
  const std::string_view head = bytes.substr(0, 256);
  // A quarter is enough: ASCII text in UTF-16 has a NUL in every second byte, but Cyrillic letters
  // have none and lower the share. With a full head of 256 bytes, 64 NULs suffice. An empty file
  // would pass the comparison as 0 >= 0, hence the last condition.
  return std::count(head.begin(), head.end(), '\0') * 4 >= static_cast<std::ptrdiff_t>(head.size()) && !head.empty();
}

// The file's text as UTF-8 for the messages: it may be written in either encoding.
std::string AsUtf8(std::string_view bytes) {
  // The mark is dropped so that a section header on the first line begins with its '['.
  if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
  return IsValidUtf8(bytes) ? std::string(bytes) : Cp1251ToUtf8(bytes);
}

// Where a comment starts inside a value: a ';' after a blank (a ';' inside a word such as a
// password is taken to be meant).
std::optional<size_t> InlineComment(std::string_view value) {
  // The search starts at 1 because the byte before is looked at as well. In "5 ; five" the result
  // is 2; a value that itself begins with ';' is not reported for that first character.
  for (size_t i = 1; i < value.size(); ++i)
    if (value[i] == ';' && (value[i - 1] == ' ' || value[i - 1] == '\t')) return i;
  return std::nullopt;
}

// Key asks this after its checks for repeats and inline comments, so pattern keys are still held
// to those and escape just the unknown-key message.
bool IsPatternKey(std::string_view section, std::string_view key) {
  const std::string lower = Lower(key);
  return Lower(section) == "emulator" && (lower.starts_with("set.") || lower.starts_with("fail."));
}

// Gathers the known names when built, then Run splits the text into lines and hands them to
// Section and Key, which append to FFindings. The current section, the told sections and the first
// lines stay in the object between lines, so one object serves one run over one file.
class TLint {
 public:
  explicit TLint(const TIniFile& settings) {
    // Sections are looked up in lower case, while the names keep their listed spelling, because
    // the "did you mean" messages show them.
    for (const auto& [section, keys] : KnownSettings()) {
      FSectionNames.push_back(section);
      for (const std::string& key : keys) FKnown[Lower(section)].push_back(key);
    }
    // A key the server asked for is known even when this list has not caught up with it.
    for (const TSettingRead& read : settings.Reads()) {
      // operator[] creates the entry when the section is not listed, which also makes Section
      // treat it as known.
      std::vector<std::string>& keys = FKnown[Lower(read.Section)];
      if (std::none_of(keys.begin(), keys.end(), [&](const std::string& k) { return Lower(k) == Lower(read.Key); }))
        keys.push_back(read.Key);
      if (std::none_of(FSectionNames.begin(), FSectionNames.end(),
                       [&](const std::string& s) { return Lower(s) == Lower(read.Section); }))
        FSectionNames.push_back(read.Section);
    }
  }

  std::vector<std::string> Run(std::string_view text) {
    int number = 0;
    while (!text.empty()) {
      const size_t end = text.find('\n');
      const std::string_view line = TrimSettingText(text.substr(0, end));
      // The last line may have no newline. Then end is npos and end + 1 would wrap to 0, removing
      // nothing and looping for good, so the whole rest is removed instead.
      text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
      // Counted before any line is skipped, so that the numbers in the messages match the lines of
      // the file with its blank and comment lines.
      ++number;
      if (line.empty() || line.front() == ';') continue;
      if (line.front() == '[') {
        // For "[Local]" the bracket is found at 6, so 5 characters are taken from position 1.
        // Without a closing bracket the count stays huge and substr takes the rest of the line.
        Section(std::string(TrimSettingText(line.substr(1, line.find(']') - 1))));
        continue;
      }
      const size_t equals = line.find('=');
      if (FSection.empty() || equals == std::string_view::npos) continue;
      // The split is at the first '=', so a value may itself contain more of them.
      Key(std::string(TrimSettingText(line.substr(0, equals))), TrimSettingText(line.substr(equals + 1)), number);
    }
    return std::move(FFindings);
  }

 private:
  // FSectionKnown is set for each header, even a repeated one, because Key relies on it; the
  // message for an unknown section is given once, however its name is capitalised later.
  void Section(const std::string& name) {
    FSection = name;
    FSectionKnown = FKnown.count(Lower(name)) != 0;
    if (FSectionKnown || !FToldSections.insert(Lower(name)).second) return;
    const std::string nearest = NearestName(name, FSectionNames);
    FFindings.push_back("[" + name + "]: unknown section" +
                        (nearest.empty() ? std::string(", its keys are not read") : "; did you mean [" + nearest + "]?"));
  }

  void Key(const std::string& key, std::string_view value, int line) {
    const std::string where = "[" + FSection + "] " + key;
    const auto [first, added] = FLines.emplace(Lower(FSection) + '\n' + Lower(key), line);
    if (!added)
      FFindings.push_back(where + " is written twice (lines " + std::to_string(first->second) + " and " +
                          std::to_string(line) + "): the first one, line " + std::to_string(first->second) + ", counts");
    // For a secret key the tail is part of the secret as the reader takes it, so it is masked in
    // the message.
    if (const auto comment = InlineComment(value))
      FFindings.push_back(where + ": \"" + (IsSecretKey(key) ? std::string("***") : AsUtf8(value.substr(*comment))) +
                          "\" is read as part of the value: a comment needs a line of its own");
    // A repeated key was judged at its first occurrence, and the keys of an unknown section are
    // covered by the message about the section.
    if (!added || !FSectionKnown || IsPatternKey(FSection, key)) return;
    const std::vector<std::string>& known = FKnown[Lower(FSection)];
    if (std::any_of(known.begin(), known.end(), [&](const std::string& k) { return Lower(k) == Lower(key); })) return;
    const std::string nearest = NearestName(key, known);
    FFindings.push_back(where + ": unknown key" +
                        (nearest.empty() ? std::string(", not read") : "; did you mean " + nearest + "?"));
  }

  std::map<std::string, std::vector<std::string>> FKnown;  // lower-case section -> keys
  std::vector<std::string> FSectionNames;
  std::set<std::string> FToldSections;
  std::map<std::string, int> FLines;  // lower-case section and key -> first line
  std::string FSection;
  bool FSectionKnown = false;
  std::vector<std::string> FFindings;
};

}  // namespace

const std::vector<std::pair<std::string, std::vector<std::string>>>& KnownSettings() {
  static const std::vector<std::pair<std::string, std::vector<std::string>>> known = {
      {"Local",
       {"Port", "KeepDays", "Bind", "AllowedHosts", "MaxConnections", "IdleSeconds", "MaxLines", "RcHeader1",
        "RcHeader2", "RcHeader3", "RcHeader4"}},
      {"FRCash", {"Type", "Port", "Baud", "Password", "Titles", "MaxWaitSeconds", "SvrIP", "SvrPort"}},
      {"Emulator", {"Enabled", "Trace"}},
      {"Web", {"Port", "Bind", "Password", "PasswordFile", "AnswerSeconds"}},
      {"Api", {"AllowedOrigins", "TokenFile", "Point", "WaitSeconds"}},
  };
  return known;
}

std::vector<std::string> LintSettings(std::string_view fileBytes, const TIniFile& settings) {
  // This must look at the raw bytes, before AsUtf8 converts them, and its one finding replaces the
  // checks line by line.
  if (LooksLikeUtf16(fileBytes))
    return {"The file is saved as UTF-16: no key in it is read. Save it as UTF-8 or code page 1251 "
            "(iconv -f UTF-16 -t UTF-8)."};
  // The converted text is a temporary that lives until the end of this expression, long enough for
  // the views Run takes into it; the findings own their strings.
  return TLint(settings).Run(AsUtf8(fileBytes));
}

}  // namespace tillora
