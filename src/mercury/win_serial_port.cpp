// The serial port over the Win32 API.
#include "mercury/win_serial_port.h"

#include <algorithm>
#include <cctype>
#include <climits>

#include <QMetaObject>
#include <QWinEventNotifier>

namespace tillora {
namespace {

// The write time-out the register link has always had: 100 ms a byte and one second more.
DWORD WriteTimeoutMs(size_t bytes) { return static_cast<DWORD>(std::min<size_t>(bytes * 100 + 1000, INT_MAX)); }

std::string SystemMessage(DWORD error) {
  char* text = nullptr;
  DWORD length = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                nullptr, error, MAKELANGID(LANG_ENGLISH, SUBLANG_DEFAULT),
                                reinterpret_cast<char*>(&text), 0, nullptr);
  std::string message = length ? std::string(text, length) : "error " + std::to_string(error);
  LocalFree(text);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == '.'))
    message.pop_back();
  return message;
}

}  // namespace

std::unique_ptr<TSerialPort> MakeSerialPort() { return std::make_unique<TWinSerialPort>(); }

TWinSerialPort::TWinSerialPort() {
  FReadOverlapped.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  FDrainOverlapped.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  FWriteOverlapped.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
}

TWinSerialPort::~TWinSerialPort() {
  Close();
  CloseHandle(FReadOverlapped.hEvent);
  CloseHandle(FDrainOverlapped.hEvent);
  CloseHandle(FWriteOverlapped.hEvent);
}

std::string TWinSerialPort::DevicePath(const std::string& name) {
  if (name.rfind("\\\\.\\", 0) == 0) return name;
  bool number = !name.empty() && std::all_of(name.begin(), name.end(), [](unsigned char c) { return std::isdigit(c); });
  return "\\\\.\\" + (number ? "COM" + name : name);
}

void TWinSerialPort::Open(const std::string& name, int baud) {
  Close();
  ++FOpenings;
  FName = name;
  FHandle = CreateFileA(DevicePath(name).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                        FILE_FLAG_OVERLAPPED, nullptr);
  if (FHandle == INVALID_HANDLE_VALUE) throw EComPort(Describe("cannot be opened", GetLastError()));
  try {
    Configure(baud);
  } catch (...) {
    CloseHandle(FHandle);
    FHandle = INVALID_HANDLE_VALUE;
    throw;
  }
  FReadNotifier = new QWinEventNotifier(FReadOverlapped.hEvent);
  QObject::connect(FReadNotifier, &QWinEventNotifier::activated, FReadNotifier, [this] { ReadCompleted(); });
  StartRead();
}

// 8N1, no flow control of any kind, DTR and RTS low. No time-outs: a read ends when its bytes are
// there, and Write bounds its own wait.
void TWinSerialPort::Configure(int baud) {
  DCB dcb = {};
  dcb.DCBlength = sizeof dcb;
  if (!GetCommState(FHandle, &dcb)) throw EComPort(Describe("cannot be set up", GetLastError()));
  dcb.BaudRate = static_cast<DWORD>(baud);
  dcb.ByteSize = 8;
  dcb.Parity = NOPARITY;
  dcb.StopBits = ONESTOPBIT;
  dcb.fBinary = TRUE;
  dcb.fParity = FALSE;
  dcb.fOutxCtsFlow = FALSE;
  dcb.fOutxDsrFlow = FALSE;
  dcb.fDsrSensitivity = FALSE;
  dcb.fDtrControl = DTR_CONTROL_DISABLE;
  dcb.fRtsControl = RTS_CONTROL_DISABLE;
  dcb.fOutX = FALSE;
  dcb.fInX = FALSE;
  dcb.fNull = FALSE;
  dcb.fAbortOnError = FALSE;
  if (!SetCommState(FHandle, &dcb)) throw EComPort(Describe("cannot be set up", GetLastError()));
  COMMTIMEOUTS timeouts = {};
  if (!SetCommTimeouts(FHandle, &timeouts)) throw EComPort(Describe("cannot be set up", GetLastError()));
  PurgeComm(FHandle, PURGE_RXCLEAR | PURGE_TXCLEAR);
}

// The outstanding read asks for one byte, so that it ends as soon as anything arrives; the bytes
// behind it are taken at once when it does. Its completion, early or late, sets the read event,
// which the notifier takes on the GUI thread.
void TWinSerialPort::StartRead() {
  FReadPending = true;
  if (ReadFile(FHandle, FChunk, 1, nullptr, &FReadOverlapped)) return;
  DWORD error = GetLastError();
  if (error == ERROR_IO_PENDING) return;
  FReadPending = false;
  LoseLink(error);
}

void TWinSerialPort::ReadCompleted() {
  if (!IsOpen()) return;
  DWORD count = 0;
  if (!GetOverlappedResult(FHandle, &FReadOverlapped, &count, FALSE)) {
    DWORD error = GetLastError();
    if (error == ERROR_IO_INCOMPLETE) return;
    FReadPending = false;
    LoseLink(error);
    return;
  }
  FReadPending = false;
  ResetEvent(FReadOverlapped.hEvent);
  FReceived.append(FChunk, count);
  DrainWaitingBytes();
  if (!IsOpen()) return;
  StartRead();
  AnnounceWaitingBytes();
}

// The bytes already in the driver's queue: a read of exactly that many ends at once.
void TWinSerialPort::DrainWaitingBytes() {
  COMSTAT status = {};
  DWORD errors = 0;
  if (!ClearCommError(FHandle, &errors, &status) || status.cbInQue == 0) return;
  DWORD wanted = std::min<DWORD>(status.cbInQue, sizeof FChunk);
  DWORD count = 0;
  if (!ReadFile(FHandle, FChunk, wanted, nullptr, &FDrainOverlapped) && GetLastError() != ERROR_IO_PENDING) {
    LoseLink(GetLastError());
    return;
  }
  if (!GetOverlappedResult(FHandle, &FDrainOverlapped, &count, TRUE)) {
    LoseLink(GetLastError());
    return;
  }
  FReceived.append(FChunk, count);
}

// A handler that shows a modal box (a printer alarm) runs the event loop again, and bytes that
// arrive meanwhile are announced once it returns, not from inside it.
void TWinSerialPort::AnnounceWaitingBytes() {
  if (FAnnouncing) return;
  FAnnouncing = true;
  while (IsOpen() && OnRxChar && !FReceived.empty()) {
    size_t before = FReceived.size();
    OnRxChar(static_cast<int>(std::min<size_t>(before, INT_MAX)));
    if (FReceived.size() >= before) break;
  }
  FAnnouncing = false;
}

// The device is gone or refuses reads: the port counts as closed from now on, and is closed from
// the event loop rather than from inside the notification.
void TWinSerialPort::LoseLink(DWORD error) {
  if (FLinkLost) return;
  FLinkLost = true;
  std::string reason = Describe("failed", error);
  QMetaObject::invokeMethod(
      FReadNotifier, [this, opening = FOpenings] { if (opening == FOpenings) Close(); }, Qt::QueuedConnection);
  if (OnError) OnError(reason);
}

void TWinSerialPort::Close() {
  FLinkLost = false;
  FReceived.clear();
  if (FHandle == INVALID_HANDLE_VALUE) return;
  // The outstanding read writes into FChunk until it is cancelled and has completed.
  if (FReadPending) {
    CancelIoEx(FHandle, &FReadOverlapped);
    DWORD ignored = 0;
    GetOverlappedResult(FHandle, &FReadOverlapped, &ignored, TRUE);
    FReadPending = false;
  }
  ResetEvent(FReadOverlapped.hEvent);
  delete FReadNotifier;
  FReadNotifier = nullptr;
  CloseHandle(FHandle);
  FHandle = INVALID_HANDLE_VALUE;
}

bool TWinSerialPort::IsOpen() const { return FHandle != INVALID_HANDLE_VALUE && !FLinkLost; }

void TWinSerialPort::Write(std::string_view bytes) {
  if (!IsOpen()) throw EComPort(Describe("is not open"));
  if (bytes.empty()) return;
  ResetEvent(FWriteOverlapped.hEvent);
  DWORD written = 0;
  if (!WriteFile(FHandle, bytes.data(), static_cast<DWORD>(bytes.size()), nullptr, &FWriteOverlapped)) {
    DWORD error = GetLastError();
    if (error != ERROR_IO_PENDING) throw EComPort(Describe("refused a write", error));
    if (WaitForSingleObject(FWriteOverlapped.hEvent, WriteTimeoutMs(bytes.size())) != WAIT_OBJECT_0) {
      CancelIoEx(FHandle, &FWriteOverlapped);
      GetOverlappedResult(FHandle, &FWriteOverlapped, &written, TRUE);
      throw EComPort(Describe("did not take the write"));
    }
  }
  if (!GetOverlappedResult(FHandle, &FWriteOverlapped, &written, FALSE))
    throw EComPort(Describe("did not take the write", GetLastError()));
  if (written != bytes.size()) throw EComPort(Describe("did not take the write"));
}

std::string TWinSerialPort::Read(int count) {
  if (!IsOpen()) return {};
  size_t taken = std::min(FReceived.size(), static_cast<size_t>(std::max(count, 0)));
  std::string chunk = FReceived.substr(0, taken);
  FReceived.erase(0, taken);
  return chunk;
}

std::string TWinSerialPort::Describe(const std::string& what) const { return "Serial port " + FName + " " + what; }

std::string TWinSerialPort::Describe(const std::string& what, DWORD error) const {
  return Describe(what) + ": " + SystemMessage(error);
}

}  // namespace tillora
