#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "program_environment.h"

namespace tillora {
namespace {

TEST(ProgramEnvironment, TheInstalledProgramReadsTheSystemsSettingsAndAnyOtherTheFileBesideIt) {
  QTemporaryDir dir;
  ASSERT_TRUE(QDir(dir.path()).mkpath("usr/bin"));
  ASSERT_TRUE(QDir(dir.path()).mkpath("home/build/src/app"));
  // A link to the prefix (as /bin is to /usr/bin) is the prefix.
  ASSERT_TRUE(QFile::link(dir.filePath("usr/bin"), dir.filePath("bin")));
  const QString installed = "/etc/tillora/tillora.ini";
  const QString bin = dir.filePath("usr/bin");
  struct TCase {
    QString executable;
    QString settings;
  };
  for (const TCase& c : {TCase{dir.filePath("usr/bin/tillora"), installed}, TCase{dir.filePath("bin/tillora"), installed},
                         TCase{dir.filePath("usr/bin/../bin/tillora"), installed},
                         TCase{dir.filePath("home/build/src/app/tillora"), dir.filePath("home/build/src/app/tillora.ini")},
                         TCase{dir.filePath("home/build/src/app/shop2"), dir.filePath("home/build/src/app/shop2.ini")}})
    EXPECT_EQ(DefaultSettingsFile(c.executable, bin, installed), c.settings) << c.executable.toStdString();
}

}  // namespace
}  // namespace tillora
