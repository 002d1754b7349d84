// PCM interpolation: raises a sample stream from one of the five PCM rates to the
// chip's 62 500 Hz, band-limited, so PCM and FM share one time base and one
// output resampler. Every PCM rate divides the chip rate exactly (16, 12, 8, 6 or
// 4 chip samples per PCM sample), so PCM sample m falls due at chip sample
// m · ratio: no drift, and the same chip samples always give the same output.
//
// The filter is a Kaiser-windowed sinc with its cut-off at the PCM rate's Nyquist
// frequency, kPcmInterpolatorTaps PCM samples long, in Q14 (polyphase: one row
// per chip sample within a PCM sample). It delays the stream by
// kPcmInterpolatorTaps / 2 PCM samples.
//
// Life
//   PcmInterpolatorReset    silence in the history; the rate index picks the ratio
//
// Running (no allocation)
//   PcmInterpolatorDue      how many PCM samples fall due among n chip samples
//   PcmInterpolatorRun      takes those PCM samples, adds n chip-rate samples to out[]
//   PcmInterpolatorSilent   true while the history holds only zeros (output 0)
#pragma once

#include <cstdint>

#include "pcm_tables.h"

constexpr int kPcmInterpolatorTaps = 24;  // PCM samples under the filter
constexpr double kPcmInterpolatorStopbandDb = 70.0;
constexpr int kPcmInterpolatorCoefficientBits = 14;
constexpr int kPcmInterpolatorMaxBlock = 1024;  // chip samples per Run

// Chip samples per PCM sample, by rate index: chip clock / 64 against the PCM
// chip's clock / divider.
constexpr int PcmChipRatio(int rateIndex) {
  const PcmRateClock c = kPcmRateClocks[rateIndex];
  return static_cast<int>(int64_t{c.divider} * 4000000 / 64 / c.clockHz);
}
static_assert(PcmChipRatio(0) == 16 && PcmChipRatio(1) == 12 && PcmChipRatio(2) == 8 && PcmChipRatio(3) == 6 &&
              PcmChipRatio(4) == 4);
static_assert(int64_t{PcmChipRatio(1)} * kPcmRateClocks[1].clockHz == int64_t{kPcmRateClocks[1].divider} * 62500);

struct PcmInterpolator {
  int rateIndex = kPcmDefaultRateIndex;
  int ratio = 4;
  // The last kPcmInterpolatorTaps PCM samples, oldest first, then room for a
  // block's new ones.
  int16_t history[kPcmInterpolatorTaps + kPcmInterpolatorMaxBlock / 4 + 1] = {};
};

void PcmInterpolatorReset(PcmInterpolator& ip, int rateIndex);
int PcmInterpolatorDue(const PcmInterpolator& ip, uint64_t firstChipSample, int n);
// `in` holds PcmInterpolatorDue(ip, firstChipSample, n) samples; n <= kPcmInterpolatorMaxBlock.
void PcmInterpolatorRun(PcmInterpolator& ip, const int16_t* in, uint64_t firstChipSample, int32_t* out, int n);
bool PcmInterpolatorSilent(const PcmInterpolator& ip);

// The filter row of rate `rateIndex` and phase `phase` (0 .. ratio − 1): the
// weights of the window's PCM samples, oldest first. For the tests.
const int16_t* PcmInterpolatorRow(int rateIndex, int phase);
