// The platform under the program: the message loop, the fixed pauses and the regional settings.
#pragma once

#include <functional>

#include "common/scoped_registration.h"

namespace tillora {

// Reads the system's decimal and thousands separators into the program-wide number format.
void InitSystemNumberFormat();

// Lets the message loop handle every message pending at this moment.
void ProcessMessages();
// A fixed pause after a register call. Blocking: no event is handled meanwhile.
void Pause(int ms);
// A pause during which events keep being handled.
void PauseProcessingEvents(int ms);

// Tests replace the pauses (ms, whether events run); nullptr restores the real ones. Returns the
// hook it replaced.
using TPauseHook = std::function<void(int ms, bool processEvents)>;
TPauseHook SetPauseHook(TPauseHook hook);
// The pause hook while this lives; then the one before it again.
using TScopedPauseHook = TScopedRegistration<TPauseHook, &SetPauseHook>;

}  // namespace tillora
