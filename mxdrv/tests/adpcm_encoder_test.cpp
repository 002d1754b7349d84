// The encoder: what it writes decodes to (nearly) what it was given.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "adpcm.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

std::vector<int16_t> Decode(const std::vector<uint8_t>& bytes) {
  std::vector<int16_t> out(2 * bytes.size());
  AdpcmState state = AdpcmStartState();
  AdpcmDecode(bytes.data(), bytes.size(), state, out.data());
  return out;
}

std::vector<uint8_t> Encode(const std::vector<int16_t>& values) {
  std::vector<uint8_t> bytes(AdpcmEncodedSize(values.size()));
  AdpcmState state = AdpcmStartState();
  AdpcmEncode(values.data(), values.size(), state, bytes.data());
  return bytes;
}

std::vector<int16_t> Sine(double frequency, double rate, double amplitude, size_t count) {
  std::vector<int16_t> values(count);
  for (size_t i = 0; i < count; ++i)
    values[i] = static_cast<int16_t>(std::lround(amplitude * std::sin(2 * kPi * frequency * i / rate)));
  return values;
}

// Signal-to-noise ratio in dB of `decoded` against `original`, from sample `skip` on.
double SnrDb(const std::vector<int16_t>& original, const std::vector<int16_t>& decoded, size_t skip) {
  double signal = 0, noise = 0;
  for (size_t i = skip; i < original.size(); ++i) {
    signal += double(original[i]) * original[i];
    noise += double(decoded[i] - original[i]) * (decoded[i] - original[i]);
  }
  return 10.0 * std::log10(signal / noise);
}

// The stated round-trip quality at the default rate (15625 Hz), one second of sine,
// the first 64 values left out (the step needs them to grow from its smallest size).
// A 4-bit ADPCM gets worse as the slope grows, so each tone has its own floor, set
// about 3 dB under what this encoder measured (in brackets).
struct SnrCase {
  double frequency, amplitude, minSnrDb;
};
constexpr SnrCase kRoundTripSnr[] = {
    {220, 1800, 40.0},   // [42.9 dB]
    {440, 1000, 33.0},   // [36.1 dB]  the headline figure: 440 Hz at half scale, >= 33 dB
    {1000, 1000, 25.0},  // [28.1 dB]
    {2500, 600, 18.0},   // [21.1 dB]
};

TEST(AdpcmEncoder, SineRoundTripKeepsTheStatedSnr) {
  for (const SnrCase& c : kRoundTripSnr) {
    const std::vector<int16_t> sine = Sine(c.frequency, 15625, c.amplitude, 15625);
    const std::vector<int16_t> decoded = Decode(Encode(sine));
    const double snr = SnrDb(sine, decoded, 64);
    EXPECT_GE(snr, c.minSnrDb) << c.frequency << " Hz, amplitude " << c.amplitude;
    std::printf("round trip %5.0f Hz amplitude %4.0f: %.1f dB SNR (floor %.0f)\n", c.frequency, c.amplitude, snr,
                c.minSnrDb);
  }
}

// The encoder tracks the decoder exactly: its state after encoding is the decoder's
// state after decoding the same bytes.
TEST(AdpcmEncoder, EndsInTheStateTheDecoderReaches) {
  const std::vector<int16_t> sine = Sine(700, 15625, 1500, 1001);
  std::vector<uint8_t> bytes(AdpcmEncodedSize(sine.size()));
  AdpcmState encoder = AdpcmStartState();
  AdpcmEncode(sine.data(), sine.size(), encoder, bytes.data());
  std::vector<int16_t> decoded(2 * bytes.size());
  AdpcmState decoder = AdpcmStartState();
  AdpcmDecode(bytes.data(), bytes.size(), decoder, decoded.data());
  EXPECT_EQ(encoder.predictor, decoder.predictor);
  EXPECT_EQ(encoder.stepIndex, decoder.stepIndex);
}

// Each nibble is the best one available: no other nibble from the same state lands
// nearer the target.
TEST(AdpcmEncoder, EachNibbleIsTheNearestChoice) {
  const std::vector<int16_t> sine = Sine(1300, 15625, 1700, 400);
  const std::vector<uint8_t> bytes = Encode(sine);
  AdpcmState state = AdpcmStartState();
  for (size_t i = 0; i < sine.size(); ++i) {
    const uint32_t chosen = (bytes[i / 2] >> (i % 2 == 0 ? 0 : 4)) & 0x0F;
    int32_t bestError = INT32_MAX;
    for (uint32_t nibble = 0; nibble < 16; ++nibble) {
      AdpcmState trial = state;
      bestError = std::min(bestError, std::abs(AdpcmDecodeNibble(trial, nibble) - sine[i]));
    }
    const int32_t chosenError = std::abs(AdpcmDecodeNibble(state, chosen) - sine[i]);
    ASSERT_EQ(chosenError, bestError) << "value " << i;
  }
}

// The spare nibble of an odd count aims at the last value again.
TEST(AdpcmEncoder, OddCountIsPaddedTowardTheLastValue) {
  const std::vector<int16_t> values = {0, 400, 800, 800, 900};
  const std::vector<uint8_t> bytes = Encode(values);
  ASSERT_EQ(bytes.size(), 3u);
  AdpcmState state = AdpcmStartState();
  for (size_t i = 0; i < 5; ++i) AdpcmDecodeNibble(state, (bytes[i / 2] >> (i % 2 == 0 ? 0 : 4)) & 0x0F);
  int32_t bestError = INT32_MAX;
  for (uint32_t nibble = 0; nibble < 16; ++nibble) {
    AdpcmState trial = state;
    bestError = std::min(bestError, std::abs(AdpcmDecodeNibble(trial, nibble) - 900));
  }
  EXPECT_EQ(std::abs(AdpcmDecodeNibble(state, bytes[2] >> 4) - 900), bestError);
}

// Values beyond 12 bits are aimed at the nearest 12-bit value; the output pins at the
// ceiling and floor and never wraps.
TEST(AdpcmEncoder, OutOfRangeInputIsClamped) {
  std::vector<int16_t> values(200, 30000);
  values.insert(values.end(), 200, -30000);
  const std::vector<int16_t> decoded = Decode(Encode(values));
  EXPECT_EQ(decoded[150], kAdpcmPredictorMax);
  EXPECT_EQ(decoded[199], kAdpcmPredictorMax);
  EXPECT_EQ(decoded[399], kAdpcmPredictorMin);
  for (int16_t v : decoded) {
    EXPECT_GE(v, kAdpcmPredictorMin);
    EXPECT_LE(v, kAdpcmPredictorMax);
  }
}

TEST(AdpcmEncoder, SilenceStaysWithinTheSmallestStep) {
  const std::vector<int16_t> decoded = Decode(Encode(std::vector<int16_t>(1000, 0)));
  for (int16_t v : decoded) EXPECT_LE(std::abs(v), kAdpcmStepTable[0] / 8);
}

}  // namespace
