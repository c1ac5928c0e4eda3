// tillora --journal: a journal printed as UTF-8 lines, and followed as it grows.
#include "app/journal_reader.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "common/codepage.h"
#include "common/journal.h"

namespace tillora {
namespace {

// The complete lines in `bytes` as UTF-8 with LF and no NUL, and how many bytes they took; a line still
// being written (no CR LF yet) and the final NUL are left for later.
std::pair<std::string, qint64> CompleteLines(const QByteArray& bytes) {
  const qsizetype end = bytes.lastIndexOf("\r\n");
  if (end < 0) return {{}, 0};
  std::string text = Cp1251ToUtf8(std::string_view(bytes.constData(), static_cast<size_t>(end + 2)));
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // A NUL inside the text is one a hand edit left behind (the writer puts its own last).
    if (text[i] == '\0' || (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) continue;
    out += text[i];
  }
  return {out, end + 2};
}

int MsToMidnight() {
  const QDateTime now = QDateTime::currentDateTime();
  return static_cast<int>(now.msecsTo(QDateTime(now.date().addDays(1), QTime(0, 0))));
}

}  // namespace

bool IsJournalName(const std::string& name) { return name == "In" || name == "Out" || name == "errors"; }

QString JournalFolder(const QString& currentFolder, const QString& serviceFolder) {
  const QDir current(currentFolder);
  if (current.exists(QString::fromStdString(ErrorsLogPath())) || current.exists("Logs")) return currentFolder;
  return serviceFolder;
}

QString JournalFile(const QString& folder, const TJournalRequest& request, const QDate& today) {
  const std::string relative =
      request.Name == "errors" ? ErrorsLogPath() : DailyJournalPath(request.Name, request.Day.value_or(today));
  return QDir(folder).filePath(QString::fromStdString(relative));
}

TJournalFollower::TJournalFollower(const QString& folder, TJournalRequest request, FILE* out, QObject* parent)
    : QObject(parent), FFolder(folder), FRequest(std::move(request)), FOut(out),
      FPath(JournalFile(FFolder, FRequest, QDate::currentDate())) {
  connect(&FWatcher, &QFileSystemWatcher::fileChanged, this, &TJournalFollower::FileChanged);
  connect(&FWatcher, &QFileSystemWatcher::directoryChanged, this, &TJournalFollower::FileChanged);
  FMidnight.setSingleShot(true);
  connect(&FMidnight, &QTimer::timeout, this, &TJournalFollower::NextDay);
}

bool TJournalFollower::PrintNow() {
  if (!QFileInfo(FPath).isFile()) return false;
  FileChanged();
  return true;
}

void TJournalFollower::Follow() {
  Watch();
  if (FRequest.Name != "errors" && !FRequest.Day) FMidnight.start(MsToMidnight());
}

// The file itself while it is there (a journal is written in place); its folder while it is not,
// or when it may be replaced.
void TJournalFollower::Watch() {
  if (!FWatcher.files().isEmpty()) FWatcher.removePaths(FWatcher.files());
  if (!FWatcher.directories().isEmpty()) FWatcher.removePaths(FWatcher.directories());
  const QFileInfo file(FPath);
  QDir folder = file.dir();
  while (!folder.exists() && folder.cdUp()) {}
  FWatcher.addPath(folder.path());
  if (file.isFile()) FWatcher.addPath(FPath);
}

void TJournalFollower::FileChanged() {
  QFile file(FPath);
  if (!file.open(QIODevice::ReadOnly)) {
    FOffset = 0;
    Watch();
    return;
  }
  if (file.size() < FOffset) FOffset = 0;
  file.seek(FOffset);
  const auto [text, used] = CompleteLines(file.readAll());
  FOffset += used;
  std::fwrite(text.data(), 1, text.size(), FOut);
  std::fflush(FOut);
  // A file that was just created, or made anew, is watched from now on.
  if (!FWatcher.files().contains(FPath)) Watch();
}

void TJournalFollower::NextDay() {
  FPath = JournalFile(FFolder, FRequest, QDate::currentDate().addDays(MsToMidnight() < 1000 ? 1 : 0));
  FOffset = 0;
  Watch();
  FileChanged();
  FMidnight.start(MsToMidnight());
}

int RunJournal(const TJournalRequest& request, const QString& folder, FILE* out) {
  TJournalFollower follower(folder, request, out);
  if (!follower.PrintNow() && !request.Follow) {
    std::fprintf(stderr, "tillora: no journal %s\n", qPrintable(JournalFile(folder, request, QDate::currentDate())));
    return 1;
  }
  if (!request.Follow) return 0;
  follower.Follow();
  return QCoreApplication::exec();
}

}  // namespace tillora
