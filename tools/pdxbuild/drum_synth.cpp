#include "drum_synth.h"

#include <cmath>

#include "pcm_tables.h"
#include "pdx_writer.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kPeak = 32767.0;

// sin(2 pi * cycles) by folding to a quarter wave and a Taylor series (error < 1e-6).
double CycleSine(double cycles) {
  double x = cycles - std::floor(cycles);  // 0..1
  double sign = 1.0;
  if (x >= 0.5) {
    x -= 0.5;
    sign = -1.0;
  }
  if (x > 0.25) x = 0.5 - x;  // 0..0.25
  const double a = 2.0 * kPi * x;
  const double a2 = a * a;
  const double series =
      a * (1.0 - a2 / 6.0 * (1.0 - a2 / 20.0 * (1.0 - a2 / 42.0 * (1.0 - a2 / 72.0 * (1.0 - a2 / 110.0)))));
  return sign * series;
}

// exp(-x) for 0 <= x <= 1 by its series: enough for one sample's decay.
double SmallExpNeg(double x) {
  double sum = 1.0;
  double term = 1.0;
  for (int k = 1; k <= 14; ++k) {
    term *= -x / k;
    sum += term;
  }
  return sum;
}

// Per-sample factor of a decay with time constant `seconds`.
double DecayFactor(double seconds, double rateHz) { return SmallExpNeg(1.0 / (seconds * rateHz)); }

// White noise in -1..1 from a 32-bit xorshift generator.
struct Noise {
  uint32_t state;
  double Next() {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return static_cast<double>(state) / 2147483648.0 - 1.0;
  }
};

// One-pole filters; the coefficient comes from the corner frequency.
struct HighPass {
  double a, lastIn, lastOut;
  HighPass(double cornerHz, double rateHz) : lastIn(0), lastOut(0) {
    const double rc = 1.0 / (2.0 * kPi * cornerHz);
    a = rc / (rc + 1.0 / rateHz);
  }
  double Run(double in) {
    lastOut = a * (lastOut + in - lastIn);
    lastIn = in;
    return lastOut;
  }
};

struct LowPass {
  double b, out;
  LowPass(double cornerHz, double rateHz) : out(0) {
    const double dt = 1.0 / rateHz;
    b = dt / (1.0 / (2.0 * kPi * cornerHz) + dt);
  }
  double Run(double in) {
    out += b * (in - out);
    return out;
  }
};

size_t SampleCount(double seconds, double rateHz) { return static_cast<size_t>(seconds * rateHz); }

// Scales to 16 bits with a short fade at the end, so no drum stops with a click.
std::vector<int16_t> ToPcm16(const std::vector<double>& wave, double rateHz) {
  const size_t fade = SampleCount(0.004, rateHz);
  std::vector<int16_t> pcm(wave.size());
  for (size_t i = 0; i < wave.size(); ++i) {
    double v = wave[i];
    const size_t left = wave.size() - i;
    if (left < fade) v *= static_cast<double>(left) / static_cast<double>(fade);
    v = std::floor(v * kPeak + 0.5);
    if (v > kPeak) v = kPeak;
    if (v < -kPeak) v = -kPeak;
    pcm[i] = static_cast<int16_t>(v);
  }
  return pcm;
}

// A sine falling from 160 Hz to 48 Hz under a long decay, with a short noise click.
std::vector<double> Kick(double rate) {
  std::vector<double> wave(SampleCount(0.38, rate));
  Noise noise{0x1234567u};
  HighPass clickFilter(2000.0, rate);
  const double sweepDecay = DecayFactor(0.035, rate), ampDecay = DecayFactor(0.22, rate),
               clickDecay = DecayFactor(0.003, rate);
  double sweep = 1.0, amp = 0.85, click = 0.25, phase = 0.0;
  for (double& v : wave) {
    v = amp * CycleSine(phase) + click * clickFilter.Run(noise.Next());
    phase += (48.0 + 112.0 * sweep) / rate;
    sweep *= sweepDecay;
    amp *= ampDecay;
    click *= clickDecay;
  }
  return wave;
}

// Two short body tones and a longer burst of high-passed noise.
std::vector<double> Snare(double rate) {
  std::vector<double> wave(SampleCount(0.26, rate));
  Noise noise{0x2468ACEu};
  HighPass filter(1200.0, rate);
  const double bodyDecay = DecayFactor(0.05, rate), noiseDecay = DecayFactor(0.09, rate);
  double body = 0.4, hiss = 0.5;
  for (size_t i = 0; i < wave.size(); ++i) {
    const double t = static_cast<double>(i) / rate;
    wave[i] = body * (CycleSine(185.0 * t) + 0.5 * CycleSine(330.0 * t)) + hiss * filter.Run(noise.Next());
    body *= bodyDecay;
    hiss *= noiseDecay;
  }
  return wave;
}

// Bright noise, short (closed) or long (open).
std::vector<double> Hat(double rate, double seconds, double decaySeconds, double level, uint32_t seed) {
  std::vector<double> wave(SampleCount(seconds, rate));
  Noise noise{seed};
  HighPass first(5000.0, rate), second(5000.0, rate);
  const double decay = DecayFactor(decaySeconds, rate);
  double amp = level;
  for (double& v : wave) {
    v = amp * second.Run(first.Run(noise.Next()));
    amp *= decay;
  }
  return wave;
}

// Band-passed noise in three quick bursts and a tail.
std::vector<double> Clap(double rate) {
  std::vector<double> wave(SampleCount(0.3, rate));
  Noise noise{0x51F15EEu};
  HighPass high(900.0, rate);
  LowPass low(2600.0, rate);
  const double burstDecay = DecayFactor(0.006, rate), tailDecay = DecayFactor(0.08, rate);
  const size_t burstGap = SampleCount(0.011, rate);
  double amp = 0.0;
  for (size_t i = 0; i < wave.size(); ++i) {
    if (i < 3 * burstGap && i % burstGap == 0) amp = 1.0;
    if (i == 3 * burstGap) amp = 0.8;
    wave[i] = 1.8 * amp * low.Run(high.Run(noise.Next()));
    amp *= i < 3 * burstGap ? burstDecay : tailDecay;
  }
  return wave;
}

}  // namespace

const char* DrumName(Drum drum) {
  switch (drum) {
    case Drum::kKick: return "kick";
    case Drum::kSnare: return "snare";
    case Drum::kClosedHat: return "closed hat";
    case Drum::kOpenHat: return "open hat";
    case Drum::kClap: return "clap";
  }
  return "?";
}

std::vector<int16_t> SynthesizeDrum(Drum drum, double rateHz) {
  switch (drum) {
    case Drum::kKick: return ToPcm16(Kick(rateHz), rateHz);
    case Drum::kSnare: return ToPcm16(Snare(rateHz), rateHz);
    case Drum::kClosedHat: return ToPcm16(Hat(rateHz, 0.08, 0.018, 3.2, 0x0C105EDu), rateHz);
    case Drum::kOpenHat: return ToPcm16(Hat(rateHz, 0.45, 0.15, 2.6, 0x0BE11EDu), rateHz);
    case Drum::kClap: return ToPcm16(Clap(rateHz), rateHz);
  }
  return {};
}

std::vector<uint8_t> BuildDrumBank(int rateIndex) {
  const double rate = PcmRateHz(rateIndex);
  std::vector<std::vector<uint8_t>> samples;
  for (Drum drum : kDrumBankOrder) samples.push_back(EncodePdxSample(SynthesizeDrum(drum, rate), rate, rateIndex));
  return WritePdxBank(samples).bytes;
}
