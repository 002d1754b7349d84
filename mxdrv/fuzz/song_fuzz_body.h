// One fuzz case of the sequencer: arbitrary bytes as an MDX data part, run clock
// by clock without synthesis: the sequencer's writes go to a mirror of the chip's
// registers, so that every write is looked at but nothing is rendered. Shared by
// the libFuzzer target and the bounded test run.
//
// The walks over a whole song (the loop reference, the measured length) are left
// out: bounded by their work budget, a hostile song still walks millions of
// commands there, as much as thousands of these cases. The render target reaches
// the loop reference through DriverPlay; the sequencer tests pin the budgets.
//
//   FuzzSongData   never crashes, hangs or reads outside `data` for any input
#pragma once

#include <cstddef>
#include <cstdint>

// Clocks per case: about two seconds of song at the default tempo, enough for the
// commands of every track to be read many times over (repeats, loops, LFOs),
// and few enough for thousands of cases a second.
constexpr int kFuzzClocks = 150;

void FuzzSongData(const uint8_t* data, size_t size);
