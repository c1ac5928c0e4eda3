// The journal file on Windows: the Win32 file calls, bytes as they are.
#include <windows.h>

#include "common/journal_file.h"

namespace tillora {
namespace {

// The Win32 calls write bytes as they are: no C runtime text mode, which would turn every "\r\n"
// into "\r\r\n".

std::wstring Wide(const std::string& utf8) {
  int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), length);
  return wide;
}

std::string Reason() {
  DWORD code = GetLastError();
  wchar_t* text = nullptr;
  DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                nullptr, code, MAKELANGID(LANG_ENGLISH, SUBLANG_DEFAULT),
                                reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  while (length > 0 && (text[length - 1] == L'\r' || text[length - 1] == L'\n' || text[length - 1] == L'.')) --length;
  std::string reason;
  if (length > 0) {
    int size = WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
    reason.resize(static_cast<size_t>(size));
    WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), reason.data(), size, nullptr, nullptr);
  } else {
    reason = "error " + std::to_string(code);
  }
  LocalFree(text);
  return reason;
}

HANDLE Handle(intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

}  // namespace

// Shared for reading, writing and deleting, as a POSIX file is: the operator may read, rename or
// remove a journal while the server keeps it open.
bool TJournalFile::Open(const std::string& path, std::string& error) {
  Close();
  HANDLE handle = CreateFileW(Wide(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    error = Reason();
    return false;
  }
  FHandle = reinterpret_cast<intptr_t>(handle);
  return true;
}

void TJournalFile::Close() {
  if (FHandle == kNoHandle) return;
  CloseHandle(Handle(FHandle));
  FHandle = kNoHandle;
}

int64_t TJournalFile::Size(std::string& error) {
  LARGE_INTEGER size;
  if (GetFileSizeEx(Handle(FHandle), &size)) return size.QuadPart;
  error = Reason();
  return -1;
}

int64_t TJournalFile::WriteAt(int64_t offset, std::string_view bytes, std::string& error) {
  OVERLAPPED at = {};
  at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFF);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD written = 0;
  if (WriteFile(Handle(FHandle), bytes.data(), static_cast<DWORD>(bytes.size()), &written, &at)) return written;
  error = Reason();
  return -1;
}

bool TJournalFile::Truncate(int64_t size, std::string& error) {
  LARGE_INTEGER end;
  end.QuadPart = size;
  if (SetFilePointerEx(Handle(FHandle), end, nullptr, FILE_BEGIN) && SetEndOfFile(Handle(FHandle))) return true;
  error = Reason();
  return false;
}

void MakeJournalFolder(const std::string& path) { CreateDirectoryW(Wide(path).c_str(), nullptr); }

}  // namespace tillora
