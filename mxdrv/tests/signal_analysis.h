// Measuring rendered sound in the tests: spectra, peak frequencies, levels,
// onsets; and a driver set up and rendering a test song.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "driver.h"
#include "song_builder.h"

// One channel of interleaved stereo: 0 left, 1 right.
std::vector<double> Channel(const std::vector<int16_t>& stereo, int which, size_t from = 0, size_t count = SIZE_MAX);

// Hann-windowed magnitude spectrum of a power-of-two length; bin k = k·rate/n Hz.
std::vector<double> Spectrum(const std::vector<double>& x);

// The strongest peak between loHz and hiHz, refined between bins (Gaussian fit
// of the log magnitudes).
double PeakFrequency(const std::vector<double>& x, int rate, double loHz, double hiHz);

// Level (dB relative to a full-scale sine) of what lies within `toleranceHz` of `hz`.
double LevelNear(const std::vector<double>& x, int rate, double hz, double toleranceHz = 20.0);

double Rms(const std::vector<double>& x);
double Cents(double f, double reference);

// Index of the first sample whose magnitude exceeds `threshold`, or -1.
long FirstAbove(const std::vector<double>& x, double threshold, size_t from = 0);

// A started driver (heap: it is large) playing a song.
struct DriverDeleter {
  void operator()(DriverInstance* d) const;
};
using DriverPtr = std::unique_ptr<DriverInstance, DriverDeleter>;
DriverPtr StartSong(const Bytes& songBuffer, int rate);
std::vector<int16_t> Render(DriverInstance& d, size_t frames, int block = 4096);
