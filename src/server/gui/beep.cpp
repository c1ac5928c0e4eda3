/*
 * Sends a tone to the stored hook if one is set, otherwise to the platform.
 */
#include "beep.h"

#include "beep_platform.h"

namespace tillora {
namespace {

std::function<void(int, int)> gBeepHook;

}  // namespace

void Beep(int frequency, int ms) {
  // A hook set from nullptr is empty and tests false.
  if (gBeepHook) return gBeepHook(frequency, ms);
  PlatformBeep(frequency, ms);
}

void SetBeepHook(std::function<void(int, int)> hook) { gBeepHook = std::move(hook); }

}  // namespace tillora
