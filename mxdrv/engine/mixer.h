// Mixer: turns the resampled FM stream and the resampled PCM bus into the 16-bit
// stereo output: the FM/PCM balance, total volume, fade, clipping. The fade is a function of the output frame number
// alone, so skipping frames and rendering them give the same gain.
//
// Fading
//   FadeFrames            how long a fade at a speed lasts, in frames (in ms: FadeLengthMs)
//   MixerStartFade        begin a fade at an output frame (ignored while one runs)
//   MixerFadeOver         true once the fade has reached silence at that frame
//
// Mixing
//   MixerRun              frames of int32 FM (chip scale) and PCM (bus scale; null
//                         when silent) to clipped int16 output
#pragma once

#include <cstdint>

#include "mxdrv_contract.h"

constexpr int kFmMixGainQ8 = 256;  // FM at the chip's own 16-bit scale (x1)
// The FM/PCM balance: the PCM bus (a full-scale sample at unity volume = ±4096)
// times 4, so such a sample peaks at half of full scale, 6 dB above one FM
// operator at full level; eight loud channels together reach the clipping.
constexpr int kPcmMixGainQ8 = 1024;
constexpr int kMaxTotalVolume = 2560;  // 1000 %; larger requests are clamped
constexpr int kDefaultFadeSpeed = 19;  // the fade that measuring assumes
constexpr int kFadeDepthUnits = 1024;  // the fade falls 96 dB (1/64 of 6 dB units), linear in dB

struct Mixer {
  int totalVolume = kTotalVolumeUnity;
  bool fading = false;
  uint64_t fadeStart = 0;  // output frame
  uint64_t fadeFrames = 1;
};

uint64_t FadeFrames(int speed, int rate);
void MixerStartFade(Mixer& mixer, uint64_t frame, int speed, int rate);
bool MixerFadeOver(const Mixer& mixer, uint64_t frame);
void MixerRun(const Mixer& mixer, const int32_t* fm, const int32_t* pcm, int16_t* out, int frames, uint64_t firstFrame);
