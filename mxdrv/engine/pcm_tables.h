// The sample chip's playback rates and the PCM channels' volume codes: the figures a
// PCM channel needs to step through a sample and to scale it. Portable.
#pragma once

#include <array>
#include <cstdint>

// ---- Rates ------------------------------------------------------------------------

// A PCM track selects one of five rates by index (its rate command); 4 until it does.
inline constexpr int kPcmRateCount = 5;
inline constexpr int kPcmDefaultRateIndex = 4;

// Each rate as the chip makes it: master clock / divider, so a mixer can step by an
// exact fraction. 3906.25, 5208.33, 7812.5, 10416.67 and 15625 Hz.
struct PcmRateClock {
  int32_t clockHz;
  int32_t divider;
};
inline constexpr PcmRateClock kPcmRateClocks[kPcmRateCount] = {
    {4000000, 1024}, {4000000, 768}, {8000000, 1024}, {8000000, 768}, {8000000, 512},
};

// The same rates in Hz.
inline constexpr double kPcmRateHz[kPcmRateCount] = {
    4000000.0 / 1024, 4000000.0 / 768, 8000000.0 / 1024, 8000000.0 / 768, 8000000.0 / 512,
};

// The rate of `index` in Hz; an index outside 0..4 gives the default rate.
double PcmRateHz(int index);

// ---- Volume -----------------------------------------------------------------------

// A volume code c gives the gain 1.1^(c - 0x80): 0x80 is unity, each step ~0.83 dB.
inline constexpr int32_t kPcmUnityVolumeCode = 0x80;
inline constexpr double kPcmVolumeStepFactor = 1.1;

// The codes of the sixteen coarse volumes v0..v15 (v8 = unity).
inline constexpr int kPcmCoarseVolumeCount = 16;
inline constexpr uint8_t kPcmCoarseVolumeCodes[kPcmCoarseVolumeCount] = {
    0x6B, 0x6F, 0x71, 0x74, 0x76, 0x79, 0x7B, 0x7D, 0x80, 0x82, 0x84, 0x87, 0x8A, 0x8C, 0x8F, 0x91,
};

// Powers of 1.1 by repeated multiplication outward from unity: exact enough for a
// gain, and worked out by the compiler, so nothing runs at start-up.
constexpr std::array<float, 256> MakePcmVolumeGains() {
  std::array<double, 256> gains{};
  gains[kPcmUnityVolumeCode] = 1.0;
  for (int code = kPcmUnityVolumeCode + 1; code < 256; ++code) gains[code] = gains[code - 1] * kPcmVolumeStepFactor;
  for (int code = kPcmUnityVolumeCode - 1; code >= 0; --code) gains[code] = gains[code + 1] / kPcmVolumeStepFactor;
  std::array<float, 256> result{};
  for (int code = 0; code < 256; ++code) result[code] = static_cast<float>(gains[code]);
  return result;
}

// The gain of every code 0x00..0xFF.
inline constexpr std::array<float, 256> kPcmVolumeGain = MakePcmVolumeGains();

// The gain of code `code` (only its low 8 bits count).
float PcmVolumeGain(uint32_t code);

// The code of coarse volume v`level`; a level outside 0..15 is clamped to it.
uint8_t PcmCoarseVolumeCode(int level);
