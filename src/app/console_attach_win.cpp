// The standard streams of a Windows GUI program started from a console: the parent's console.
#include <windows.h>

#include <cstdio>
#include <cstdlib>

#include "app/console_attach.h"

namespace tillora {
namespace {

// A stream that the starting process did not hand over goes to the parent's console.
void Reopen(DWORD stream, const char* device, const char* mode, FILE* file) {
  HANDLE handle = GetStdHandle(stream);
  if (handle != nullptr && handle != INVALID_HANDLE_VALUE && GetFileType(handle) != FILE_TYPE_UNKNOWN) return;
  if (std::freopen(device, mode, file) == nullptr) return;
  std::setvbuf(file, nullptr, file == stderr ? _IONBF : _IOLBF, BUFSIZ);
}

// The console's code pages when the program took it over: the console is the terminal's, shared
// with the shell that goes on after this program, and it gets them back at exit.
UINT gOutputCodePage = 0;
UINT gInputCodePage = 0;

void RestoreCodePages() {
  SetConsoleOutputCP(gOutputCodePage);
  SetConsoleCP(gInputCodePage);
}

// UTF-8 for this program's texts; 0 from the system means there is no console to set.
void UseUtf8() {
  if (gOutputCodePage == 0 && (gOutputCodePage = GetConsoleOutputCP()) != 0) {
    gInputCodePage = GetConsoleCP();
    std::atexit(RestoreCodePages);
  }
  SetConsoleOutputCP(CP_UTF8);
  SetConsoleCP(CP_UTF8);
}

}  // namespace

void PrepareConsoleStreams() {
  if (GetConsoleWindow() == nullptr && AttachConsole(ATTACH_PARENT_PROCESS)) {
    Reopen(STD_INPUT_HANDLE, "CONIN$", "r", stdin);
    Reopen(STD_OUTPUT_HANDLE, "CONOUT$", "w", stdout);
    Reopen(STD_ERROR_HANDLE, "CONOUT$", "w", stderr);
  }
  UseUtf8();
}

}  // namespace tillora
