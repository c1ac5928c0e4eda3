/*
 * Checks that a build without the web page logs a request for one as missing and keeps the server
 * running. Cases start a TServer with different [Web] settings and pass it to StartWebFrontEnd.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "common/codepage.h"
#include "server/server.h"
#include "tests/support/temp_dir.h"
#include "web/web_start.h"

namespace tillora {
namespace {

std::string ErrorLog() {
  std::ifstream log("errors.log");
  return Cp1251ToUtf8(std::string((std::istreambuf_iterator<char>(log)), {}));
}

// A build without Qt's HTTP server: a page asked for is reported as missing, the server runs on.
TEST(WebFrontEndAbsentTest, APageAskedForIsReportedAsMissing) {
  // A port that is no number still counts as asking for a page; port 0 or no section does not.
  struct TCase {
    const char* web;
    bool reported;
  } cases[] = {
      {"", false},
      {"[Web]\nPort=0\n", false},
      {"[Web]\nPort=18999\n", true},
      {"[Web]\nPort=http\n", true},
  };
  for (const TCase& c : cases) {
    // A new folder per case keeps an earlier errors.log from deciding a later check.
    test::TTempCurrentDir dir;
    std::ofstream("tillora.ini") << "[Local]\nPort=0\n[FRCash]\nType=Shtrih\n[Emulator]\nEnabled=1\n" << c.web;
    TServer server;
    ASSERT_EQ(server.FormCreate("tillora.ini"), TStartResult::Running) << c.web;
    EXPECT_EQ(StartWebFrontEnd(server), nullptr) << c.web;
    EXPECT_EQ(ErrorLog().find("Web page off: this build of Tillora has no web page") != std::string::npos, c.reported)
        << c.web << ErrorLog();
    EXPECT_TRUE(server.Listener().Port() != 0) << c.web;
    server.FormClose();
  }
}

}  // namespace
}  // namespace tillora
