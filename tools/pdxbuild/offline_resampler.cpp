#include "offline_resampler.h"

#include <cmath>

#include "kaiser_window.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

double Sinc(double x) { return x == 0.0 ? 1.0 : std::sin(kPi * x) / (kPi * x); }

}  // namespace

size_t OfflineResampledCount(size_t input_count, double input_rate, double output_rate) {
  if (input_count == 0 || input_rate <= 0 || output_rate <= 0) return 0;
  return static_cast<size_t>(std::floor(static_cast<double>(input_count - 1) * output_rate / input_rate)) + 1;
}

std::vector<double> OfflineResample(const std::vector<double>& input, double input_rate, double output_rate) {
  if (input_rate == output_rate) return input;
  const size_t count = OfflineResampledCount(input.size(), input_rate, output_rate);
  std::vector<double> output(count);
  const double ratio = output_rate / input_rate;
  const double scale = ratio < 1.0 ? ratio : 1.0;
  // Cut-off in cycles per input sample, and the kernel's half width in input samples.
  const double cutoff = 0.5 * kOfflineResampleCutoffFraction * scale;
  const double half_width = kOfflineResampleZeroCrossings / (2.0 * cutoff);
  const long long last = static_cast<long long>(input.size()) - 1;
  for (size_t n = 0; n < count; ++n) {
    const double center = static_cast<double>(n) / ratio;
    long long first = static_cast<long long>(std::ceil(center - half_width));
    long long end = static_cast<long long>(std::floor(center + half_width));
    if (first < 0) first = 0;
    if (end > last) end = last;
    double sum = 0.0;
    double weight_sum = 0.0;
    for (long long i = first; i <= end; ++i) {
      const double x = static_cast<double>(i) - center;
      const double r = x / half_width;
      const double window = KaiserWindow(r, kOfflineResampleKaiserBeta);
      const double weight = Sinc(2.0 * cutoff * x) * window;
      sum += weight * input[static_cast<size_t>(i)];
      weight_sum += weight;
    }
    // Normalising by the weights keeps DC exact, at the edges too.
    output[n] = weight_sum != 0.0 ? sum / weight_sum : 0.0;
  }
  return output;
}
