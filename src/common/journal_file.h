// The file operations of the journal writer, one implementation per platform.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tillora {

// The few file operations the journal writer needs, on one journal file kept open between lines:
// journal_file_posix.cpp or journal_file_win.cpp, chosen by the build. Every failing call leaves
// the system's reason in `error` (UTF-8).
class TJournalFile {
 public:
  TJournalFile() = default;
  ~TJournalFile() { Close(); }
  TJournalFile(const TJournalFile&) = delete;
  TJournalFile& operator=(const TJournalFile&) = delete;

  // Opens the file for writing, creating it when it does not exist.
  bool Open(const std::string& path, std::string& error);
  void Close();
  bool IsOpen() const { return FHandle != kNoHandle; }
  // The file's size now (another program may have written to it); -1 on failure.
  int64_t Size(std::string& error);
  // Writes the bytes at the offset; the count written, which may be short, or -1.
  int64_t WriteAt(int64_t offset, std::string_view bytes, std::string& error);
  // Cuts the file back to `size` bytes.
  bool Truncate(int64_t size, std::string& error);

 private:
  static constexpr intptr_t kNoHandle = -1;
  intptr_t FHandle = kNoHandle;
};

// Creates the folder when it is missing; a folder already there is no error.
void MakeJournalFolder(const std::string& path);

}  // namespace tillora
