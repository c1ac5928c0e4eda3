// The console's input, read without blocking the GUI thread.
#pragma once

#include <memory>

#include <QByteArray>
#include <QObject>

namespace tillora {

// Reads the console's input (a terminal, a pipe or a file) without blocking the GUI thread and
// hands each chunk over there: a socket notifier on POSIX (input_reader_posix.cpp), a reader
// thread on Windows, where a pipe or a console cannot be watched that way (input_reader_win.cpp).
class TInputReader : public QObject {
  Q_OBJECT
 public:
  // fd: the input's descriptor. One that is not open is an input already at its end.
  TInputReader(int fd, QObject* parent);
  ~TInputReader() override;

  bool AtEnd() const { return FAtEnd; }

 signals:
  // Bytes as they came; an empty chunk says that the input has ended.
  void Arrived(const QByteArray& chunk);

 private:
  struct TPlatform;
  std::unique_ptr<TPlatform> FPlatform;
  bool FAtEnd = false;
};

}  // namespace tillora
