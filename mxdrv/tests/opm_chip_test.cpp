// The FM chip driven by register scripts, as a CPU drives it, each checked against
// a figure measured on the chip itself: the envelope's slow rates, the modulation
// paths of the algorithms, the vibrato's depth and start, the unused key codes
// and the output's sums and format.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <vector>

#include "opm_chip.h"
#include "signal_analysis.h"

namespace {

void Write(Opm& chip, int reg, int value) { OpmWrite(chip, static_cast<uint8_t>(reg), static_cast<uint8_t>(value)); }

// n samples of one side (0 left, 1 right), rendered in whole blocks.
std::vector<int32_t> RenderSide(Opm& chip, size_t n, int side) {
  std::vector<int32_t> out;
  int16_t pcm[2][kOpmMaxBlock];
  while (out.size() < n) {
    const int block = static_cast<int>(std::min<size_t>(kOpmMaxBlock, n - out.size()));
    OpmRender(chip, pcm[0], pcm[1], block, 0);
    out.insert(out.end(), pcm[side], pcm[side] + block);
  }
  return out;
}

// Channel ch as one operator (M1 of CON 7, no feedback) at full level on both
// sides, the other three silent, keyed on.
void OneSine(Opm& chip, int ch, int kc, int mul) {
  Write(chip, kRegPanFbCon + ch, 0xC7);
  Write(chip, kRegKeyCode + ch, kc);
  for (int o = 0; o < 4; ++o) {
    const int s = SlotOf(ch, o);
    Write(chip, kRegDt1Mul + s, mul);
    Write(chip, kRegTotalLevel + s, o == kM1 ? 0 : 127);
    Write(chip, kRegKsAr + s, 31);
    Write(chip, kRegD1lRr + s, 0xFF);
  }
  Write(chip, kRegKeyOn, 0x08 | ch);
}

// First sample of the first window of `window` samples whose peak is at most
// `level`, or -1.
long FirstWindowAtMost(const std::vector<int32_t>& x, size_t window, int32_t level) {
  for (size_t at = 0; at + window <= x.size(); at += window) {
    int32_t peak = 0;
    for (size_t i = at; i < at + window; ++i) peak = std::max(peak, std::abs(x[i]));
    if (peak <= level) return static_cast<long>(at);
  }
  return -1;
}

// The chip's envelope rule below rate 48, as measured tick by tick: the envelope
// ticks every 3 samples; tick k (counted from reset) moves rate r one step when
// s + r div 4 is 12, or 13 with bit 1 of r set, or 14 with bit 0 set, where
// s = 1 + the trailing zero bits of k (0 when k is a multiple of 16 384).
// Returns the sample of the count-th step.
long SampleOfStep(int rate, int count) {
  for (uint32_t k = 1;; ++k) {
    const int s = k % 16384 == 0 ? 0 : 1 + std::countr_zero(k);
    const int sum = s + rate / 4;
    const bool step = sum == 12 || (sum == 13 && (rate & 2)) || (sum == 14 && (rate & 1));
    if (step && --count == 0) return 3 * static_cast<long>(k);
  }
}

}  // namespace

TEST(OpmChip, SlowDecaysTakeTheChipsTime) {
  // A decay from full level falls 6.02 dB in 64 steps. The effective rate is
  // 2 · D1R + KC's key-scaling code div 8 (KS 0): KC 0A adds 0, KC 2A adds 1.
  // Rate 3 steps 7 times in 8 positions of 2048 ticks: 64 steps take 448 512
  // samples (7.18 s), where rows of their own for the slow rates took 1.75 times
  // as long (786 432).
  struct Case {
    int d1r, kc, mul, rate;
    long expected;  // sample of the 64th step, by hand from the rule
  };
  const Case cases[] = {
      {1, 0x0A, 15, 2, 522240}, {1, 0x2A, 4, 3, 448512},  {2, 0x0A, 15, 4, 390144},
      {2, 0x2A, 4, 5, 310272},  {3, 0x0A, 15, 6, 261120}, {3, 0x2A, 4, 7, 224256},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(SampleOfStep(c.rate, 64), c.expected) << "rate " << c.rate;
    Opm chip;
    OpmReset(chip);
    OneSine(chip, 0, c.kc, c.mul);
    Write(chip, kRegAmeD1r + SlotOf(0, kM1), c.d1r);
    const std::vector<int32_t> x = RenderSide(chip, static_cast<size_t>(c.expected) + 4096, 0);
    // One step above 6.02 dB down the peak is 4134 (of 8180); at it, 4090.
    EXPECT_NEAR(static_cast<double>(FirstWindowAtMost(x, 256, 4096)), static_cast<double>(c.expected), 512.0)
        << "rate " << c.rate;
  }
}

namespace {

// A sine on channel 0 (as OneSine) with DT1 3, KS 3 and a decay, so that the
// key-scaling code shows in the pitch (DT1) and in the envelope (rates).
std::vector<int32_t> ScaledSine(int kc, int kf, int dt2, size_t n) {
  Opm chip;
  OpmReset(chip);
  Write(chip, kRegKeyFraction, kf << 2);
  const int m1 = SlotOf(0, kM1);
  Write(chip, kRegDt2D2r + m1, dt2 << 6 | 6);
  Write(chip, kRegAmeD1r + m1, 6);
  Write(chip, kRegD1lRr + m1, 0x8F);
  OneSine(chip, 0, kc, 0x30 | 1);
  Write(chip, kRegKsAr + m1, 0xC0 | 31);
  return RenderSide(chip, n, 0);
}

}  // namespace

TEST(OpmChip, UnusedKeyCodesSoundAsTheCodeAbove) {
  // Note codes 3, 7, 11 and 15 sound as the code above them (15 as the next
  // octave's 0), with every KF and DT2, key scaling and DT1 included; KC 7F,
  // with nothing above it, as KC 7E KF 63.
  struct Case {
    int kc, kf, dt2, soundsAsKc, soundsAsKf;
  };
  const Case cases[] = {
      {0x43, 0, 0, 0x44, 0}, {0x47, 17, 1, 0x48, 17}, {0x4B, 40, 2, 0x4C, 40}, {0x4F, 63, 3, 0x50, 63},
      {0x03, 9, 0, 0x04, 9}, {0x6F, 0, 2, 0x70, 0},   {0x7F, 0, 0, 0x7E, 63},  {0x7F, 40, 1, 0x7E, 63},
  };
  constexpr size_t kSamples = 30000;
  for (const Case& c : cases) {
    const std::vector<int32_t> unused = ScaledSine(c.kc, c.kf, c.dt2, kSamples);
    EXPECT_TRUE(unused == ScaledSine(c.soundsAsKc, c.soundsAsKf, c.dt2, kSamples)) << "KC " << std::hex << c.kc;
    if (c.kc != 0x7F) {
      EXPECT_FALSE(unused == ScaledSine(c.kc - 1, c.kf, c.dt2, kSamples)) << "KC " << std::hex << c.kc;
    }
  }
  // KC 43 as measured on the chip: 368.36 Hz (KC 42: 347.67 Hz).
  Opm chip;
  OpmReset(chip);
  OneSine(chip, 0, 0x43, 1);
  const std::vector<int32_t> x = RenderSide(chip, 65536, 0);
  EXPECT_NEAR(Cents(PeakFrequency(std::vector<double>(x.begin(), x.end()), kOpmRate, 200, 600), 368.36), 0.0, 1.0);
}

TEST(OpmChip, Dt2MovesTheKeyScalingCodeWithThePitch) {
  // DT2 1 (+384 KF units, 6 semitones) takes KC 40 exactly to KC 48's pitch;
  // key scaling and DT1 then read KC 48's code (18), not KC 40's (16).
  constexpr size_t kSamples = 30000;
  EXPECT_TRUE(ScaledSine(0x40, 0, 1, kSamples) == ScaledSine(0x48, 0, 0, kSamples));
  EXPECT_TRUE(ScaledSine(0x2D, 21, 1, kSamples) == ScaledSine(0x35, 21, 0, kSamples));
}

namespace {

// Channel 0 as OneSine at KC 4A (491.7 Hz) with the chip's LFO on it: wave,
// LFRQ, PMD and PMS; the LFO restarted (reset held for 64 samples) after 1000
// samples, so that it starts again from position 0 at sample 1064.
struct Vibrato {
  int wave, lfrq, pmd, pms;
};
constexpr size_t kLfoRestart = 1064;

std::vector<double> RenderVibrato(const Vibrato& v, size_t n) {
  Opm chip;
  OpmReset(chip);
  Write(chip, kRegLfoRate, v.lfrq);
  Write(chip, kRegLfoWave, v.wave);
  Write(chip, kRegLfoDepth, 0x80 | v.pmd);
  Write(chip, kRegPmsAms, v.pms << 4);
  OneSine(chip, 0, 0x4A, 1);
  std::vector<int32_t> x = RenderSide(chip, 1000, 1);
  Write(chip, kRegTest, 2);
  const std::vector<int32_t> held = RenderSide(chip, 64, 1);
  Write(chip, kRegTest, 0);
  const std::vector<int32_t> rest = RenderSide(chip, n, 1);
  x.insert(x.end(), held.begin(), held.end());
  x.insert(x.end(), rest.begin(), rest.end());
  return std::vector<double>(x.begin() + kLfoRestart, x.end());
}

// Rising zero crossings of x within [from, to).
int RisingCrossings(const std::vector<double>& x, size_t from, size_t to) {
  int count = 0;
  for (size_t i = std::max<size_t>(from, 1); i < to; ++i) count += x[i - 1] < 0 && x[i] >= 0;
  return count;
}

}  // namespace

TEST(OpmChip, VibratoDepthDoublesWithEachStepOfPms) {
  // The depth is the LFO's product L = w · PMD / 128 shifted by PMS: L/32, L/16,
  // L/8, L/4, L/2, 2 L, 4 L in 1/64 semitone. The square's w acts as 128, so
  // L = PMD, and its first half holds +L (LFRQ 0: for minutes).
  struct Case {
    int pms, pmd, units;
  };
  const Case cases[] = {{1, 127, 3},   {2, 127, 7},   {3, 127, 15}, {4, 127, 31}, {5, 127, 63},
                        {6, 127, 254}, {7, 127, 508}, {7, 32, 128}, {6, 64, 128}, {3, 100, 12}};
  const double base = PeakFrequency(RenderVibrato({1, 0, 0, 0}, 65536), kOpmRate, 200, 2000);
  EXPECT_NEAR(Cents(base, 491.7), 0.0, 1.0);
  for (const Case& c : cases) {
    const double f = PeakFrequency(RenderVibrato({1, 0, c.pmd, c.pms}, 65536), kOpmRate, 200, 2000);
    EXPECT_NEAR(Cents(f, base), c.units * 100.0 / 64, 0.3) << "PMS " << c.pms << ", PMD " << c.pmd;
  }
}

TEST(OpmChip, SawVibratoStartsAtZeroAndRises) {
  // After an LFO reset the saw's vibrato starts at 0 and rises to its peak at
  // half the period (w = position), then jumps to the bottom and rises back
  // to 0. LFRQ D0: one LFO step per 32 samples, a period of 8192 samples. At
  // PMS 7, PMD 127 the offset is 4 · (w · 127 / 128) in 1/64 semitone, taken
  // every 8 samples: the pitch the first half should count, cycle by cycle.
  const std::vector<double> x = RenderVibrato({0, 0xD0, 127, 7}, 8192);
  auto expectedCycles = [](size_t from, size_t to) {
    double cycles = 0;
    for (size_t s = from; s < to; ++s) {
      const int p = static_cast<int>((s & ~size_t{7}) / 32);
      const int w = p < 128 ? p : p - 255;
      const int l = w < 0 ? -((-w * 127) / 128) : (w * 127) / 128;
      cycles += 491.7 * std::exp2(4.0 * l / 768.0) / kOpmRate;
    }
    return cycles;
  };
  // Windows of 1024 samples: 8.05 cycles without vibrato; the first holds 8.5,
  // where a saw starting at its bottom gave about 5.5.
  for (size_t from = 0; from < 8192; from += 1024)
    EXPECT_NEAR(RisingCrossings(x, from, from + 1024), expectedCycles(from, from + 1024), 1.5) << "from " << from;
}
