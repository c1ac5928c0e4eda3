#pragma once

#include <string>

namespace tillora {

// Opens a journal for reading and writing, creating it when missing. Its bytes are written as they
// are: a CR LF stays CR LF on every platform. Returns -1 with errno set when it cannot.
int OpenJournalFile(const std::string& path);

// Creates the folder of the daily journals when it is missing.
void MakeJournalFolder(const char* path);

}  // namespace tillora
