// The dialogs' beeps.
#pragma once

#include <functional>

#include "common/scoped_registration.h"

namespace tillora {

// One tone of the given pitch and length; returns when it has sounded, as the Windows call does.
void Beep(int frequency, int ms);

// Tests hear the tones through a hook instead of the speaker; nullptr restores the speaker.
// Returns the hook it replaced.
using TBeepHook = std::function<void(int frequency, int ms)>;
TBeepHook SetBeepHook(TBeepHook hook);
// The beep hook while this lives; then the one before it again.
using TScopedBeepHook = TScopedRegistration<TBeepHook, &SetBeepHook>;

}  // namespace tillora
