// Resampler: the chip's 62 500 Hz to the output rates, band-limited: what lies
// in the pass band comes through at unity gain and no delay drift, what lies
// above the lower Nyquist frequency does not fold back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>

#include "resampler.h"
#include "signal_analysis.h"
#include "vector_paths.h"

namespace {

// A sine of `hz` at the chip rate through a started resampler, `frames` long.
std::vector<double> ResampleWith(Resampler& rs, double hz, size_t frames, double amplitude = 16000) {
  std::vector<int32_t> out(2 * frames);
  int64_t next = 0;
  for (size_t done = 0; done < frames;) {
    const int n = static_cast<int>(std::min<size_t>(kResamplerMaxFrames, frames - done));
    while (ResamplerInputHeld(rs) < ResamplerInputEnd(rs, n)) {
      int16_t *l, *r;
      ResamplerInputSpace(rs, l, r);
      const int m =
          static_cast<int>(std::min<int64_t>(kResamplerMaxInput, ResamplerInputEnd(rs, n) - ResamplerInputHeld(rs)));
      for (int i = 0; i < m; ++i, ++next)
        l[i] = r[i] = static_cast<int16_t>(std::lround(amplitude * std::sin(2 * M_PI * hz * next / 62500.0)));
      ResamplerCommit(rs, m);
    }
    ResamplerRun(rs, out.data() + 2 * done, n);
    done += static_cast<size_t>(n);
  }
  std::vector<double> left;
  for (size_t i = 0; i < frames; ++i) left.push_back(out[2 * i]);
  return left;
}

// The same through a new resampler to `rate`.
std::vector<double> Resample(double hz, int rate, size_t frames, double amplitude = 16000) {
  Resampler rs;
  EXPECT_TRUE(ResamplerInit(rs, 62500, rate));
  return ResampleWith(rs, hz, frames, amplitude);
}

}  // namespace

TEST(Resampler, PassBandComesThroughAtUnityGain) {
  for (int rate : {22050, 44100, 48000, 96000}) {
    for (double hz : {100.0, 1000.0, 0.7 * std::min(rate, 62500) / 2}) {
      const std::vector<double> y = Resample(hz, rate, 32768);
      const double rms = Rms(std::vector<double>(y.begin() + 1000, y.end()));
      EXPECT_NEAR(20 * std::log10(rms / (16000 / std::sqrt(2.0))), 0.0, 0.1) << rate << " Hz out, tone " << hz;
      EXPECT_NEAR(Cents(PeakFrequency(y, rate, hz * 0.9, hz * 1.1), hz), 0.0, 1.0) << rate << " " << hz;
    }
  }
}

TEST(Resampler, NothingAboveTheOutputNyquistFoldsBack) {
  // 30 kHz at 44 100 Hz would alias to 14.1 kHz; at 22 050 Hz, 15 kHz would
  // alias to 7.05 kHz.
  struct Case {
    int rate;
    double tone, alias;
  };
  for (const Case c : {Case{44100, 30000, 14100}, Case{22050, 15000, 7050}, Case{48000, 28000, 20000}}) {
    const std::vector<double> y = Resample(c.tone, c.rate, 65536);
    EXPECT_LT(LevelNear(y, c.rate, c.alias, 30), -6.0 - 70.0) << c.rate;  // the tone is at -6 dBFS
  }
  // Upsampling: the chip's images above 31.25 kHz stay out of a 96 kHz stream.
  const std::vector<double> up = Resample(5000, 96000, 65536);
  EXPECT_LT(LevelNear(up, 96000, 62500 - 5000, 30), -76.0);
}

TEST(Resampler, SameRateIsAnExactCopy) {
  const std::vector<double> y = Resample(1234, 62500, 5000);
  for (size_t i = 0; i < y.size(); ++i)
    ASSERT_EQ(y[i], std::lround(16000 * std::sin(2 * M_PI * 1234 * i / 62500.0))) << i;
}

TEST(Resampler, RejectsRatesItCannotServe) {
  Resampler rs;
  EXPECT_FALSE(ResamplerInit(rs, 62500, 0));
  EXPECT_FALSE(ResamplerInit(rs, 0, 44100));
}

// A rate whose step needs more phases than the filter keeps (the step's
// denominator is above kResamplerMaxExactPhases) takes the rounded phase: each
// output frame still lands at its exact time to within the rounding, so a tone
// comes out as the ideal sine at the output's times. The exact-phase rates beside
// them show what the comparison allows.
TEST(Resampler, RoundedPhaseKeepsEveryFrameAtItsTime) {
  struct Case {
    int rate;
    bool rounded;
  };
  for (const Case c : {Case{44100, false}, Case{44099, true}, Case{11025, false}, Case{11111, true}, Case{96000, false},
                       Case{96001, true}}) {
    Resampler rs;
    ASSERT_TRUE(ResamplerInit(rs, 62500, c.rate));
    EXPECT_EQ(rs.stepDen > static_cast<uint64_t>(kResamplerMaxExactPhases), c.rounded) << c.rate;
    EXPECT_LE(rs.phases, kResamplerMaxExactPhases) << c.rate;
    for (double hz : {440.0, 0.6 * std::min(c.rate, 62500) / 2}) {
      constexpr size_t kFrames = 20000;
      constexpr double kAmplitude = 16000;
      const std::vector<double> y = Resample(hz, c.rate, kFrames, kAmplitude);
      double error = 0;
      const size_t settled = 500;  // past the filter's start from silence
      for (size_t j = settled; j < kFrames; ++j) {
        const double ideal = kAmplitude * std::sin(2 * M_PI * hz * static_cast<double>(j) / c.rate);
        error = std::max(error, std::fabs(y[j] - ideal));
      }
      // Within 1/500 of the amplitude (-54 dB; the filter's own error and the
      // rounding to 1/4096 of a sample stay well inside): a phase off by 1/64 of a
      // sample at these tones is ten times that.
      EXPECT_LT(error, kAmplitude / 500) << c.rate << " Hz out, tone " << hz;
    }
  }
}

// Every frame is its window of input against its phase's coefficient row,
// rounded: the frame loops (unrolled for the common filter lengths, two frames a
// step, the rounded phase, the loop for long filters) change nothing of that. Full-
// scale noise with runs at the extremes drives the sums as far as they go; the
// blocks come in odd and even lengths, with skipped frames between them.
TEST(Resampler, EveryFrameIsItsWindowAgainstItsPhaseRow) {
  struct Case {
    int rate;
    bool band;  // the PCM bus's shorter filter
  };
  const Case cases[] = {{8000, false}, {11025, false}, {22050, false}, {22050, true},  {44100, false},
                        {44100, true}, {44099, false}, {48000, true},  {62499, false}, {96000, false},
                        {96000, true}, {96001, false}, {192000, false}};
  // Through each vector path the machine has (vector_paths.h).
  for (const bool sse2Only : {false, true})
    for (const Case c : cases) {
      ForceVectorPathSse2(sse2Only);
      Resampler rs;
      ASSERT_TRUE(c.band ? ResamplerInitBand(rs, 62500, c.rate, 7812.5) : ResamplerInit(rs, 62500, c.rate));
      std::mt19937 random(static_cast<uint32_t>(c.rate));
      std::vector<int16_t> input;  // the stream from sample 0
      auto sampleAt = [&](int64_t i) { return i < 0 ? 0 : static_cast<int32_t>(input[static_cast<size_t>(i)]); };
      auto nextSample = [&]() -> int16_t {
        const uint32_t r = random();
        if ((input.size() / 97) % 5 == 0) return (r & 1) ? INT16_MAX : INT16_MIN;  // runs at the extremes
        return static_cast<int16_t>(r >> 16);
      };
      const int blocks[] = {1, 2, 3, 1024, 7, 500, 64, 1023, 5};
      std::vector<int32_t> out(2 * kResamplerMaxFrames);
      uint64_t frame = 0;
      int mismatches = 0;
      for (int round = 0; round < 3; ++round) {
        for (const int n : blocks) {
          const int64_t end = ResamplerInputEnd(rs, n);
          while (ResamplerInputHeld(rs) < end) {
            int16_t *l, *r;
            ResamplerInputSpace(rs, l, r);
            const int m = static_cast<int>(std::min<int64_t>(kResamplerMaxInput, end - ResamplerInputHeld(rs)));
            for (int i = 0; i < m; ++i) {
              l[i] = nextSample();
              r[i] = static_cast<int16_t>(~l[i]);  // the other side differs everywhere
              input.push_back(l[i]);
            }
            ResamplerCommit(rs, m);
          }
          if (n == 7) {  // frames passed over, as a seek does
            ResamplerSkip(rs, n);
            frame += static_cast<uint64_t>(n);
            continue;
          }
          ResamplerRun(rs, out.data(), n);
          for (int f = 0; f < n; ++f, ++frame) {
            const uint64_t x = frame * rs.stepNum;
            const int64_t first = static_cast<int64_t>(x / rs.stepDen) - rs.half + 1;
            const uint64_t fraction = x % rs.stepDen;
            const uint64_t phase = static_cast<uint64_t>(rs.phases) == rs.stepDen
                                       ? fraction
                                       : fraction * static_cast<uint64_t>(rs.phases) / rs.stepDen;
            const int16_t* row = rs.coefficients.data() + phase * static_cast<uint64_t>(rs.taps);
            int64_t left = 0, right = 0;
            for (int k = 0; k < rs.taps; ++k) {
              left += int64_t{sampleAt(first + k)} * row[k];
              right += int64_t{first + k < 0 ? 0 : ~sampleAt(first + k)} * row[k];
            }
            ASSERT_LT(std::max(std::abs(left), std::abs(right)), int64_t{1} << 31) << c.rate;
            const int32_t wantLeft = static_cast<int32_t>((left + 8192) >> 14);
            const int32_t wantRight = static_cast<int32_t>((right + 8192) >> 14);
            if ((out[2 * f] != wantLeft || out[2 * f + 1] != wantRight) && ++mismatches <= 3)
              ADD_FAILURE() << c.rate << (c.band ? " Hz (band)" : " Hz") << " frame " << frame << ": " << out[2 * f]
                            << ", " << out[2 * f + 1] << " instead of " << wantLeft << ", " << wantRight;
          }
        }
      }
      EXPECT_EQ(mismatches, 0) << c.rate << (sse2Only ? " (SSE2 path)" : "");
    }
  ForceVectorPathSse2(false);
}

// A resampler started again (the next song) keeps its filter only when the rates
// and the band are the ones it was designed for, and renders as a new one would.
TEST(Resampler, AStartAgainRendersAsANewResamplerWould) {
  constexpr size_t kFrames = 3000;
  constexpr double kHz = 5000;  // passes the full band, not the 4 kHz one
  Resampler rs;
  ASSERT_TRUE(ResamplerInit(rs, 62500, 44100));
  const std::vector<double> first = ResampleWith(rs, kHz, kFrames);
  ASSERT_TRUE(ResamplerInit(rs, 62500, 44100));
  EXPECT_EQ(ResampleWith(rs, kHz, kFrames), first) << "the same rates again";

  Resampler band;
  ASSERT_TRUE(ResamplerInitBand(band, 62500, 44100, 4000));
  const std::vector<double> banded = ResampleWith(band, kHz, kFrames);
  EXPECT_NE(banded, first);
  ASSERT_TRUE(ResamplerInitBand(rs, 62500, 44100, 4000));
  EXPECT_EQ(ResampleWith(rs, kHz, kFrames), banded) << "the same rates, another band";

  ASSERT_TRUE(ResamplerInit(rs, 62500, 22050));
  EXPECT_EQ(ResampleWith(rs, kHz, kFrames), Resample(kHz, 22050, kFrames)) << "another output rate";
}
