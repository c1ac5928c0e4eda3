#pragma once

#include <functional>

namespace tillora {

// One tone of the given pitch and length; returns when it has sounded, as the Windows call does.
void Beep(int frequency, int ms);

// Tests hear the tones through a hook instead of the speaker; nullptr restores the speaker.
void SetBeepHook(std::function<void(int frequency, int ms)> hook);

}  // namespace tillora
