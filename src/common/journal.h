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
// The daily journal Logs/<name><short date>.log in the current directory: "hh:mm | text".
void WriteAdvancedLogFile(const std::string& name, const std::string& text);

// The file name of a daily journal for the given day, relative to the current directory.
std::string DailyJournalPath(const std::string& name, const QDate& day);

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
