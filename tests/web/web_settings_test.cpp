#include <gtest/gtest.h>

#include <string>

#include "common/ini_file.h"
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
  };
  for (const TCase& c : cases) {
    TWebSettings web;
    std::string why;
    EXPECT_EQ(ReadWebSettings(TIniFile::FromText(c.settings), web, why), c.usable) << c.settings;
    EXPECT_NE(why.find(c.why), std::string::npos) << c.settings << " gave: " << why;
  }
  TWebSettings defaults;
  std::string why;
  ReadWebSettings(TIniFile::FromText(""), defaults, why);
  EXPECT_EQ(defaults.Port, 0);
  EXPECT_TRUE(defaults.Bind.isLoopback());
  EXPECT_EQ(defaults.AnswerSeconds, 300);
}

}  // namespace
}  // namespace tillora
