// Raising the PCM rates to the chip rate: DC passes unchanged, PCM samples pass
// exactly (delayed by half the filter), the images above the PCM rate's Nyquist
// frequency are gone, and the result does not depend on how it is cut into blocks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <numbers>
#include <vector>

#include "pcm_interpolator.h"
#include "signal_analysis.h"
#include "vector_paths.h"

namespace {

// Interpolates `in` (at rate `r`) over `chipSamples`, in blocks of `block`.
std::vector<int32_t> Interpolate(int r, const std::vector<int16_t>& in, size_t chipSamples, int block) {
  PcmInterpolator ip;
  PcmInterpolatorReset(ip, r);
  std::vector<int32_t> out(chipSamples, 0);
  size_t next = 0;
  for (size_t s = 0; s < chipSamples;) {
    const int n = static_cast<int>(std::min<size_t>(block, chipSamples - s));
    const int due = PcmInterpolatorDue(ip, s, n);
    std::vector<int16_t> chunk(static_cast<size_t>(due), 0);
    for (int i = 0; i < due; ++i) chunk[i] = next + i < in.size() ? in[next + i] : 0;
    next += static_cast<size_t>(due);
    PcmInterpolatorRun(ip, chunk.data(), s, out.data() + s, n);
    s += static_cast<size_t>(n);
  }
  return out;
}

}  // namespace

TEST(PcmInterpolator, RatiosAreTheRatesAgainstTheChipRate) {
  for (int r = 0; r < kPcmRateCount; ++r) EXPECT_DOUBLE_EQ(62500.0 / PcmChipRatio(r), kPcmRateHz[r]) << r;
}

TEST(PcmInterpolator, DcPassesAndSamplesPassExactlyAfterTheDelay) {
  for (int r = 0; r < kPcmRateCount; ++r) {
    const int ratio = PcmChipRatio(r);
    const std::vector<int32_t> dc = Interpolate(r, std::vector<int16_t>(400, 12345), 400 * ratio, 256);
    for (size_t s = kPcmInterpolatorTaps * ratio; s < dc.size(); ++s) ASSERT_EQ(dc[s], 12345) << r << " " << s;
    std::vector<int16_t> noise(400);
    uint32_t x = 1;
    for (int16_t& v : noise) v = static_cast<int16_t>((x = x * 1664525u + 1013904223u) >> 17) - 16384;
    const std::vector<int32_t> out = Interpolate(r, noise, 400 * ratio, 256);
    const size_t delay = kPcmInterpolatorTaps / 2 * ratio;
    for (size_t m = 0; m + delay / ratio < 400; ++m) ASSERT_EQ(out[m * ratio + delay], noise[m]) << r << " " << m;
  }
}

TEST(PcmInterpolator, ImagesAboveThePcmNyquistFrequencyAreRemoved) {
  // A sine at 0.3 of the PCM rate: its first image lies at 0.7 of the rate.
  for (int r = 0; r < kPcmRateCount; ++r) {
    const int ratio = PcmChipRatio(r);
    const double rate = kPcmRateHz[r];
    std::vector<int16_t> in(65536 / ratio + 64);
    for (size_t i = 0; i < in.size(); ++i)
      in[i] = static_cast<int16_t>(std::lround(16000 * std::sin(2 * std::numbers::pi * 0.3 * i)));
    const std::vector<int32_t> out = Interpolate(r, in, 65536 + 4096, 256);
    std::vector<double> x(out.begin() + 4096, out.end());
    const double tone = LevelNear(x, 62500, 0.3 * rate, 10);
    EXPECT_NEAR(tone, 20 * std::log10(16000 / 32767.0), 0.2) << r;
    for (double image : {0.7, 1.3, 1.7}) {
      if (image * rate >= 31000) continue;
      EXPECT_LT(LevelNear(x, 62500, image * rate, 10), tone - 60.0) << r << " image at " << image;
    }
  }
}

TEST(PcmInterpolator, BlockSizeDoesNotChangeTheOutput) {
  std::vector<int16_t> in(600);
  for (size_t i = 0; i < in.size(); ++i) in[i] = static_cast<int16_t>((i * 7919) % 20000) - 10000;
  for (int r = 0; r < kPcmRateCount; ++r) {
    const size_t n = 600 * PcmChipRatio(r) - 200;
    const std::vector<int32_t> whole = Interpolate(r, in, n, 256);
    for (int block : {1, 7, 100, 255}) EXPECT_EQ(Interpolate(r, in, n, block), whole) << r << " " << block;
  }
}

// Every chip sample is its window of PCM samples against its phase's row,
// rounded, added to what the output held: however the loop takes the phases
// (four of one window together where they fit), for every rate, from full-scale
// noise with runs at the extremes, in blocks that start at every phase.
TEST(PcmInterpolator, EveryChipSampleIsItsWindowAgainstItsPhaseRow) {
  // Through each vector path the machine has (vector_paths.h).
  for (const bool sse2Only : {false, true})
    for (int r = 0; r < kPcmRateCount; ++r) {
      ForceVectorPathSse2(sse2Only);
      const int ratio = PcmChipRatio(r);
      std::vector<int16_t> in(900);
      uint32_t x = static_cast<uint32_t>(r) + 7;
      for (size_t i = 0; i < in.size(); ++i) {
        x = x * 1664525u + 1013904223u;
        in[i] = (i / 40) % 4 == 1 ? ((x >> 31) ? INT16_MAX : INT16_MIN) : static_cast<int16_t>(x >> 16);
      }
      PcmInterpolator ip;
      PcmInterpolatorReset(ip, r);
      const size_t chipSamples = (in.size() - 30) * static_cast<size_t>(ratio);
      std::vector<int32_t> out(chipSamples);
      for (size_t s = 0; s < chipSamples; ++s) out[s] = static_cast<int32_t>(s * 31) - 5000;  // what the bus held
      const std::vector<int32_t> held = out;
      size_t next = 0;
      const int blocks[] = {1, 2, 3, 5, 13, 256, 4, 7, 255, 100};
      for (size_t s = 0, b = 0; s < chipSamples; ++b) {
        const int n = static_cast<int>(std::min<size_t>(blocks[b % std::size(blocks)], chipSamples - s));
        const int due = PcmInterpolatorDue(ip, s, n);
        PcmInterpolatorRun(ip, in.data() + next, s, out.data() + s, n);
        next += static_cast<size_t>(due);
        s += static_cast<size_t>(n);
      }
      int mismatches = 0;
      for (size_t s = 0; s < chipSamples; ++s) {
        // The window ends at the newest PCM sample due at or before s: index s / ratio.
        const int64_t newest = static_cast<int64_t>(s / static_cast<size_t>(ratio));
        const int16_t* row = PcmInterpolatorRow(r, static_cast<int>(s % static_cast<size_t>(ratio)));
        int64_t sum = 0;
        for (int k = 0; k < kPcmInterpolatorTaps; ++k) {
          const int64_t m = newest - (kPcmInterpolatorTaps - 1) + k;
          sum += (m < 0 ? 0 : in[static_cast<size_t>(m)]) * int64_t{row[k]};
        }
        const int32_t want = held[s] + static_cast<int32_t>((sum + (1 << 13)) >> 14);
        if (out[s] != want && ++mismatches <= 3)
          ADD_FAILURE() << "rate " << r << " chip sample " << s << ": " << out[s] << " instead of " << want;
      }
      EXPECT_EQ(mismatches, 0) << r << (sse2Only ? " (SSE2 path)" : "");
    }
  ForceVectorPathSse2(false);
}
