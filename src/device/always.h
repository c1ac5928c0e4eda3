// The "always" step: a report or pause that follows driver calls even when they threw.
#pragma once

#include "common/platform.h"

namespace tillora {

// The driver calls, then the step that must follow them in any case (a pause, a result report);
// when the calls raised an error, the step still runs and the error then goes on to the caller.
// Returns what the step returns.
template <typename Calls, typename Step>
auto Always(Calls&& calls, Step&& step) {
  try {
    calls();
  } catch (...) {
    step();
    throw;
  }
  return step();
}

// The calls, then a blocking pause that runs even when they raised an error.
template <typename Calls>
void PauseAfter(int ms, Calls&& calls) {
  Always(calls, [ms] { Pause(ms); });
}

}  // namespace tillora
