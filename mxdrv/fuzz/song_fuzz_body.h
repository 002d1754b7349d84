// One fuzz case of the sequencer: arbitrary bytes as an MDX data part, walked as
// DriverPlay and the length measurement walk it (the loop reference, the measured
// length), then run clock by clock from the start without synthesis: the
// sequencer's writes go to a mirror of the chip's registers, so that every write
// is looked at but nothing is rendered. Shared by the libFuzzer target and the
// bounded test run.
//
// The walks run within kFuzzWalkLimits, not the programs' limits: a hostile song
// walks millions of commands before those stop it, as much as thousands of these
// cases. The code is the same, cut sooner; the sequencer tests pin the real limits.
//
//   FuzzSongData   never crashes, hangs or reads outside `data` for any input
#pragma once

#include <cstddef>
#include <cstdint>

#include "sequencer.h"

// Clocks per case: about two seconds of song at the default tempo, enough for the
// commands of every track to be read many times over (repeats, loops, LFOs),
// and few enough for thousands of cases a second.
constexpr int kFuzzClocks = 150;

// The walks' limits in a fuzz case (this target's and the render target's
// DriverPlay): two seconds of song, as long as the clocks above, and the work
// budget of that time.
constexpr WalkLimits kFuzzWalkLimits = WalkLimitsFor(uint64_t{62500} * 2);

void FuzzSongData(const uint8_t* data, size_t size);
