// Mixer: the FM stream and the PCM bus to clipped 16-bit output. Outside a fade
// every sample is (FM · kFmMixGainQ8 + PCM · kPcmMixGainQ8) · volume · 2^16 >> 32,
// clipped, for inputs far beyond what the resamplers give (up to ±2^24: the
// stems' differences reach past the resamplers' range); and a fade gives the same samples however the frames are
// cut into blocks around its start.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "mixer.h"
#include "vector_paths.h"

namespace {

// Inputs from ±2^24 to silence, both sides different.
std::vector<int32_t> Inputs(uint32_t seed, size_t samples) {
  const int32_t edges[] = {-(1 << 24), 1 << 24, -(1 << 20), (1 << 20) - 1, -32768, 32767, -1, 0, 1, 131071, -131072};
  std::vector<int32_t> v(samples);
  uint32_t x = seed;
  for (size_t i = 0; i < samples; ++i) {
    x = x * 1664525u + 1013904223u;
    v[i] = i < std::size(edges) * 2 ? edges[(i / 2 + seed) % std::size(edges)]
                                    : static_cast<int32_t>(x) >> static_cast<int>(7 + x % 17);
  }
  return v;
}

int16_t Expected(int32_t fm, const int32_t* pcm, int volume, uint32_t fadeGainQ16) {
  int64_t mixed = int64_t{fm} * kFmMixGainQ8;
  if (pcm != nullptr) mixed += int64_t{*pcm} * kPcmMixGainQ8;
  const int64_t gain = int64_t{std::clamp(volume, 0, kMaxTotalVolume)} * fadeGainQ16;
  return static_cast<int16_t>(std::clamp<int64_t>((mixed * gain) >> 32, INT16_MIN, INT16_MAX));
}

}  // namespace

// On every vector path the machine has (an odd frame count: the steps' tails too).
TEST(Mixer, OutsideAFadeEverySampleIsTheMixAtTheVolumeClipped) {
  constexpr int kFrames = 1003;
  const std::vector<int32_t> fm = Inputs(1, 2 * kFrames), pcm = Inputs(2, 2 * kFrames);
  for (const bool sse2Only : {false, true}) {
    ForceVectorPathSse2(sse2Only);
    for (const int volume : {0, 1, 100, kTotalVolumeUnity, 300, kMaxTotalVolume, -5, kMaxTotalVolume + 1000}) {
      for (const bool withPcm : {false, true}) {
        Mixer m;
        m.totalVolume = volume;
        // Once without a fade, once before a fade that starts right after the block.
        for (const bool fadeAfter : {false, true}) {
          if (fadeAfter) MixerStartFade(m, kFrames, 3, 44100);
          std::vector<int16_t> out(2 * kFrames);
          MixerRun(m, fm.data(), withPcm ? pcm.data() : nullptr, out.data(), kFrames, 0);
          for (size_t i = 0; i < out.size(); ++i)
            ASSERT_EQ(out[i], Expected(fm[i], withPcm ? &pcm[i] : nullptr, volume, 65536))
                << "volume " << volume << (withPcm ? " with PCM" : "") << " sample " << i
                << (sse2Only ? " (SSE2)" : " (the machine's best path)");
        }
      }
    }
  }
  ForceVectorPathSse2(false);
}

TEST(Mixer, AFadeGivesTheSameSamplesHoweverTheBlocksFall) {
  constexpr int kFrames = 6000;
  const std::vector<int32_t> fm = Inputs(3, 2 * kFrames), pcm = Inputs(4, 2 * kFrames);
  for (const uint64_t fadeStart : {0u, 1u, 999u, 1000u, 1001u, 2500u}) {
    Mixer m;
    m.totalVolume = 300;
    MixerStartFade(m, fadeStart, 0, 8000);  // 256 ms: 2048 frames, over within the run
    std::vector<int16_t> whole(2 * kFrames), cut(2 * kFrames);
    MixerRun(m, fm.data(), pcm.data(), whole.data(), kFrames, 0);
    for (const int block : {1, 7, 1000, 1024}) {
      for (int f = 0; f < kFrames; f += block) {
        const int n = std::min(block, kFrames - f);
        MixerRun(m, fm.data() + 2 * f, pcm.data() + 2 * f, cut.data() + 2 * f, n, static_cast<uint64_t>(f));
      }
      ASSERT_EQ(cut, whole) << "fade at " << fadeStart << ", blocks of " << block;
    }
    // Before the fade, the volume alone; past its end, silence.
    for (uint64_t f = 0; f < fadeStart; ++f)
      ASSERT_EQ(whole[2 * f], Expected(fm[2 * f], &pcm[2 * f], 300, 65536)) << fadeStart << " " << f;
    for (uint64_t f = fadeStart + m.fadeFrames; f < kFrames; ++f) ASSERT_EQ(whole[2 * f], 0) << fadeStart << " " << f;
  }
}

// Within a fade, each frame takes the gain of its own step: 2^(−u/64) for u =
// frames into the fade · 1024 / its length, rounded down; for lengths shorter
// and longer than the 1024 steps, ones that do not divide, and blocks that
// start within a step.
TEST(Mixer, EveryFrameOfAFadeTakesTheGainOfItsStep) {
  constexpr int kFrames = 7000;
  const std::vector<int32_t> fm = Inputs(5, 2 * kFrames), pcm = Inputs(6, 2 * kFrames);
  for (const uint64_t length : {1u, 3u, 1000u, 1024u, 1025u, 2049u, 5001u}) {
    Mixer m;
    m.totalVolume = kTotalVolumeUnity;
    m.fading = true;
    m.fadeStart = 700;
    m.fadeFrames = length;
    std::vector<int16_t> out(2 * kFrames);
    for (int f = 0; f < kFrames; f += 333) {
      const int n = std::min(333, kFrames - f);
      MixerRun(m, fm.data() + 2 * f, pcm.data() + 2 * f, out.data() + 2 * f, n, static_cast<uint64_t>(f));
    }
    for (uint64_t f = 0; f < kFrames; ++f) {
      uint32_t gain = 65536;
      if (f >= m.fadeStart) {
        const uint64_t into = f - m.fadeStart;
        gain = into >= length ? 0
                              : static_cast<uint32_t>(std::lround(
                                    65536.0 * std::exp2(-static_cast<double>(into * 1024 / length) / 64.0)));
      }
      for (int c = 0; c < 2; ++c)
        ASSERT_EQ(out[2 * f + c], Expected(fm[2 * f + c], &pcm[2 * f + c], kTotalVolumeUnity, gain))
            << "fade of " << length << " frames, frame " << f;
    }
  }
}
