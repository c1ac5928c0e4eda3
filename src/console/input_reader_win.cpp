// The console's input on Windows: a thread that reads and posts each line to the GUI thread.
#include <windows.h>

#include <io.h>

#include <mutex>

#include <QMetaObject>

#include "console/input_reader.h"

namespace tillora {
namespace {

// What the reader thread shares with the reader, which may go first: the thread then finds no
// owner and ends at its next chunk.
struct TShared {
  std::mutex Mutex;
  TInputReader* Owner = nullptr;
  HANDLE Input = INVALID_HANDLE_VALUE;
};

// A console gives UTF-16 characters whatever its code page; they are handed on as UTF-8, like the
// bytes of a pipe or a file.
bool ReadChunk(HANDLE input, QByteArray& chunk) {
  DWORD mode = 0;
  DWORD count = 0;
  if (GetConsoleMode(input, &mode)) {
    wchar_t characters[2048];
    if (!ReadConsoleW(input, characters, 2048, &count, nullptr) || count == 0) return false;
    // Ctrl+Z at the start of a line ends console input, as it does for other Windows programs.
    if (characters[0] == 0x1A) return false;
    chunk = QString::fromWCharArray(characters, static_cast<qsizetype>(count)).toUtf8();
    chunk.replace("\r\n", "\n");
    return true;
  }
  char bytes[4096];
  if (!ReadFile(input, bytes, sizeof bytes, &count, nullptr) || count == 0) return false;
  chunk = QByteArray(bytes, static_cast<qsizetype>(count));
  return true;
}

DWORD WINAPI ReadInputThread(void* parameter) {
  auto* shared = static_cast<std::shared_ptr<TShared>*>(parameter);
  std::shared_ptr<TShared> state = std::move(*shared);
  delete shared;
  for (;;) {
    QByteArray chunk;
    bool more = ReadChunk(state->Input, chunk);
    std::lock_guard lock(state->Mutex);
    if (state->Owner == nullptr) return 0;
    QMetaObject::invokeMethod(state->Owner, "Arrived", Qt::QueuedConnection, Q_ARG(QByteArray, more ? chunk : QByteArray()));
    if (!more) return 0;
  }
}

}  // namespace

struct TInputReader::TPlatform {
  std::shared_ptr<TShared> Shared = std::make_shared<TShared>();
  HANDLE Thread = nullptr;
};

TInputReader::TInputReader(int fd, QObject* parent) : QObject(parent), FPlatform(std::make_unique<TPlatform>()) {
  auto input = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  if (input == INVALID_HANDLE_VALUE || input == nullptr) {
    FAtEnd = true;
    return;
  }
  FPlatform->Shared->Owner = this;
  FPlatform->Shared->Input = input;
  connect(this, &TInputReader::Arrived, this, [this](const QByteArray& chunk) {
    if (chunk.isEmpty()) FAtEnd = true;
  });
  FPlatform->Thread = CreateThread(nullptr, 0, ReadInputThread, new std::shared_ptr<TShared>(FPlatform->Shared), 0, nullptr);
  if (FPlatform->Thread == nullptr) FAtEnd = true;
}

// The thread may be waiting in a read that only the user can end: the wait is cancelled where the
// system can, and otherwise the thread ends with the process, touching nothing of the reader.
TInputReader::~TInputReader() {
  {
    std::lock_guard lock(FPlatform->Shared->Mutex);
    FPlatform->Shared->Owner = nullptr;
  }
  if (FPlatform->Thread) {
    CancelSynchronousIo(FPlatform->Thread);
    CloseHandle(FPlatform->Thread);
  }
}

}  // namespace tillora
