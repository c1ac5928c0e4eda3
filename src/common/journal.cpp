// The journal writers: errors.log and the daily journals, one line at a time, never cut.
#include "common/journal.h"

#include <chrono>
#include <cstring>
#include <map>
#include <utility>

#include <QLocale>

#include "common/codepage.h"
#include "common/journal_file.h"
#include "common/operator.h"

namespace tillora {
namespace {

constexpr int kErrorsLogStampWidth = 17;  // " DD/MM | hh:mm | "
constexpr int kDailyStampWidth = 8;       // "hh:mm | "
const char* const kErrorsLog = "errors.log";
const char* const kLogsFolder = "Logs";

TJournalClock gClock;

std::string TwoDigits(int value) {
  return std::string(1, static_cast<char>('0' + value / 10 % 10)) + static_cast<char>('0' + value % 10);
}

// Windows names the files after the system's short date, as the journals' readers there expect.
// Elsewhere the locale depends on who started the program (C.UTF-8 would give "21 Dec 2026",
// blanks and all), so the date is always the Russian short date.
std::string ShortDate(const QDate& day) {
#ifdef _WIN32
  std::string date = QLocale::system().toString(day, QLocale::ShortFormat).toStdString();
  for (char& c : date)
    if (std::strchr("/\\:*?\"<>|", c) != nullptr) c = '.';
  return date;
#else
  return day.toString(QStringLiteral("dd.MM.yyyy")).toStdString();
#endif
}

// What every line of one minute shares. Local time is asked once a minute: every time zone's
// offset is whole minutes, so a minute of the system clock is a minute of local time.
struct TMinuteStamps {
  std::string ErrorsLog;  // " DD/MM | hh:mm | "
  std::string Daily;      // "hh:mm | "
  std::string Date;       // the daily journals' file name date
};

TMinuteStamps StampsOf(const QDateTime& now) {
  const QDate d = now.date();
  const QTime t = now.time();
  const std::string time = TwoDigits(t.hour()) + ":" + TwoDigits(t.minute()) + " | ";
  return {" " + TwoDigits(d.day()) + "/" + TwoDigits(d.month()) + " | " + time, time, ShortDate(d)};
}

const TMinuteStamps& ThisMinute() {
  static TMinuteStamps stamps;
  static int64_t minute = -1;
  if (gClock) {
    minute = -1;
    return stamps = StampsOf(gClock());
  }
  const int64_t now = std::chrono::duration_cast<std::chrono::minutes>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
  if (now != minute) {
    stamps = StampsOf(QDateTime::currentDateTime());
    minute = now;
    // A journal renamed or removed meanwhile (by hand, by a rotation) is opened again by name.
    CloseJournals();
  }
  return stamps;
}

// A point's text may hold any byte: control bytes are written as blanks, so that no reader stops
// at a NUL inside a line. Inner line breaks start a continuation line, indented to the width of
// the time stamp.
std::string JournalText(const std::string& text, int width) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c != '\r' && c != '\n') {
      out += ShownByte(c);
      continue;
    }
    if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    out += "\r\n";
    out.append(width, ' ');
  }
  return out;
}

// One journal file, kept open between lines; a new path (the next day) or a failed write closes
// it, and the next line opens it again.
class TJournal {
 public:
  bool Write(const std::string& path, const std::string& line, std::string& error) {
    if (FFile.IsOpen() && path != FPath) FFile.Close();
    if (!FFile.IsOpen()) {
      if (path.find('/') != std::string::npos) MakeJournalFolder(kLogsFolder);
      if (!FFile.Open(path, error)) return false;
      FPath = path;
    }
    if (Append(line, error)) {
      FFailing = false;
      return true;
    }
    FFile.Close();
    return false;
  }
  // Each minute, and at the end: a journal that still fails is told again.
  void Close() {
    FFile.Close();
    FFailing = false;
  }
  // True for the first failed write since the journal last closed or took a line: a full disk is
  // told once a minute, not with every line.
  bool FirstFailure() { return !std::exchange(FFailing, true); }

 private:
  // The line, CR, LF and a NUL in one write over the NUL that the previous write left. A write
  // that comes back short is undone: the file is cut back and its NUL restored, so that no line
  // is ever cut or glued to the next.
  bool Append(const std::string& line, std::string& error) {
    const int64_t size = FFile.Size(error);
    if (size < 0) return false;
    std::string record = line + "\r\n";
    record += '\0';
    const int64_t at = size > 0 ? size - 1 : 0;
    const int64_t written = FFile.WriteAt(at, record, error);
    if (written == static_cast<int64_t>(record.size())) return true;
    if (error.empty()) error = "short write";
    if (written > 0) {
      std::string ignored;
      FFile.Truncate(size, ignored);
      if (size > 0) FFile.WriteAt(at, std::string_view("\0", 1), ignored);
    }
    return false;
  }

  std::string FPath;
  TJournalFile FFile;
  bool FFailing = false;
};

// errors.log under "", the daily journals under their names. Files close when the program ends.
std::map<std::string, TJournal>& Journals() {
  static std::map<std::string, TJournal> journals;
  return journals;
}

// A journal that cannot be written must not stop the work it records: the operator is told (at
// most once a minute), and errors.log keeps the note when it is not itself the journal that failed.
void ReportFailedWrite(const std::string& path, const std::string& error) {
  std::string note = "Journal write failed: " + path + ": " + Utf8ToCp1251(error);
  AddSvrEvent(note);
  if (path != kErrorsLog) WriteLogFile(note);
}

void WriteJournal(const std::string& name, const std::string& path, const std::string& line) {
  std::string error;
  TJournal& journal = Journals()[name];
  if (!journal.Write(path, line, error) && journal.FirstFailure()) ReportFailedWrite(path, error);
}

std::string DailyPath(const std::string& name, const std::string& date) {
  return std::string(kLogsFolder) + "/" + name + date + ".log";
}

}  // namespace

TJournalClock SetJournalClock(TJournalClock clock) { return std::exchange(gClock, std::move(clock)); }

void CloseJournals() {
  for (auto& [name, journal] : Journals()) journal.Close();
}

std::string DailyJournalPath(const std::string& name, const QDate& day) { return DailyPath(name, ShortDate(day)); }

std::string ErrorsLogPath() { return kErrorsLog; }

void WriteLogFile(const std::string& text) {
  const TMinuteStamps& stamps = ThisMinute();
  WriteJournal("", kErrorsLog, stamps.ErrorsLog + JournalText(text, kErrorsLogStampWidth));
}

void WriteErrorLog(const std::string& text) { WriteLogFile(text); }

void WriteActorLine(const TActor& by, const std::string& what) {
  WriteLogFile(by.FrontEnd + " " + by.Client + ": " + what);
}

void WriteAdvancedLogFile(const std::string& name, const std::string& text) {
  const TMinuteStamps& stamps = ThisMinute();
  WriteJournal(name, DailyPath(name, stamps.Date), stamps.Daily + JournalText(text, kDailyStampWidth));
}

}  // namespace tillora
