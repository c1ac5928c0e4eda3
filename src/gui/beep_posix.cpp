// The speaker where there is no tone of a chosen pitch: the window system's bell.
#include <unistd.h>

#include <QApplication>
#include <QThread>

#include "gui/beep_platform.h"

namespace tillora {

// Desktops here offer no tone of a chosen pitch: the bell of the window system (and of the
// terminal the program was started from) sounds instead. Waiting out the tone's length keeps
// the three tones of an alert apart, as they are on Windows.
void PlatformBeep(int, int ms) {
  QApplication::beep();
  if (::isatty(STDERR_FILENO)) {
    const char bell = '\a';
    [[maybe_unused]] ssize_t written = ::write(STDERR_FILENO, &bell, 1);
  }
  QThread::msleep(static_cast<unsigned long>(ms));
}

}  // namespace tillora
