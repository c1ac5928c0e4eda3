#pragma once

#include <unistd.h>

#include <string>

#include <QDir>
#include <QTemporaryDir>

namespace tillora::test {

// Makes a fresh folder the current directory for the life of the object (the journals are written
// to the current directory).
class TTempCurrentDir {
 public:
  TTempCurrentDir() : FOld(QDir::currentPath()) { QDir::setCurrent(FDir.path()); }
  ~TTempCurrentDir() { QDir::setCurrent(FOld); }
  std::string Path() const { return FDir.path().toStdString(); }

 private:
  QTemporaryDir FDir;
  QString FOld;
};

}  // namespace tillora::test
