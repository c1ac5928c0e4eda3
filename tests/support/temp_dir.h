#pragma once

#include <unistd.h>

#include <string>

#include <QDir>
#include <QTemporaryDir>

#include "common/journal.h"

namespace tillora::test {

// Makes a fresh folder the current directory for the life of the object (the journals are written
// to the current directory; the files they keep open are closed on each change).
class TTempCurrentDir {
 public:
  TTempCurrentDir() : FOld(QDir::currentPath()) {
    CloseJournals();
    QDir::setCurrent(FDir.path());
  }
  ~TTempCurrentDir() {
    CloseJournals();
    QDir::setCurrent(FOld);
  }
  std::string Path() const { return FDir.path().toStdString(); }

 private:
  QTemporaryDir FDir;
  QString FOld;
};

}  // namespace tillora::test
