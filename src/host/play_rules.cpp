/*
 * Computes the block time, the time limit and the loop check, and combines them into the end-state
 * step taken before each block.
 */
#include "host/play_rules.h"

// At 44100 Hz: 4096 * 1000 / 44100 = 92 ms, with the 0.87 dropped.
int32_t BlockMs(int32_t rateHz) { return rateHz > 0 ? kBlockFrames * 1000 / rateHz : 0; }

int64_t TimeLimitMs(int32_t qtimeMinutes) { return static_cast<int64_t>(qtimeMinutes) * 60000; }

bool LoopsReached(uint32_t loopsPlayed, int32_t loops) { return loopsPlayed >= static_cast<uint32_t>(loops); }

EndState NextEndState(EndState state, const EndProbe& probe, int32_t loops, int32_t qtimeMinutes) {
  if (probe.DriverEnded(probe.context)) return EndState::kFinished;
  const bool due = LoopsReached(probe.LoopsPlayed(probe.context), loops) ||
                   probe.PositionMs(probe.context) > TimeLimitMs(qtimeMinutes);
  return due && state == EndState::kPlaying ? EndState::kFading : state;
}
