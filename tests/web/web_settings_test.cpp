/*
 * Runs small ini texts through ReadWebSettings and checks, row by row, whether the result is
 * usable and which reason comes back. The first test covers ports, bind addresses, time limits and
 * the certificate pair, then the values that an empty ini leaves. The second covers passwords kept
 * in a file, so it writes its files into a temporary current directory before reading any
 * settings.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "common/ini_file.h"
#include "tests/support/temp_dir.h"
#include "web/web_settings.h"

namespace tillora {
namespace {

TEST(WebSettingsTest, ThePageOpensBeyondLoopbackOnlyWithAPassword) {
  struct TCase {
    const char* settings;
    bool usable;
    const char* why;
  } cases[] = {
      {"", true, ""},
      {"[Web]\nPort=8080\n", true, ""},
      {"[Web]\nPort=8080\nBind=::1\n", true, ""},
      {"[Web]\nPort=8080\nBind=0.0.0.0\n", false, "needs a [Web] Password"},
      {"[Web]\nPort=8080\nBind=192.168.1.5\nPassword=s3cret\n", true, ""},
      {"[Web]\nPort=0\nBind=0.0.0.0\n", true, ""},
      {"[Web]\nPort=http\n", false, "[Web] Port=http is not a whole number from 0 to 65535"},
      {"[Web]\nPort=70000\n", false, "from 0 to 65535"},
      {"[Web]\nPort=8080\nBind=shop-pc\n", false, "[Web] Bind=shop-pc is not an IP address"},
      {"[Web]\nPort=8080\nAnswerSeconds=soon\n", false, "[Web] AnswerSeconds=soon"},
      {"[Web]\nMaxConnections=0\n", false, "[Web] MaxConnections=0 is not a whole number from 1 to 1000"},
      {"[Web]\nHeaderSeconds=ten\n", false, "[Web] HeaderSeconds=ten is not a whole number from 1 to 3600"},
      {"[Web]\nIdleSeconds=-1\n", false, "[Web] IdleSeconds=-1 is not a whole number from 1 to 86400"},
      {"[Web]\nCertificate=cert.pem\n", false, "[Web] Certificate is set without a [Web] Key"},
      {"[Web]\nKey=key.pem\n", false, "[Web] Key is set without a [Web] Certificate"},
      {"[Web]\nCertificate=cert.pem\nKey=key.pem\n", true, ""},
  };
  for (const TCase& c : cases) {
    // Both outputs are fresh for each row, so a reason or value left by one row cannot satisfy the
    // next.
    TWebSettings web;
    std::string why;
    EXPECT_EQ(ReadWebSettings(TIniFile::FromText(c.settings), web, why), c.usable) << c.settings;
    // The expected text may stand anywhere in the reason, so a row fixes only the part that
    // matters to it.
    EXPECT_NE(why.find(c.why), std::string::npos) << c.settings << " gave: " << why;
  }
  TWebSettings defaults;
  std::string why;
  ReadWebSettings(TIniFile::FromText(""), defaults, why);
  EXPECT_EQ(defaults.Port, 0);
  EXPECT_TRUE(defaults.Bind.isLoopback());
  EXPECT_EQ(defaults.AnswerSeconds, 300);
  EXPECT_EQ(defaults.MaxConnections, 32);
  EXPECT_EQ(defaults.HeaderSeconds, 10);
  EXPECT_EQ(defaults.IdleSeconds, 60);
}

// The password file's first line is the password, without its line end and surrounding blanks,
// so that a file written by any tool gives the password that was meant.
TEST(WebSettingsTest, ThePasswordCanComeFromAFileOfItsOwn) {
  // This comes first because the file names below are relative, both where they are written and in
  // PasswordFile.
  test::TTempCurrentDir dir;
  // Each stream is a temporary that closes at the end of its statement, so the content is on disk
  // before the reader opens it. Here the blanks, the carriage return and the second line must all
  // go, leaving s3cret.
  std::ofstream("crlf") << "  s3cret \r\nsecond line\n";
  std::ofstream("bare") << "s3cret";
  std::ofstream("empty") << "\n";
  struct TCase {
    const char* settings;
    bool usable;
    const char* why;
  } cases[] = {
      {"[Web]\nPasswordFile=crlf\n", true, ""},
      {"[Web]\nPasswordFile=bare\nBind=0.0.0.0\nPort=8080\n", true, ""},
      {"[Web]\nPasswordFile=missing\n", false, "[Web] PasswordFile=missing cannot be read"},
      {"[Web]\nPasswordFile=empty\n", false, "[Web] PasswordFile=empty holds no password on its first line"},
      {"[Web]\nPasswordFile=bare\nPassword=other\n", false,
       "[Web] Password and [Web] PasswordFile are both set: keep one"},
  };
  for (const TCase& c : cases) {
    TWebSettings web;
    std::string why;
    EXPECT_EQ(ReadWebSettings(TIniFile::FromText(c.settings), web, why), c.usable) << c.settings;
    EXPECT_NE(why.find(c.why), std::string::npos) << c.settings << " gave: " << why;
    if (c.usable) {
      EXPECT_EQ(web.Password, "s3cret") << c.settings;
    }
  }
}

}  // namespace
}  // namespace tillora
