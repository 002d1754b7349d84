// How the plug-in plays a song once it is started: the block it renders at a
// time, the time it counts per block, and the one rule that ends a song (the
// driver's end, the loops, the time limit, then the fade). The decode thread
// follows it block by block; quellon-play's expected length and quellon-render
// call it too. No Windows API.
#pragma once

#include <cstdint>

#include "mxdrv_contract.h"

// ---- Blocks ------------------------------------------------------------------------

// Frames the decode thread asks the driver for at a time.
inline constexpr int kBlockFrames = 4096;

// The PCM the plug-in hands the output: 16-bit stereo, four bytes a frame.
inline constexpr int kOutputChannels = 2;
inline constexpr int kOutputBits = 16;
inline constexpr int kFrameBytes = kOutputChannels * kOutputBits / 8;

// The whole milliseconds the plug-in counts per block at `rateHz` (the fraction is
// dropped, as the player's position shows it); 0 for a rate that is not positive
// (only a hand-edited settings file gives one), never a division by zero.
int32_t BlockMs(int32_t rateHz);

// ---- The end of a song ---------------------------------------------------------------

enum class EndState { kPlaying, kFading, kFinished };

// What the rule reads, each only when it needs it, in this order: the driver's end
// flag, the loops played, the position the player shows.
struct EndProbe {
  void* context;
  bool (*DriverEnded)(void* context);
  uint32_t (*LoopsPlayed)(void* context);
  int64_t (*PositionMs)(void* context);
};

// The time after which the fade starts anyway, in ms (wide: a huge hand-edited
// Qtime cannot overflow; a negative one is already passed at the start).
int64_t TimeLimitMs(int32_t qtimeMinutes);

// True once `loopsPlayed` has reached `loops`, compared as unsigned: a negative
// Loop is never reached.
bool LoopsReached(uint32_t loopsPlayed, int32_t loops);

// The state for the next block: finished once the driver has ended; else fading
// from the block before which the loops (`loops`) are reached or the position has
// passed the time limit (`qtimeMinutes`); a fade, once started, runs to the
// driver's end.
EndState NextEndState(EndState state, const EndProbe& probe, int32_t loops, int32_t qtimeMinutes);
