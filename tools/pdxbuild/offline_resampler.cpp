/*
 * Converts a sample rate by computing every output value directly as a weighted sum of the inputs
 * near its instant. The weights are a sinc times KaiserWindow, normalised by their sum.
 * OfflineResampledCount fixes the output length, and OfflineResample fills exactly that many
 * values.
 */
#include "offline_resampler.h"

#include <cmath>

#include "kaiser_window.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// x == 0 is handled apart because sin(0)/0 would be NaN; the limit there is 1.
double Sinc(double x) { return x == 0.0 ? 1.0 : std::sin(kPi * x) / (kPi * x); }

}  // namespace

size_t OfflineResampledCount(size_t inputCount, double inputRate, double outputRate) {
  if (inputCount == 0 || inputRate <= 0 || outputRate <= 0) return 0;
  // Example: 44100 inputs from 44100 Hz to 15625 Hz gives floor(44099 * 15625 / 44100) + 1 =
  // floor(15624.65) + 1 = 15625 outputs.
  return static_cast<size_t>(std::floor(static_cast<double>(inputCount - 1) * outputRate / inputRate)) + 1;
}

std::vector<double> OfflineResample(const std::vector<double>& input, double inputRate, double outputRate) {
  // Equal rates skip filtering entirely, so the values come back unchanged.
  if (inputRate == outputRate) return input;
  const size_t count = OfflineResampledCount(input.size(), inputRate, outputRate);
  std::vector<double> output(count);
  const double ratio = outputRate / inputRate;
  // Downsampling narrows the low-pass to the output's Nyquist frequency; upsampling keeps the
  // input's.
  const double scale = ratio < 1.0 ? ratio : 1.0;
  // Cut-off in cycles per input sample, and the kernel's half width in input samples.
  const double cutoff = 0.5 * kOfflineResampleCutoffFraction * scale;
  // Example at 44100 to 15625 Hz: cutoff = 0.45 * 0.3543 = 0.1594 cycles per input sample, so the
  // half width is 16 / 0.3189, about 50.2 input samples.
  const double halfWidth = kOfflineResampleZeroCrossings / (2.0 * cutoff);
  const long long last = static_cast<long long>(input.size()) - 1;
  for (size_t n = 0; n < count; ++n) {
    // This is output n's instant measured in input samples; output 0 lies on input 0.
    const double center = static_cast<double>(n) / ratio;
    long long first = static_cast<long long>(std::ceil(center - halfWidth));
    long long end = static_cast<long long>(std::floor(center + halfWidth));
    // Near the ends the kernel is cut short, and the normalisation below makes up for the missing
    // weights.
    if (first < 0) first = 0;
    if (end > last) end = last;
    double sum = 0.0;
    double weightSum = 0.0;
    for (long long i = first; i <= end; ++i) {
      const double x = static_cast<double>(i) - center;
      const double r = x / halfWidth;
      const double window = KaiserWindow(r, kOfflineResampleKaiserBeta);
      const double weight = Sinc(2.0 * cutoff * x) * window;
      sum += weight * input[static_cast<size_t>(i)];
      weightSum += weight;
    }
    // Normalising by the weights keeps DC exact, at the edges too.
    output[n] = weightSum != 0.0 ? sum / weightSum : 0.0;
  }
  return output;
}
