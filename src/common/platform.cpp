// The platform under the program: the message loop, the fixed pauses behind a hook, the regional settings.
#include "common/platform.h"

#include <utility>

#include <QCoreApplication>
#include <QEventLoop>
#include <QLocale>
#include <QThread>
#include <QTimer>

#include "common/codepage.h"
#include "common/number_format.h"

namespace tillora {
namespace {

// Empty unless SetPauseHook fills it, so both pauses below really wait; a hook replaces the wait
// entirely.
TPauseHook gPauseHook;

std::string ToCp1251(const QString& text) { return Utf8ToCp1251(text.toStdString()); }

}  // namespace

void InitSystemNumberFormat() {
  QLocale system = QLocale::system();
  std::string decimal = ToCp1251(system.decimalPoint());
  // The number format holds a single byte, so a separator that is empty or longer in code page
  // 1251 falls back to '.'.
  SetDecimalSeparator(decimal.size() == 1 ? decimal[0] : '.');
  SetThousandSeparator(ToCp1251(system.groupSeparator()));
}

void ProcessMessages() { QCoreApplication::processEvents(); }

void Pause(int ms) {
  if (gPauseHook) return gPauseHook(ms, false);
  QThread::msleep(static_cast<unsigned long>(ms));
}

void PauseProcessingEvents(int ms) {
  if (gPauseHook) return gPauseHook(ms, true);
  QEventLoop loop;
  // The timeout is delivered only once the loop runs, so quit cannot come before exec, even with
  // ms 0.
  QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
  loop.exec();
}

TPauseHook SetPauseHook(TPauseHook hook) { return std::exchange(gPauseHook, std::move(hook)); }

}  // namespace tillora
