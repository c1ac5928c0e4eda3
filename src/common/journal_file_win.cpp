#include <direct.h>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include "journal_file.h"

namespace tillora {

// Binary mode: in the C runtime's default text mode every "\r\n" would be written as "\r\r\n".
int OpenJournalFile(const std::string& path) {
  return ::_open(path.c_str(), _O_RDWR | _O_CREAT | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
}

void MakeJournalFolder(const char* path) { ::_mkdir(path); }

}  // namespace tillora
