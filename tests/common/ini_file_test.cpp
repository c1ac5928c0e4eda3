#include <gtest/gtest.h>

#include <fstream>

#include "codepage.h"
#include "ini_file.h"
#include "temp_dir.h"

namespace tillora {
namespace {

TEST(IniFileTest, SectionsAndKeysIgnoreCaseValuesKeepTheirBytes) {
  TIniFile ini = TIniFile::FromText(
      "; settings\r\n[Local]\r\nPort = 9600 \r\nRcHeader1=\"  Shop \xCC\xE8\xF0  \"\r\n"
      "[ frcash ]\nTYPE=MercuryVCL\nType=Shtrih\nEmpty=\n");
  EXPECT_EQ(ini.ReadInteger("LOCAL", "port", 9514), 9600);
  EXPECT_EQ(ini.ReadString("local", "rcheader1", ""), "  Shop \xCC\xE8\xF0  ") << "quotes keep inner blanks";
  EXPECT_EQ(ini.ReadString("FRCash", "Type", "*"), "MercuryVCL") << "the first of two keys wins";
  EXPECT_EQ(ini.ReadString("FRCash", "Empty", "*"), "");
  EXPECT_EQ(ini.ReadString("FRCash", "Missing", "*"), "*");
  EXPECT_EQ(ini.ReadString("Nowhere", "Type", "*"), "*");
  EXPECT_TRUE(ini.ValueExists("frcash", "empty"));
}

TEST(IniFileTest, IntegersFallBackToTheDefault) {
  TIniFile ini = TIniFile::FromText("[S]\na=12\nb=-3\nc=0x1F\nd=$10\ne=12abc\nf=\ng=99999999999\n");
  EXPECT_EQ(ini.ReadInteger("S", "a", 5), 12);
  EXPECT_EQ(ini.ReadInteger("S", "b", 5), -3);
  EXPECT_EQ(ini.ReadInteger("S", "c", 5), 31);
  EXPECT_EQ(ini.ReadInteger("S", "d", 5), 16);
  EXPECT_EQ(ini.ReadInteger("S", "e", 5), 5);
  EXPECT_EQ(ini.ReadInteger("S", "f", 5), 5);
  EXPECT_EQ(ini.ReadInteger("S", "g", 5), 5);
  EXPECT_EQ(ini.ReadInteger("S", "h", 5), 5);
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
  std::ofstream("t.ini") << "[Local]\r\nPort=1234\r\n";
  TIniFile ini;
  ASSERT_TRUE(ini.Load("t.ini"));
  EXPECT_EQ(ini.ReadInteger("Local", "Port", 9514), 1234);
  EXPECT_FALSE(ini.Load("missing.ini"));
}

}  // namespace
}  // namespace tillora
