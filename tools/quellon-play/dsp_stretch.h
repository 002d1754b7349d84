// The stretching effect behind --dsp-test: the player's DSP hook, switched on, with an
// effect that lengthens every block (so the plug-in's path for longer blocks runs
// for real). Needs no Windows API.
#pragma once

#include <cstdint>

// The effect: each block is stretched to 5/4 of its length by linear interpolation,
// as a tape played a quarter slower (lower and longer).
constexpr int kDspStretchNumerator = 5;
constexpr int kDspStretchDenominator = 4;
// The longest block the effect stretches; longer ones pass unchanged.
constexpr int kDspMostFrames = 16384;

// ---- The hook's work ---------------------------------------------------------------

// Frames a block of `frames` becomes.
int StretchedFrames(int frames);

// Stretches `frames` frames of 16-bit samples in place; `samples` must hold
// StretchedFrames(frames) frames. Other sample sizes, more than two channels or
// blocks longer than kDspMostFrames pass unchanged. Returns the frames now in the
// buffer. Uses one scratch buffer of its own: call from one thread at a time.
int StretchBlock(int16_t* samples, int frames, int bits, int channels);
