/*
 * Audio helpers for tests. They take one channel out of interleaved stereo samples, build a
 * Hann-windowed FFT magnitude spectrum, and from it find a peak frequency or the level near a
 * frequency. They also give RMS, cents and the first sample over a threshold. DriverPtr ends and
 * frees a driver; StartSong and Render produce the PCM these helpers read.
 */
#include "signal_analysis.h"

#include <algorithm>
#include <cmath>
#include <complex>

std::vector<double> Channel(const std::vector<int16_t>& stereo, int which, size_t from, size_t count) {
  const size_t frames = stereo.size() / 2;
  std::vector<double> out;
  // `which` picks the interleaved slot (0 or 1). The loop stops at `count` values or at the last
  // frame.
  for (size_t i = from; i < frames && out.size() < count; ++i) out.push_back(stereo[2 * i + which]);
  return out;
}

std::vector<double> Spectrum(const std::vector<double>& x) {
  const size_t n = x.size();
  std::vector<std::complex<double>> a(n);
  // Iterative radix-2 FFT: the bit reversal and butterflies assume n is a power of two.
  for (size_t i = 0; i < n; ++i) a[i] = x[i] * (0.5 - 0.5 * std::cos(2.0 * M_PI * i / n));
  // Bit-reversal permutation, so the butterflies below can work in place.
  for (size_t i = 1, j = 0; i < n; ++i) {
    size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(a[i], a[j]);
  }
  for (size_t len = 2; len <= n; len <<= 1) {
    const std::complex<double> w = std::polar(1.0, -2.0 * M_PI / len);
    for (size_t i = 0; i < n; i += len) {
      std::complex<double> wk = 1.0;
      for (size_t k = 0; k < len / 2; ++k, wk *= w) {
        const auto u = a[i + k], v = a[i + k + len / 2] * wk;
        a[i + k] = u + v;
        a[i + k + len / 2] = u - v;
      }
    }
  }
  // Only bins below n/2 are kept, up to half the sample rate.
  std::vector<double> mag(n / 2);
  for (size_t k = 0; k < n / 2; ++k) mag[k] = std::abs(a[k]);
  return mag;
}

double PeakFrequency(const std::vector<double>& x, int rate, double loHz, double hiHz) {
  const std::vector<double> m = Spectrum(x);
  const double bin = static_cast<double>(rate) / x.size();
  // The search keeps one bin clear at each end so best−1 and best+1 exist. Example: rate 62500 and
  // n 4096 give bins of about 15.26 Hz.
  size_t best = std::max<size_t>(1, static_cast<size_t>(loHz / bin));
  const size_t last = std::min(m.size() - 2, static_cast<size_t>(hiHz / bin));
  for (size_t k = best; k <= last; ++k)
    if (m[k] > m[best]) best = k;
  const double a = std::log(m[best - 1] + 1e-12), b = std::log(m[best] + 1e-12), c = std::log(m[best + 1] + 1e-12);
  // Fits a parabola through the three log magnitudes; offset is the vertex in bins from best.
  const double offset = 0.5 * (a - c) / (a - 2 * b + c);
  return (best + offset) * bin;
}

double LevelNear(const std::vector<double>& x, int rate, double hz, double toleranceHz) {
  const std::vector<double> m = Spectrum(x);
  const double bin = static_cast<double>(rate) / x.size();
  // Energy of the bins within the tolerance: free of the window's scalloping.
  double energy = 0;
  for (size_t k = static_cast<size_t>(std::max(0.0, (hz - toleranceHz) / bin));
       k <= static_cast<size_t>((hz + toleranceHz) / bin) && k < m.size(); ++k)
    energy += m[k] * m[k];
  // A sine of amplitude A under a Hann window of n samples: 3 A^2 n^2 / 32.
  const double n = static_cast<double>(x.size());
  const double amplitude = std::sqrt(32.0 * energy / (3.0 * n * n));
  // dB against full scale 32767; the 1e-15 keeps the log finite on silence.
  return 20.0 * std::log10(amplitude / 32767.0 + 1e-15);
}

double Rms(const std::vector<double>& x) {
  double s = 0;
  for (double v : x) s += v * v;
  // An empty input gives 0.
  return x.empty() ? 0 : std::sqrt(s / x.size());
}

// 880 Hz against 440 gives 1200 cents.
double Cents(double f, double reference) { return 1200.0 * std::log2(f / reference); }

long FirstAbove(const std::vector<double>& x, double threshold, size_t from) {
  for (size_t i = from; i < x.size(); ++i)
    if (std::fabs(x[i]) > threshold) return static_cast<long>(i);
  return -1;
}

void DriverDeleter::operator()(DriverInstance* d) const {
  DriverEnd(*d);
  delete d;
}

DriverPtr StartSong(const Bytes& songBuffer, int rate) {
  DriverPtr d(new DriverInstance);
  DriverInit(*d);
  // On failure the deleter still runs DriverEnd before the null return.
  if (DriverStart(*d, rate, 65536, 0) != kStartOk) return nullptr;
  DriverPlay(*d, songBuffer.data(), static_cast<uint32_t>(songBuffer.size()), nullptr, 0);
  return d;
}

std::vector<int16_t> Render(DriverInstance& d, size_t frames, int block) {
  std::vector<int16_t> out(2 * frames);
  for (size_t done = 0; done < frames;) {
    // The last block is shorter when frames is not a multiple of block.
    const int n = static_cast<int>(std::min<size_t>(block, frames - done));
    DriverGetPcm(d, out.data() + 2 * done, n);
    done += static_cast<size_t>(n);
  }
  return out;
}
