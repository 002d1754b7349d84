#include "mixer.h"

#include <algorithm>
#include <cmath>

namespace {

// Gain 2^(−units/64) in Q16 for 0 … kFadeDepthUnits.
struct FadeTable {
  uint32_t gain[kFadeDepthUnits + 1];
};

FadeTable BuildFadeTable() {
  FadeTable t{};
  for (int u = 0; u <= kFadeDepthUnits; ++u)
    t.gain[u] = static_cast<uint32_t>(std::lround(65536.0 * std::exp2(-u / 64.0)));
  return t;
}

const FadeTable& GetFadeTable() {
  static const FadeTable table = BuildFadeTable();
  return table;
}

uint32_t FadeGainQ16(const Mixer& m, uint64_t frame) {
  if (!m.fading || frame < m.fadeStart) return 65536;
  const uint64_t into = frame - m.fadeStart;
  if (into >= m.fadeFrames) return 0;
  return GetFadeTable().gain[into * kFadeDepthUnits / m.fadeFrames];
}

}  // namespace

uint64_t FadeFrames(int speed, int rate) { return std::max<uint64_t>(1, uint64_t{FadeLengthMs(speed)} * rate / 1000); }

void MixerStartFade(Mixer& m, uint64_t frame, int speed, int rate) {
  if (m.fading) return;
  GetFadeTable();
  m.fading = true;
  m.fadeStart = frame;
  m.fadeFrames = FadeFrames(speed, rate);
}

bool MixerFadeOver(const Mixer& m, uint64_t frame) { return m.fading && frame >= m.fadeStart + m.fadeFrames; }

void MixerRun(const Mixer& m, const int32_t* fm, const int32_t* pcm, int16_t* out, int frames, uint64_t firstFrame) {
  // Both sources at the output's scale in Q8, then total volume (Q8) and fade (Q16).
  const int64_t volume = std::clamp(m.totalVolume, 0, kMaxTotalVolume);
  for (int f = 0; f < frames; ++f) {
    const int64_t gain = volume * FadeGainQ16(m, firstFrame + static_cast<uint64_t>(f));
    for (int c = 0; c < 2; ++c) {
      int64_t mixed = int64_t{fm[2 * f + c]} * kFmMixGainQ8;
      if (pcm != nullptr) mixed += int64_t{pcm[2 * f + c]} * kPcmMixGainQ8;
      const int64_t v = (mixed * gain) >> 32;
      out[2 * f + c] = static_cast<int16_t>(std::clamp<int64_t>(v, INT16_MIN, INT16_MAX));
    }
  }
}
