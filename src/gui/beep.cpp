// The dialogs' beeps, behind a hook that tests replace.
#include "gui/beep.h"

#include <utility>

#include "gui/beep_platform.h"

namespace tillora {
namespace {

TBeepHook gBeepHook;

}  // namespace

void Beep(int frequency, int ms) {
  if (gBeepHook) return gBeepHook(frequency, ms);
  PlatformBeep(frequency, ms);
}

TBeepHook SetBeepHook(TBeepHook hook) { return std::exchange(gBeepHook, std::move(hook)); }

}  // namespace tillora
