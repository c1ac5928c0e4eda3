#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "server/server.h"
#include "tests/support/scripted_operator.h"
#include "tests/support/temp_dir.h"

namespace tillora::test {

// A server started from the given settings in a fresh folder, the operator's calls recorded.
class TStartupFixture : public ::testing::Test {
 protected:
  TStartResult Start(const std::string& settings) {
    std::ofstream("tillora.ini") << settings;
    return FServer.FormCreate("tillora.ini");
  }

  TTempCurrentDir FDir;
  TScriptedOperator FOperator;
  TServer FServer;
};

}  // namespace tillora::test
