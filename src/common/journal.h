// The journal writers (errors.log, Logs/In<date>.log, Logs/Out<date>.log) and their clock.
#pragma once

#include <functional>
#include <string>

#include <QDateTime>

#include "common/scoped_registration.h"

namespace tillora {

// errors.log in the current directory: " DD/MM | hh:mm | text".
void WriteLogFile(const std::string& text);
// The same journal, for callers that have no main window at hand.
void WriteErrorLog(const std::string& text);
// Who gave an acting command (a report, the drawer, a cancel, an answer, ...) from outside the
// server's own window or terminal: the front-end ("Веб-страница", "API", "Управление") and its
// client (the peer's address, the token's name, the control socket's user). Code page 1251.
struct TActor {
  std::string FrontEnd;
  std::string Client;
};
// The one errors.log line of such a command: "API kassa-web: z (Отчет с гашением (Z))".
void WriteActorLine(const TActor& by, const std::string& what);
// The daily journal Logs/<name><short date>.log in the current directory: "hh:mm | text".
void WriteAdvancedLogFile(const std::string& name, const std::string& text);

// The file name of a daily journal for the given day, relative to the current directory.
std::string DailyJournalPath(const std::string& name, const QDate& day);
// The error journal's file name, relative to the current directory.
std::string ErrorsLogPath();

// Closes the journal files kept open between lines (the next line opens its file again): before
// the journal folder, the current directory, changes.
void CloseJournals();

// The local time the journals stamp their lines with; tests replace it. nullptr restores the clock.
// Returns the one it replaced.
using TJournalClock = std::function<QDateTime()>;
TJournalClock SetJournalClock(TJournalClock clock);
// The journal clock while this lives; then the one before it again.
using TScopedJournalClock = TScopedRegistration<TJournalClock, &SetJournalClock>;

}  // namespace tillora
