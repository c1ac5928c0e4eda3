/*
 * Parses INI text, from memory or from a file, and checks the values that typed reads give back. A
 * read takes a default, which is used when the key is missing or its value does not fit. Reads
 * also leave a record in the object, so the order and spelling of the calls in a test shape what
 * Reads() and SettingsProblems() return later. Keys() lists what the text holds, read or not.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <vector>

#include "common/codepage.h"
#include "common/ini_file.h"
#include "tests/support/temp_dir.h"

namespace tillora {
namespace {

TEST(IniFileTest, SectionsAndKeysIgnoreCaseValuesKeepTheirBytes) {
  // Blanks around a key, a value or a section name are dropped, while those inside quotes count as
  // part of the value.
  TIniFile ini = TIniFile::FromText(
      "; settings\r\n[Local]\r\nPort = 9600 \r\nRcHeader1=\"  Shop \xCC\xE8\xF0  \"\r\n"
      "[ frcash ]\nTYPE=MercuryVCL\nType=Shtrih\nEmpty=\n");
  EXPECT_EQ(ini.ReadInteger("LOCAL", "port", 9514), 9600);
  EXPECT_EQ(ini.ReadString("local", "rcheader1", ""), "  Shop \xCC\xE8\xF0  ") << "quotes keep inner blanks";
  EXPECT_EQ(ini.ReadString("FRCash", "Type", "*"), "MercuryVCL") << "the first of two keys wins";
  // A key with nothing after the equals sign is present, so it gives an empty string and not the
  // default.
  EXPECT_EQ(ini.ReadString("FRCash", "Empty", "*"), "");
  EXPECT_EQ(ini.ReadString("FRCash", "Missing", "*"), "*");
  EXPECT_EQ(ini.ReadString("Nowhere", "Type", "*"), "*");
  EXPECT_TRUE(ini.ValueExists("frcash", "empty"));
}

TEST(IniFileTest, IntegersFallBackToTheDefault) {
  TIniFile ini = TIniFile::FromText("[S]\na=12\nb=-3\nc=0x1F\nd=$10\ne=12abc\nf=\ng=99999999999\n");
  // The whole value must be a number: 0x1F is 31 and $10 is 16, but 12abc gives the default, as
  // does 99999999999, which does not fit 32 bits.
  EXPECT_EQ(ini.ReadInteger("S", "a", 5), 12);
  EXPECT_EQ(ini.ReadInteger("S", "b", 5), -3);
  EXPECT_EQ(ini.ReadInteger("S", "c", 5), 31);
  EXPECT_EQ(ini.ReadInteger("S", "d", 5), 16);
  EXPECT_EQ(ini.ReadInteger("S", "e", 5), 5);
  EXPECT_EQ(ini.ReadInteger("S", "f", 5), 5);
  EXPECT_EQ(ini.ReadInteger("S", "g", 5), 5);
  EXPECT_EQ(ini.ReadInteger("S", "h", 5), 5);
}

TEST(IniFileTest, EveryReadIsRecordedWithWhatWasUsedAndWhy) {
  TIniFile ini = TIniFile::FromText("[local]\nPORT=abc\nKeepDays=3\n[FRCash]\nBaud=9600\nWebPassword=s3cret\nSpare=1\n");
  EXPECT_EQ(ini.ReadInteger("Local", "Port", 9514), 9514);
  EXPECT_EQ(ini.ReadInteger("Local", "KeepDays", 0, 0, 365), 3);
  // The last two arguments are the accepted range. 9600 lies outside 0 to 12, so the default 6 is
  // used; the value is not clamped to 12.
  EXPECT_EQ(ini.ReadInteger("FRCash", "Baud", 6, 0, 12), 6);
  EXPECT_EQ(ini.ReadString("FRCash", "Type", "*"), "*");
  ini.ReadString("FRCash", "WebPassword", "");
  ini.ReadInteger("local", "port", 9514);  // asked again: one entry
  struct TExpected {
    const char* key;
    const char* value;
    bool defaulted;
    const char* problem;
  };
  // The repeated read kept the first place in the list but left its own spelling, port in place of
  // Port. Type is defaulted without a problem, since a missing key is no mistake.
  const std::vector<TExpected> expected = {{"port", "9514", true, "не целое число"},
                                           {"KeepDays", "3", false, ""},
                                           {"Baud", "6", true, "ожидается число от 0 до 12"},
                                           {"Type", "*", true, ""},
                                           {"WebPassword", "s3cret", false, ""}};
  // The loop below indexes Reads() by the expected size, so a differing size must end the test
  // here.
  ASSERT_EQ(ini.Reads().size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    const TSettingRead& read = ini.Reads()[i];
    EXPECT_EQ(read.Key, expected[i].key);
    EXPECT_EQ(read.Value, expected[i].value) << read.Key;
    EXPECT_EQ(read.Defaulted(), expected[i].defaulted) << read.Key;
    EXPECT_EQ(Cp1251ToUtf8(read.Problem), expected[i].problem) << read.Key;
  }
  EXPECT_TRUE(ini.Reads()[4].Secret());
  EXPECT_EQ(Cp1251ToUtf8(SettingsProblems(ini, "; ")),
            "[local] port=abc: не целое число, используется 9514; [FRCash] Baud=9600: ожидается число от 0 до 12, "
            "используется 6");
  EXPECT_TRUE(ini.Asked("FRCASH", "webpassword"));
  EXPECT_FALSE(ini.Asked("FRCash", "Spare"));
  std::vector<std::string> keys;
  for (const TSettingKey& key : ini.Keys()) keys.push_back(key.Section + "/" + key.Key);
  // Keys come in the order and spelling of the text, including Spare, which nothing asked for.
  EXPECT_EQ(keys, (std::vector<std::string>{"local/PORT", "local/KeepDays", "FRCash/Baud", "FRCash/WebPassword",
                                            "FRCash/Spare"}));
}

TEST(IniFileTest, AFileWrittenInUtf8ReadsAsCodePage1251) {
  TIniFile withBom = TIniFile::FromText("\xEF\xBB\xBF[Local]\nRcHeader1=Магазин\n");
  TIniFile plain = TIniFile::FromText("[Local]\nRcHeader1=Магазин\n");
  TIniFile ansi = TIniFile::FromText(Ru("[Local]\nRcHeader1=Магазин\n"));
  for (const TIniFile* ini : {&withBom, &plain, &ansi})
    EXPECT_EQ(ini->ReadString("Local", "RcHeader1", ""), Ru("Магазин"));
}

TEST(IniFileTest, LoadsARealFile) {
  test::TTempCurrentDir dir;
  // The temporary stream is closed at the end of the statement, so the file is complete before
  // Load opens it.
  std::ofstream("t.ini") << "[Local]\r\nPort=1234\r\n";
  TIniFile ini;
  ASSERT_TRUE(ini.Load("t.ini"));
  EXPECT_EQ(ini.ReadInteger("Local", "Port", 9514), 1234);
  EXPECT_FALSE(ini.Load("missing.ini"));
}

}  // namespace
}  // namespace tillora
