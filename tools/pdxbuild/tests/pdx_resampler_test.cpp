// The bank builder's resampler: tones in the pass band come through unchanged in
// frequency and level, tones above the new Nyquist frequency are removed, not folded.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "offline_resampler.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

std::vector<double> Tone(double frequency, double rate, size_t count) {
  std::vector<double> out(count);
  for (size_t i = 0; i < count; ++i) out[i] = std::sin(2 * kPi * frequency * i / rate);
  return out;
}

// RMS of `a - b` over the middle, away from the edges where the kernel is cut.
double RmsDifference(const std::vector<double>& a, const std::vector<double>& b, size_t margin) {
  double sum = 0;
  size_t n = 0;
  for (size_t i = margin; i + margin < a.size(); ++i, ++n) sum += (a[i] - b[i]) * (a[i] - b[i]);
  return std::sqrt(sum / n);
}

double Rms(const std::vector<double>& a, size_t margin) {
  return RmsDifference(a, std::vector<double>(a.size()), margin);
}

double Db(double ratio) { return 20 * std::log10(ratio); }

TEST(OfflineResampler, CountCoversTheInputSpan) {
  EXPECT_EQ(OfflineResampledCount(0, 44100, 15625), 0u);
  EXPECT_EQ(OfflineResampledCount(1, 44100, 15625), 1u);
  EXPECT_EQ(OfflineResampledCount(44101, 44100, 15625), 15626u);
  EXPECT_EQ(OfflineResampledCount(101, 100, 200), 201u);
}

TEST(OfflineResampler, PassBandToneIsKeptWhenGoingDown) {
  const std::vector<double> out = OfflineResample(Tone(1000, 44100, 22050), 44100, 15625);
  const std::vector<double> ideal = Tone(1000, 15625, out.size());
  ASSERT_EQ(out.size(), ideal.size());
  const double errorDb = Db(RmsDifference(out, ideal, 200) / Rms(ideal, 200));
  std::printf("1 kHz, 44.1 kHz -> 15.625 kHz: error %.1f dB\n", errorDb);
  EXPECT_LT(errorDb, -60.0);
}

TEST(OfflineResampler, PassBandToneIsKeptWhenGoingUp) {
  const std::vector<double> out = OfflineResample(Tone(1000, 7812.5, 4000), 7812.5, 15625);
  const std::vector<double> ideal = Tone(1000, 15625, out.size());
  const double errorDb = Db(RmsDifference(out, ideal, 400) / Rms(ideal, 400));
  std::printf("1 kHz, 7.8125 kHz -> 15.625 kHz: error %.1f dB\n", errorDb);
  EXPECT_LT(errorDb, -60.0);
}

// 10 kHz at 44.1 kHz would fold to 5.625 kHz at 15.625 kHz without a low-pass.
TEST(OfflineResampler, ToneAboveTheNewNyquistIsRemoved) {
  const std::vector<double> out = OfflineResample(Tone(10000, 44100, 22050), 44100, 15625);
  const double levelDb = Db(Rms(out, 200) / std::sqrt(0.5));
  std::printf("10 kHz, 44.1 kHz -> 15.625 kHz: left at %.1f dB\n", levelDb);
  EXPECT_LT(levelDb, -60.0);
}

TEST(OfflineResampler, DcStaysExactAndEqualRatesChangeNothing) {
  const std::vector<double> dc(1000, 0.25);
  for (double v : OfflineResample(dc, 44100, 15625)) EXPECT_NEAR(v, 0.25, 1e-12);
  const std::vector<double> tone = Tone(440, 15625, 100);
  EXPECT_EQ(OfflineResample(tone, 15625, 15625), tone);
}

}  // namespace
