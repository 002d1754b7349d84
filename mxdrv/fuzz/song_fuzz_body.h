// One fuzz case: arbitrary bytes as an MDX data part, run through the
// sequencer with its writes going to a real OPM chip, which renders a little
// between clocks. Shared by the libFuzzer target and the bounded test run.
//
//   FuzzSongData   never crashes, hangs or reads outside `data` for any input
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int kFuzzClocks = 3000;

void FuzzSongData(const uint8_t* data, size_t size);
