// The journal file on POSIX: open, size, append and cut back, past the file size limit too.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "common/journal_file.h"

namespace tillora {
namespace {

std::string Reason() { return std::strerror(errno); }

// A write past the process's file size limit must come back short, not end the program.
void IgnoreFileSizeSignal() {
  static const bool ignored = [] {
    std::signal(SIGXFSZ, SIG_IGN);
    return true;
  }();
  (void)ignored;
}

}  // namespace

bool TJournalFile::Open(const std::string& path, std::string& error) {
  Close();
  IgnoreFileSizeSignal();
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) {
    error = Reason();
    return false;
  }
  FHandle = fd;
  return true;
}

void TJournalFile::Close() {
  if (FHandle == kNoHandle) return;
  ::close(static_cast<int>(FHandle));
  FHandle = kNoHandle;
}

int64_t TJournalFile::Size(std::string& error) {
  off_t size = ::lseek(static_cast<int>(FHandle), 0, SEEK_END);
  if (size < 0) error = Reason();
  return size;
}

int64_t TJournalFile::WriteAt(int64_t offset, std::string_view bytes, std::string& error) {
  ssize_t written = ::pwrite(static_cast<int>(FHandle), bytes.data(), bytes.size(), static_cast<off_t>(offset));
  if (written < 0) error = Reason();
  return written;
}

bool TJournalFile::Truncate(int64_t size, std::string& error) {
  if (::ftruncate(static_cast<int>(FHandle), static_cast<off_t>(size)) == 0) return true;
  error = Reason();
  return false;
}

void MakeJournalFolder(const std::string& path) { ::mkdir(path.c_str(), 0755); }

}  // namespace tillora
