#include "journal.h"

#include <cstring>

#include <QLocale>

#include "codepage.h"
#include "journal_file.h"
#include "operator.h"

namespace tillora {
namespace {

constexpr int kErrorsLogStampWidth = 17;  // " DD/MM | hh:mm | "
constexpr int kDailyStampWidth = 8;       // "hh:mm | "
const char* const kErrorsLog = "errors.log";
const char* const kLogsFolder = "Logs";

std::function<QDateTime()> gClock;

QDateTime Now() { return gClock ? gClock() : QDateTime::currentDateTime(); }

std::string TwoDigits(int value) {
  return std::string(1, static_cast<char>('0' + value / 10 % 10)) + static_cast<char>('0' + value % 10);
}

// Inner line breaks start a continuation line, indented to the width of the time stamp.
std::string IndentContinuations(const std::string& text, int width) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c != '\r' && c != '\n') {
      out += c;
      continue;
    }
    if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    out += "\r\n";
    out.append(width, ' ');
  }
  return out;
}

// Appends the line, CR, LF and a NUL in one write over the NUL that the previous write left.
bool AppendLine(const std::string& path, const std::string& line, std::string& error) {
  TJournalFile file;
  if (!file.Open(path, error)) return false;
  int64_t size = file.Size(error);
  if (size < 0) return false;
  std::string record = line + "\r\n";
  record += '\0';
  int64_t written = file.WriteAt(size > 0 ? size - 1 : 0, record, error);
  if (written >= 0 && written != static_cast<int64_t>(record.size())) error = "short write";
  return error.empty();
}

// A journal that cannot be written must not stop the work it records: the operator is told, and
// errors.log keeps the note when it is not itself the journal that failed.
void ReportFailedWrite(const std::string& path, const std::string& error) {
  std::string note = "Journal write failed: " + path + ": " + Utf8ToCp1251(error);
  AddSvrEvent(note);
  if (path != kErrorsLog) WriteLogFile(note);
}

void WriteJournal(const std::string& path, const std::string& line) {
  std::string error;
  if (!AppendLine(path, line, error)) ReportFailedWrite(path, error);
}

std::string ShortDate(const QDate& day) {
  std::string date = QLocale::system().toString(day, QLocale::ShortFormat).toStdString();
  for (char& c : date)
    if (std::strchr("/\\:*?\"<>|", c) != nullptr) c = '.';
  return date;
}

}  // namespace

void SetJournalClock(std::function<QDateTime()> clock) { gClock = std::move(clock); }

std::string DailyJournalPath(const std::string& name, const QDate& day) {
  return std::string(kLogsFolder) + "/" + name + ShortDate(day) + ".log";
}

void WriteLogFile(const std::string& text) {
  QDateTime now = Now();
  QDate d = now.date();
  QTime t = now.time();
  std::string stamp = " " + TwoDigits(d.day()) + "/" + TwoDigits(d.month()) + " | " + TwoDigits(t.hour()) +
                      ":" + TwoDigits(t.minute()) + " | ";
  WriteJournal(kErrorsLog, stamp + IndentContinuations(text, kErrorsLogStampWidth));
}

void WriteErrorLog(const std::string& text) { WriteLogFile(text); }

void WriteAdvancedLogFile(const std::string& name, const std::string& text) {
  QDateTime now = Now();
  QTime t = now.time();
  MakeJournalFolder(kLogsFolder);
  std::string stamp = TwoDigits(t.hour()) + ":" + TwoDigits(t.minute()) + " | ";
  WriteJournal(DailyJournalPath(name, now.date()), stamp + IndentContinuations(text, kDailyStampWidth));
}

}  // namespace tillora
