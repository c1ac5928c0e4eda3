// Deleting the daily journals older than KeepDays, at start-up and after every midnight.
#include "server/journal_retention.h"

#include <algorithm>

#include <QDir>
#include <QFileInfo>

#include "common/codepage.h"
#include "common/journal.h"
#include "server/server_texts.h"

namespace tillora {
namespace {

// A moment past midnight, so that the clock has surely turned to the new day.
constexpr qint64 kPastMidnightMs = 1000;

QDir JournalFolder(const QDate& today) {
  return QFileInfo(QString::fromStdString(DailyJournalPath(kInJournal, today))).dir();
}

}  // namespace

TJournalRetention::TJournalRetention(std::function<QDateTime()> now, QObject* parent)
    : QObject(parent), FNow(std::move(now)) {
  FMidnight.setSingleShot(true);
  // One wake-up a day: a coarse timer could be off by minutes over so long an interval.
  FMidnight.setTimerType(Qt::PreciseTimer);
  connect(&FMidnight, &QTimer::timeout, this, [this] {
    Sweep();
    ArmTimer();
  });
}

void TJournalRetention::Start(int keepDays) {
  FKeepDays = keepDays;
  if (FKeepDays <= 0) return Stop();
  Sweep();
  ArmTimer();
}

void TJournalRetention::Stop() { FMidnight.stop(); }

int TJournalRetention::MsecsToNextSweep(const QDateTime& now) {
  QDateTime midnight(now.date().addDays(1), QTime(0, 0));
  return static_cast<int>(std::max<qint64>(now.msecsTo(midnight), 0) + kPastMidnightMs);
}

void TJournalRetention::ArmTimer() { FMidnight.start(MsecsToNextSweep(FNow())); }

void TJournalRetention::Sweep() {
  if (FKeepDays <= 0) return;
  const QDate today = FNow().date();
  const QDate oldestKept = today.addDays(-FKeepDays);
  QDir folder = JournalFolder(today);
  const QStringList patterns = {QString(kInJournal) + "*.log", QString(kOutJournal) + "*.log"};
  for (const QFileInfo& journal : folder.entryInfoList(patterns, QDir::Files)) {
    if (journal.lastModified().date() >= oldestKept) continue;
    const std::string name = Utf8ToCp1251(journal.filePath().toStdString());
    if (QFile::remove(journal.filePath()))
      WriteErrorLog(Ru("Удалён журнал старше ") + std::to_string(FKeepDays) + Ru(" дн. ([Local] KeepDays): ") + name);
    else
      WriteErrorLog(Ru("Не удается удалить старый журнал: ") + name);
  }
}

}  // namespace tillora
