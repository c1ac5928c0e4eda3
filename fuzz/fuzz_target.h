#pragma once

#include <cstddef>
#include <cstdint>

// Every fuzz target defines this; libFuzzer drives it, and the replay runner feeds it the corpus.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
