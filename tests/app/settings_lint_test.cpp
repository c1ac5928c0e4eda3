/*
 * Checks that the settings lint names what the reader would pass over in silence. Each test hands
 * over the raw text together with the settings parsed from it and compares the findings as whole
 * UTF-8 sentences, mostly as a complete list, so an extra finding or another order fails too. The
 * last tests cover the file's encoding.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/settings_lint.h"
#include "common/ini_file.h"

namespace tillora {
namespace {

// The parsed settings here have had no key read from them, so the lint works from its own list of
// known keys.
std::vector<std::string> Lint(const std::string& text) { return LintSettings(text, TIniFile::FromText(text)); }

TEST(SettingsLint, NamesWhatTheReaderTakesSilently) {
  struct TCase {
    const char* what;
    std::string text;
    std::vector<std::string> findings;
  };
  const std::vector<TCase> cases = {
      {"a sound file", "; comment\n[Local]\nPort=9514\nKeepDays=3\n[FRCash]\nType=MercuryVCL\n[Emulator]\nSet.ECRMode=8\n",
       {}},
      {"misspelt keys", "[Local]\nKeepDay=3\n[FRCash]\nPasword=1\nbaud=6\n",
       {"[Local] KeepDay: unknown key; did you mean KeepDays?", "[FRCash] Pasword: unknown key; did you mean Password?"}},
      {"two slips in a long key", "[Local]\nMaxConection=3\nIdelSecond=1\n",
       {"[Local] MaxConection: unknown key; did you mean MaxConnections?",
        "[Local] IdelSecond: unknown key; did you mean IdleSeconds?"}},
      {"a key like none", "[Web]\nColour=red\n", {"[Web] Colour: unknown key, not read"}},
      {"a misspelt section, told once", "[FRCahs]\nType=MercuryVCL\n[frcahs]\nPort=x\n",
       {"[FRCahs]: unknown section; did you mean [FRCash]?"}},
      {"a section like none", "[Printer]\nName=x\n", {"[Printer]: unknown section, its keys are not read"}},
      {"a key written twice, also across a repeated section", "[FRCash]\nPort=/dev/ttyUSB0\nType=MercuryVCL\n[FRCash]\nport=/dev/ttyS0\n",
       {"[FRCash] port is written twice (lines 2 and 5): the first one, line 2, counts"}},
      {"inline comments", "[Local]\nPort=9514 ; the desks' port\nRcHeader1=Shop;Ltd\n[FRCash]\nPassword=7351\t; old\n",
       {"[Local] Port: \"; the desks' port\" is read as part of the value: a comment needs a line of its own",
        "[FRCash] Password: \"***\" is read as part of the value: a comment needs a line of its own"}},
      {"keys before any section are not read and not named", "Port=1\n[Local]\n", {}},
  };
  for (const TCase& c : cases) EXPECT_EQ(Lint(c.text), c.findings) << c.what;
}

TEST(SettingsLint, AKeyTheServerReadIsKnownThoughNotListed) {
  const std::string text = "[Local]\nNewSetting=1\nNewSettinx=2\n";
  TIniFile settings = TIniFile::FromText(text);
  // The read has to come before the lint: it is what makes NewSetting known, and so also a
  // suggestion for the misspelt key.
  settings.ReadInteger("Local", "NewSetting", 0);
  EXPECT_EQ(LintSettings(text, settings),
            std::vector<std::string>{"[Local] NewSettinx: unknown key; did you mean NewSetting?"});
}

TEST(SettingsLint, AUtf16FileIsNamedAlone) {
  const std::string ascii = "[Local]\r\nPort=9514\r\n";
  std::string little("\xFF\xFE", 2), big("\xFE\xFF", 2), bare;
  for (char c : ascii) {
    // An ASCII character in UTF-16 is its own byte and a zero byte, the zero last in little-endian
    // and first in big-endian. The third text is little-endian without a byte order mark, so the
    // lint must recognise it without one.
    little += std::string{c, '\0'};
    big += std::string{'\0', c};
    bare += std::string{c, '\0'};
  }
  for (const std::string& file : {little, big, bare}) {
    const std::vector<std::string> findings = Lint(file);
    // Stops here on any other count, as the next line reads the first element.
    ASSERT_EQ(findings.size(), 1u);
    EXPECT_TRUE(findings[0].starts_with("The file is saved as UTF-16")) << findings[0];
  }
}

TEST(SettingsLint, ValuesAreShownInUtf8FromEitherEncoding) {
  const std::string utf8 = "[Local]\nRcHeader1=Магазин ; старый\n";
  const std::string expected = "[Local] RcHeader1: \"; старый\" is read as part of the value: a comment needs a line of its own";
  EXPECT_EQ(Lint(utf8), std::vector<std::string>{expected});
  // The same line as above in code page 1251 bytes; the finding must still come out in UTF-8.
  EXPECT_EQ(Lint("[Local]\nRcHeader1=\xCC\xE0\xE3\xE0\xE7\xE8\xED ; \xF1\xF2\xE0\xF0\xFB\xE9\n"),
            std::vector<std::string>{expected});
}

}  // namespace
}  // namespace tillora
