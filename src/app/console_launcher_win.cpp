// tillora.com: the console program beside tillora.exe. cmd.exe finds it first for "tillora" and,
// as for every console program, waits for it; tillora.exe, a GUI program, it would leave running
// in the background. It starts tillora.exe with the same arguments and the same standard streams
// and ends with its exit code. Plain Win32, no Qt: it must start at once and weigh little.
#include <windows.h>

namespace {

// The longest path Windows knows.
constexpr DWORD kMaxPath = 32768;

// The command line's words after the program's own name, as the system hands them over: a name
// in quotes ends at the closing quote, another at the first blank.
const wchar_t* ArgumentsAfterProgramName(const wchar_t* line) {
  if (*line == L'"') {
    ++line;
    while (*line && *line != L'"') ++line;
    if (*line) ++line;
  } else {
    while (*line && *line != L' ' && *line != L'\t') ++line;
  }
  return line;
}

// The executable beside this one, named like it with ".exe"; false when the name does not fit.
bool ProgramBeside(wchar_t* path) {
  const DWORD length = GetModuleFileNameW(nullptr, path, kMaxPath - 4);
  if (length == 0 || length >= kMaxPath - 4) return false;
  wchar_t* end = path + length;
  for (wchar_t* c = end; c > path && c[-1] != L'\\' && c[-1] != L'/'; --c)
    if (c[-1] == L'.') {
      end = c - 1;
      break;
    }
  lstrcpyW(end, L".exe");
  return true;
}

void Write(HANDLE stream, const wchar_t* text) {
  char bytes[4096];
  const int count = WideCharToMultiByte(CP_UTF8, 0, text, -1, bytes, sizeof bytes, nullptr, nullptr);
  DWORD written = 0;
  if (count > 1) WriteFile(stream, bytes, DWORD(count - 1), &written, nullptr);
}

int Complain(const wchar_t* program, DWORD error) {
  const HANDLE stream = GetStdHandle(STD_ERROR_HANDLE);
  wchar_t reason[1024];
  if (!FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, reason, 1024, nullptr))
    lstrcpyW(reason, L"the system gives no reason\n");
  Write(stream, L"tillora: cannot start ");
  Write(stream, program);
  Write(stream, L": ");
  Write(stream, reason);
  return 1;
}

}  // namespace

int main() {
  static wchar_t program[kMaxPath];
  if (!ProgramBeside(program)) return Complain(L"tillora.exe", ERROR_FILENAME_EXCED_RANGE);
  const wchar_t* arguments = ArgumentsAfterProgramName(GetCommandLineW());
  // "PROGRAM" ARGUMENTS: CreateProcessW may write into it.
  const int size = lstrlenW(program) + lstrlenW(arguments) + 3;
  auto* line = static_cast<wchar_t*>(HeapAlloc(GetProcessHeap(), 0, size * sizeof(wchar_t)));
  if (line == nullptr) return Complain(program, ERROR_NOT_ENOUGH_MEMORY);
  lstrcpyW(line, L"\"");
  lstrcatW(line, program);
  lstrcatW(line, L"\"");
  lstrcatW(line, arguments);

  // Ctrl+C and Ctrl+Break reach tillora.exe on the same console, which shuts down as cleanly as it
  // can; this program waits for that instead of ending first.
  SetConsoleCtrlHandler(nullptr, TRUE);

  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION process = {};
  if (!CreateProcessW(program, line, nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process))
    return Complain(program, GetLastError());
  CloseHandle(process.hThread);
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 1;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hProcess);
  return int(code);
}
