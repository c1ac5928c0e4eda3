#include <gtest/gtest.h>

#include <vector>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "app/program_environment.h"

namespace tillora {
namespace {

void Write(const QString& path, const QByteArray& text) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(text);
}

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
  for (const TCase& c : cases) {
    const TProgramPlace place = ProgramPlace(c.executable, bin, installed);
    EXPECT_EQ(place.SettingsFile, c.settings) << c.executable.toStdString();
    EXPECT_TRUE(place.DataFolder.isEmpty()) << c.executable.toStdString();
    EXPECT_TRUE(place.Error.isEmpty()) << c.executable.toStdString();
  }
  // Windows has no system prefix: the unpacked zip reads the file beside the program.
  EXPECT_EQ(ProgramPlace(dir.filePath("home/build/src/app/tillora.exe"), {}, {}).SettingsFile,
            dir.filePath("home/build/src/app/tillora.ini"));
}

// The installer's marker beside the program moves the settings and the working folder into the
// data folder it names, as the installer writes it (Windows' separators on Windows), in the
// settings' code pages.
TEST(ProgramEnvironment, TheInstallersMarkerNamesTheDataFolderOfSettingsAndData) {
  QTemporaryDir dir;
  ASSERT_TRUE(QDir(dir.path()).mkpath("Program Files/Tillora"));
  const QString program = dir.filePath("Program Files/Tillora/tillora.exe");
  const QString marker = dir.filePath("Program Files/Tillora/installed.ini");
  struct TCase {
    QByteArray written;  // the folder as the marker spells it, after "DataFolder="
    QString folder;
  };
  const QString data = dir.filePath("ProgramData/Tillora");
  const QString cyrillic = dir.filePath("ProgramData/Касса 2");
  const std::vector<TCase> cases = {
      {QDir::toNativeSeparators(data).toUtf8(), data},
      {"\"" + QDir::toNativeSeparators(data).toUtf8() + "\"", data},
      {QDir::toNativeSeparators(data + "/").toUtf8(), data},
      {QDir::toNativeSeparators(cyrillic).toUtf8(), cyrillic},
  };
  for (const TCase& c : cases) {
    Write(marker, "; written by the installer\r\n[Installed]\r\nDataFolder=" + c.written + "\r\n");
    const TProgramPlace place = ProgramPlace(program, {}, {});
    EXPECT_EQ(place.DataFolder, c.folder) << c.written.toStdString();
    EXPECT_EQ(place.SettingsFile, c.folder + "/tillora.ini") << c.written.toStdString();
    EXPECT_TRUE(place.Error.isEmpty()) << place.Error.toStdString();
  }
  // The marker counts in the system's prefix too: the installer put it there.
  EXPECT_EQ(ProgramPlace(program, dir.filePath("Program Files/Tillora"), "/etc/tillora/tillora.ini").DataFolder,
            cyrillic);
}

// A marker that names no usable folder stops the program: running beside itself instead would
// keep a second ledger where the installed service does not look.
TEST(ProgramEnvironment, ABrokenMarkerIsAnErrorNotAPortableStart) {
  QTemporaryDir dir;
  const QString program = dir.filePath("tillora.exe");
  const QString marker = dir.filePath("installed.ini");
  struct TCase {
    QByteArray text;
    const char* error;
  };
  const std::vector<TCase> cases = {
      {"", "names no data folder"},
      {"[Installed]\r\n", "names no data folder"},
      {"[Installed]\r\nDataFolder=\r\n", "names no data folder"},
      {"[Other]\r\nDataFolder=/ProgramData/Tillora\r\n", "names no data folder"},
      {"[Installed]\r\nDataFolder=ProgramData\\Tillora\r\n", "not a whole path, ProgramData\\Tillora"},
  };
  for (const TCase& c : cases) {
    Write(marker, c.text);
    const TProgramPlace place = ProgramPlace(program, {}, {});
    EXPECT_TRUE(place.Error.contains(c.error)) << place.Error.toStdString();
    EXPECT_TRUE(place.Error.contains(QDir::toNativeSeparators(marker))) << place.Error.toStdString();
    EXPECT_TRUE(place.SettingsFile.isEmpty()) << c.text.toStdString();
  }
  ASSERT_TRUE(QFile::remove(marker));
  ASSERT_TRUE(QDir(dir.path()).mkdir("installed.ini"));
  EXPECT_TRUE(ProgramPlace(program, {}, {}).Error.contains("cannot be read"));
}

TEST(ProgramEnvironment, TheDataFolderIsMadeWhenMissingAndEntered) {
  QTemporaryDir dir;
  const QString before = QDir::currentPath();
  const QString data = dir.filePath("ProgramData/Tillora");
  EXPECT_EQ(EnterDataFolder(data), QString());
  EXPECT_EQ(QDir::current().canonicalPath(), QDir(data).canonicalPath());
  QDir::setCurrent(before);
  Write(dir.filePath("file"), "");
  EXPECT_TRUE(EnterDataFolder(dir.filePath("file/Tillora")).contains("cannot be made"));
  EXPECT_EQ(QDir::currentPath(), before);
}

}  // namespace
}  // namespace tillora
