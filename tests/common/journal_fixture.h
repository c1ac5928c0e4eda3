#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include <QDateTime>

#include "common/journal.h"
#include "tests/support/scripted_operator.h"
#include "tests/support/temp_dir.h"

namespace tillora::test {

inline std::string ReadAll(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// Journals in a fresh folder, at a clock the test sets, with the operator's calls recorded.
class TJournalFixture : public ::testing::Test {
 protected:
  void SetUp() override { At(2024, 3, 5, 14, 7); }
  void At(int y, int mo, int d, int h, int mi) { FNow = QDateTime(QDate(y, mo, d), QTime(h, mi, 59)); }
  QDateTime FNow;
  TScopedJournalClock FClock{[this] { return FNow; }};
  TTempCurrentDir FDir;
  TScriptedOperator FOperator;
};

}  // namespace tillora::test
