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
