// tillora --journal: a journal printed as UTF-8 lines, and followed as it grows.
#pragma once

#include <cstdio>
#include <optional>
#include <string>

#include <QDate>
#include <QFileSystemWatcher>
#include <QObject>
#include <QString>
#include <QTimer>

namespace tillora {

// `tillora --journal`: a journal as UTF-8 text with LF line ends and without the NUL that ends
// the file, for less and grep. The journals are code page 1251 with CR LF.
struct TJournalRequest {
  std::string Name;         // "In", "Out" or "errors"
  std::optional<QDate> Day; // a daily journal's day; today's when not given
  bool Follow = false;      // go on printing the lines as they are written
};

// The names --journal accepts.
bool IsJournalName(const std::string& name);

// Where the journals are read: the current folder when it holds any (errors.log or Logs), else
// the installed service's working folder, `serviceFolder`.
QString JournalFolder(const QString& currentFolder, const QString& serviceFolder);
// The journal's file in `folder`.
QString JournalFile(const QString& folder, const TJournalRequest& request, const QDate& today);

// Prints a journal's complete lines from a byte offset on, and follows it: each time the file
// changes (the system tells; nothing is polled) the lines added since are printed. A file cut
// shorter or made anew is read from its start; a missing one is waited for in its folder. When
// following today's journal, the next day's file is taken at midnight.
class TJournalFollower : public QObject {
  Q_OBJECT
 public:
  TJournalFollower(const QString& folder, TJournalRequest request, FILE* out, QObject* parent = nullptr);
  // Prints what the file holds now; false when there is no such file.
  bool PrintNow();
  // Then every line added later, until the event loop ends.
  void Follow();

 private:
  void FileChanged();
  void Watch();
  void NextDay();

  QString FFolder;
  TJournalRequest FRequest;
  FILE* FOut;
  QString FPath;
  qint64 FOffset = 0;
  QFileSystemWatcher FWatcher;
  QTimer FMidnight;
};

// The whole of --journal: 0 printed (or followed until stopped), 1 no such journal.
int RunJournal(const TJournalRequest& request, const QString& folder, FILE* out);

}  // namespace tillora
