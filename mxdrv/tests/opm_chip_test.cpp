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

namespace {

// One operator's part in a modulation script: MUL, TL and the sample its key-on
// falls on (-1: never keyed).
struct Part {
  int mul, tl, keyAt;
};
constexpr Part kOff = {1, 127, -1};

// Channel ch with CON con (no feedback), both sides, KC 4A; operators in register
// order M1, M2, C1, C2, instant attack and no decay. The chosen side.
std::vector<int32_t> RenderParts(int ch, int con, const Part (&parts)[4], size_t n, int side) {
  Opm chip;
  OpmReset(chip);
  Write(chip, kRegPanFbCon + ch, 0xC0 | con);
  Write(chip, kRegKeyCode + ch, 0x4A);
  for (int o = 0; o < 4; ++o) {
    const int s = SlotOf(ch, o);
    Write(chip, kRegDt1Mul + s, parts[o].mul);
    Write(chip, kRegTotalLevel + s, parts[o].tl);
    Write(chip, kRegKsAr + s, 31);
    Write(chip, kRegD1lRr + s, 0x0F);
  }
  // Key bits 3–6 are M1, C1, M2, C2.
  constexpr int kKeyBit[4] = {0x08, 0x20, 0x10, 0x40};
  std::vector<int32_t> out;
  for (int at = 0; at < 2; ++at) {
    int keys = 0;
    for (int o = 0; o < 4; ++o)
      if (parts[o].keyAt >= 0 && parts[o].keyAt <= at) keys |= kKeyBit[o];
    Write(chip, kRegKeyOn, keys | ch);
    const std::vector<int32_t> x = RenderSide(chip, at == 0 ? 1 : n - 1, side);
    out.insert(out.end(), x.begin(), x.end());
  }
  return out;
}

}  // namespace

TEST(OpmChip, ModulationTakesThePreviousSampleWhereTheChipDoes) {
  // An operator's output reaches another's phase 16 slots after it was computed,
  // and the slots run M1, M2, C1, C2: M1 → C1, M2 → C2 and M1 → C2 are of the
  // same sample, while M2's input (CON 0, 1, 2, 5) and CON 3's C1 → C2 take the
  // sample before. A modulator delayed by one sample sounds exactly as one keyed
  // on one sample later on a path without the delay: each pair renders alike.
  const Part x = {1, 0, 0}, xLate = {1, 0, 1}, y = {3, 8, 0}, yLate = {3, 8, 1}, out = {2, 0, 0};
  struct Case {
    const char* what;
    int conA;
    Part a[4];
    int conB;
    Part b[4];
  };
  const Case cases[] = {
      // C1 → C2 of CON 3 against M1 → C2 of CON 2, keyed a sample later.
      {"CON 3 C1 to C2", 3, {kOff, kOff, x, out}, 2, {xLate, kOff, kOff, out}},
      // M1 → M2 of CON 5 against M1 → C1 of CON 4.
      {"CON 5 M1 to M2", 5, {x, y, kOff, kOff}, 4, {xLate, kOff, y, kOff}},
      // Two-step chains into C2, the delay on the first step against the
      // delay on the second (CON 3: M1 → C1 → C2), the middle keyed later.
      {"CON 0 C1 to M2", 0, {kOff, yLate, x, out}, 3, {x, kOff, y, out}},
      {"CON 1 M1 to M2", 1, {x, yLate, kOff, out}, 3, {x, kOff, y, out}},
      {"CON 2 C1 to M2", 2, {kOff, yLate, x, out}, 3, {x, kOff, y, out}},
  };
  for (const Case& c : cases) {
    const std::vector<int32_t> a = RenderParts(0, c.conA, c.a, 20000, 1);
    ASSERT_GT(*std::max_element(a.begin(), a.end()), 4000) << c.what;
    EXPECT_TRUE(a == RenderParts(0, c.conB, c.b, 20000, 1)) << c.what;
  }
}

TEST(OpmChip, EightFullChordsWrapRoundThe18BitSums) {
  // 32 carriers at full level in phase sum to ±261 000, past the 18 bits each
  // side's accumulator keeps: the sum wraps (a sum of +254 264 comes out of the
  // 16-bit clamp as −7 880) instead of resting on the rail. Measured on the chip,
  // the output sits at −1.50 dB of full scale; clamped alone it would be −0.24.
  Opm chip;
  OpmReset(chip);
  for (int ch = 0; ch < kOpmChannels; ++ch) {
    Write(chip, kRegPanFbCon + ch, 0xC7);
    Write(chip, kRegKeyCode + ch, 0x4A);
    for (int o = 0; o < 4; ++o) {
      Write(chip, kRegTotalLevel + SlotOf(ch, o), 0);
      Write(chip, kRegDt1Mul + SlotOf(ch, o), 1);
      Write(chip, kRegKsAr + SlotOf(ch, o), 31);
    }
  }
  for (int ch = 0; ch < kOpmChannels; ++ch) Write(chip, kRegKeyOn, 0x78 | ch);
  for (int side = 0; side < 2; ++side) {
    Opm copy = chip;
    const std::vector<int32_t> x = RenderSide(copy, 32768, side);
    double sum = 0;
    for (int32_t v : x) sum += static_cast<double>(v) * v;
    EXPECT_NEAR(20 * std::log10(std::sqrt(sum / x.size()) / 32768), -1.50, 0.2) << "side " << side;
    EXPECT_EQ(*std::max_element(x.begin(), x.end()), 32704) << "side " << side;
    EXPECT_EQ(*std::min_element(x.begin(), x.end()), -32768) << "side " << side;
    // Past each crest the wrapped sum crosses the whole range within a few samples.
    int crossings = 0;
    for (size_t i = 1; i < x.size(); ++i)
      crossings += (x[i - 1] == 32704 && x[i] < 0) || (x[i - 1] == -32768 && x[i] > 0);
    EXPECT_GT(crossings, 32768 * 2 * 491 / kOpmRate) << "side " << side;
  }
}

TEST(OpmChip, TheDacKeepsATenBitMantissa) {
  // The DAC takes a 10-bit mantissa and a 3-bit exponent: values of 512 and more
  // lose low bits, rounding down (of a negative value, its one's complement
  // decides the exponent). A full-level sine (±8168) comes out between 8160 and
  // −8176; a sine 30 dB down (±255) keeps every bit.
  struct Case {
    int tl, high, low;
  };
  for (const Case c : {Case{0, 8160, -8176}, Case{40, 255, -255}}) {
    Opm chip;
    OpmReset(chip);
    OneSine(chip, 0, 0x4A, 1);
    Write(chip, kRegTotalLevel, c.tl);
    const std::vector<int32_t> x = RenderSide(chip, 65536, 0);
    EXPECT_EQ(*std::max_element(x.begin(), x.end()), c.high) << "TL " << c.tl;
    EXPECT_EQ(*std::min_element(x.begin(), x.end()), c.low) << "TL " << c.tl;
    for (int32_t v : x) {
      const int32_t magnitude = v < 0 ? ~v : v;
      const int32_t unit = magnitude >= 4096   ? 16
                           : magnitude >= 2048 ? 8
                           : magnitude >= 1024 ? 4
                           : magnitude >= 512  ? 2
                                               : 1;
      ASSERT_EQ(v % unit, 0) << v;
    }
  }
}

TEST(OpmChip, EachSideTakesItsOwnWindowOfOperators) {
  // The left accumulator is emptied 16 slots after the right: right sample i
  // holds every carrier of sample i but channel 8's C2 (of sample i − 1); left
  // sample i holds M1 and M2 of sample i (channel 8's M2 excepted) and C1 and
  // C2 of sample i − 1. Carriers at TL 48 (±128) keep the sums exact.
  const Part a = {1, 48, 0}, b = {3, 48, 0};
  struct Case {
    int ch, con;
    Part parts[4];
    int leftLate, rightLate;  // samples each side lags the operators
  };
  const Case cases[] = {
      {0, 7, {a, kOff, kOff, kOff}, 0, 0}, {0, 7, {kOff, a, kOff, kOff}, 0, 0}, {0, 7, {kOff, kOff, a, kOff}, 1, 0},
      {0, 7, {kOff, kOff, kOff, a}, 1, 0}, {7, 7, {a, kOff, kOff, kOff}, 0, 0}, {7, 7, {kOff, a, kOff, kOff}, 1, 0},
      {7, 7, {kOff, kOff, a, kOff}, 1, 0}, {7, 7, {kOff, kOff, kOff, a}, 1, 1}, {3, 4, {b, kOff, a, kOff}, 1, 0},
  };
  constexpr size_t kSamples = 4096;
  for (const Case& c : cases) {
    const std::vector<int32_t> left = RenderParts(c.ch, c.con, c.parts, kSamples, 0);
    const std::vector<int32_t> right = RenderParts(c.ch, c.con, c.parts, kSamples, 1);
    ASSERT_GT(*std::max_element(right.begin(), right.end()), 100);
    const int shift = c.leftLate - c.rightLate;
    for (size_t i = 1; i + 1 < kSamples; ++i) {
      const int32_t expected = shift == 0 ? right[i] : right[i - 1];
      ASSERT_EQ(left[i], expected) << "channel " << c.ch + 1 << ", CON " << c.con << ", sample " << i;
    }
  }
  // Carriers in both windows at once: CON 7, M1 and C2 at different MULs.
  Part parts[4] = {a, kOff, kOff, b};
  const std::vector<int32_t> both = RenderParts(0, 7, parts, kSamples, 0);
  Part m1Only[4] = {a, kOff, kOff, kOff}, c2Only[4] = {kOff, kOff, kOff, b};
  const std::vector<int32_t> m1 = RenderParts(0, 7, m1Only, kSamples, 1);
  const std::vector<int32_t> c2 = RenderParts(0, 7, c2Only, kSamples, 1);
  for (size_t i = 1; i < kSamples; ++i) ASSERT_EQ(both[i], m1[i] + c2[i - 1]) << "sample " << i;
}

namespace {

// Channel 8's noise alone (C2 at TL tl, AME set) under the chip's tremolo: LFO
// wave, LFRQ, AMD and AMS, with the LFO's reset bit as given. The noise's
// amplitude is linear in the attenuation, so every sample shows the tremolo.
std::vector<int32_t> NoiseUnderTremolo(int tl, int wave, int lfrq, int amd, int ams, bool holdLfo, size_t n) {
  Opm chip;
  OpmReset(chip);
  Write(chip, kRegTest, holdLfo ? 2 : 0);
  Write(chip, kRegLfoRate, lfrq);
  Write(chip, kRegLfoWave, wave);
  Write(chip, kRegLfoDepth, amd);
  Write(chip, kRegNoise, 0x80 | 16);
  Write(chip, kRegPmsAms + kOpmNoiseChannel, ams);
  OneSine(chip, kOpmNoiseChannel, 0x4A, 1);
  const int c2 = SlotOf(kOpmNoiseChannel, kC2);
  Write(chip, kRegTotalLevel + SlotOf(kOpmNoiseChannel, kM1), 127);
  Write(chip, kRegTotalLevel + c2, tl);
  Write(chip, kRegAmeD1r + c2, 0x80);
  Write(chip, kRegKeyOn, 0x78 | kOpmNoiseChannel);
  return RenderSide(chip, n, 0);
}

}  // namespace

TEST(OpmChip, TremoloIsTakenOnceEvery8Samples) {
  // The LFO's products with the depths are refreshed once every 8 samples and
  // held: at LFRQ FF the saw moves every 4 samples, but the tremolo still
  // changes only at one sample in 8 (the noise slot adds one sample of delay).
  // TL 96 keeps the noise below 512, where the DAC keeps every bit.
  const std::vector<int32_t> x = NoiseUnderTremolo(96, 0, 0xFF, 127, 1, false, 8192);
  int changes = 0;
  for (size_t i = 16; i < x.size(); ++i) {
    if (std::abs(x[i]) == std::abs(x[i - 1])) continue;
    ++changes;
    ASSERT_EQ(i % 8, 5u) << "sample " << i;
  }
  EXPECT_GT(changes, 500);
}

TEST(OpmChip, NoiseLfoRestsAtFullTremoloWhileReset) {
  // While the reset bit holds the LFO, the noise wave rests at n = 0: tremolo
  // 255 − n at its top, 253 units at AMD 127, so the noise's ±2046 falls to
  // ±1540 ((1023 − 253) · 2).
  const std::vector<int32_t> x = NoiseUnderTremolo(0, 3, 0xC0, 127, 1, true, 4096);
  EXPECT_EQ(*std::max_element(x.begin() + 16, x.end()), 1540);
  EXPECT_EQ(*std::min_element(x.begin() + 16, x.end()), -1540);
}
