// Sample-rate conversion for the bank builder: a Kaiser-windowed sinc low-pass
// evaluated directly at every output instant. Slow and exact enough for an offline
// tool; not for a render path.
#pragma once

#include <cstddef>
#include <vector>

// Filter design, named so a test can reason about it.
inline constexpr double kOfflineResampleCutoffFraction = 0.90;  // of the lower Nyquist frequency
inline constexpr double kOfflineResampleZeroCrossings = 16;     // sinc lobes on each side
inline constexpr double kOfflineResampleKaiserBeta = 8.6;       // stop band about -90 dB

// The number of output values for `inputCount` inputs: the output covers the
// input's span, first instants aligned.
size_t OfflineResampledCount(size_t inputCount, double inputRate, double outputRate);

// Converts `input` (at inputRate) to outputRate. Equal rates return the input.
std::vector<double> OfflineResample(const std::vector<double>& input, double inputRate, double outputRate);
