#include <gtest/gtest.h>

#include <vector>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "app/program_environment.h"

namespace tillora {
namespace {

TEST(ProgramEnvironment, TheInstalledProgramReadsTheSystemsSettingsAndAnyOtherTheFileBesideIt) {
  QTemporaryDir dir;
  ASSERT_TRUE(QDir(dir.path()).mkpath("usr/bin"));
  ASSERT_TRUE(QDir(dir.path()).mkpath("home/build/src/app"));
  const QString installed = "/etc/tillora/tillora.ini";
  const QString bin = dir.filePath("usr/bin");
  struct TCase {
    QString executable;
    QString settings;
  };
  std::vector<TCase> cases = {TCase{dir.filePath("usr/bin/tillora"), installed},
                              TCase{dir.filePath("usr/bin/../bin/tillora"), installed},
                              TCase{dir.filePath("home/build/src/app/tillora"), dir.filePath("home/build/src/app/tillora.ini")},
                              TCase{dir.filePath("home/build/src/app/shop2"), dir.filePath("home/build/src/app/shop2.ini")}};
#ifndef _WIN32
  // A link to the prefix (as /bin is to /usr/bin) is the prefix.
  ASSERT_TRUE(QFile::link(dir.filePath("usr/bin"), dir.filePath("bin")));
  cases.push_back({dir.filePath("bin/tillora"), installed});
#endif
  for (const TCase& c : cases)
    EXPECT_EQ(DefaultSettingsFile(c.executable, bin, installed), c.settings) << c.executable.toStdString();
}

}  // namespace
}  // namespace tillora
