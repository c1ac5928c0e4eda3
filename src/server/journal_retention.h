// Keeping the daily journals of the last days.
#pragma once

#include <functional>

#include <QDateTime>
#include <QObject>
#include <QTimer>

namespace tillora {

// Keeps the daily journals (Logs/In<date>.log, Logs/Out<date>.log) of the last `keepDays` days:
// older ones are deleted at start-up and again a second after every midnight, each deletion noted in
// errors.log. A journal's day is the day it was last written to. 0 keeps everything.
class TJournalRetention : public QObject {
  Q_OBJECT
 public:
  // `now` is the local clock; tests replace it.
  explicit TJournalRetention(std::function<QDateTime()> now = &QDateTime::currentDateTime,
                             QObject* parent = nullptr);

  void Start(int keepDays);
  void Stop();
  // The deletions for the day the clock says, now.
  void Sweep();
  // How long from `now` until just after the next local midnight.
  static int MsecsToNextSweep(const QDateTime& now);

 private:
  void ArmTimer();

  std::function<QDateTime()> FNow;
  int FKeepDays = 0;
  QTimer FMidnight;
};

}  // namespace tillora
