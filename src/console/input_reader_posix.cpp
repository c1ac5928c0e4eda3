// The console's input on POSIX: a notifier on the descriptor.
#include <fcntl.h>
#include <unistd.h>

#include <QSocketNotifier>

#include "console/input_reader.h"

namespace tillora {

// Turns readability of a descriptor into Arrived chunks of at most 4096 bytes, one read per
// activation, until a read gives nothing and the notifier is switched off.
struct TInputReader::TPlatform {
  int Fd = -1;
  QSocketNotifier* Notifier = nullptr;
};

TInputReader::TInputReader(int fd, QObject* parent) : QObject(parent), FPlatform(std::make_unique<TPlatform>()) {
  FPlatform->Fd = fd;
  if (::fcntl(fd, F_GETFD) == -1) {
    FAtEnd = true;
    return;
  }
  FPlatform->Notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
  connect(FPlatform->Notifier, &QSocketNotifier::activated, this, [this] {
    char chunk[4096];
    ssize_t count = ::read(FPlatform->Fd, chunk, sizeof chunk);
    if (count > 0) {
      emit Arrived(QByteArray(chunk, static_cast<qsizetype>(count)));
      return;
    }
    FAtEnd = true;
    // At end of file the descriptor stays readable, so a notifier left enabled would fire again
    // and again.
    FPlatform->Notifier->setEnabled(false);
    emit Arrived({});
  });
}

TInputReader::~TInputReader() = default;

}  // namespace tillora
