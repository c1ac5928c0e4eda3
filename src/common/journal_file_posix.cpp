#include <fcntl.h>
#include <sys/stat.h>

#include "journal_file.h"

namespace tillora {

int OpenJournalFile(const std::string& path) { return ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644); }

void MakeJournalFolder(const char* path) { ::mkdir(path, 0755); }

}  // namespace tillora
