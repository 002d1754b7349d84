// The five sample rates and the volume codes of the PCM channels.
#include <gtest/gtest.h>

#include <cmath>

#include "pcm_tables.h"

namespace {

// Each rate must match three ways: the expected value within 0.005 Hz, its clock divided by its
// divider, and what PcmRateHz returns.
TEST(PcmRates, FiveRatesFromTheChipClocks) {
  const double expected[kPcmRateCount] = {3906.25, 5208.33, 7812.5, 10416.67, 15625.0};
  for (int i = 0; i < kPcmRateCount; ++i) {
    EXPECT_NEAR(kPcmRateHz[i], expected[i], 0.005) << "rate " << i;
    EXPECT_DOUBLE_EQ(static_cast<double>(kPcmRateClocks[i].clockHz) / kPcmRateClocks[i].divider, kPcmRateHz[i]);
    EXPECT_DOUBLE_EQ(PcmRateHz(i), kPcmRateHz[i]);
  }
}

// Indices -1 and 5 lie just outside 0..4 and both fall back to index 4's 15625 Hz.
TEST(PcmRates, DefaultIsTheFastestAndServesIndicesOutOfRange) {
  EXPECT_EQ(kPcmDefaultRateIndex, 4);
  EXPECT_DOUBLE_EQ(PcmRateHz(-1), 15625.0);
  EXPECT_DOUBLE_EQ(PcmRateHz(5), 15625.0);
}

TEST(PcmVolume, EachCodeStepIsTenPercent) {
  EXPECT_FLOAT_EQ(PcmVolumeGain(0x80), 1.0f);
  EXPECT_FLOAT_EQ(PcmVolumeGain(0x81), 1.1f);
  EXPECT_FLOAT_EQ(PcmVolumeGain(0x7F), 1.0f / 1.1f);
  // Gain for code c is 1.1 to the power (c - 0x80), so 0x80 is unity; comparing the ratio holds
  // the tiny gains near code 0 to the same relative precision.
  for (int code = 0; code < 256; ++code) {
    const double expected = std::pow(1.1, code - 0x80);
    EXPECT_NEAR(PcmVolumeGain(code) / expected, 1.0, 1e-6) << "code " << code;
    if (code > 0) {
      EXPECT_GT(kPcmVolumeGain[code], kPcmVolumeGain[code - 1]);
    }
  }
  // 0x180 keeps 0x80 once masked to 8 bits.
  EXPECT_EQ(PcmVolumeGain(0x180), PcmVolumeGain(0x80));  // only the low 8 bits count
}

TEST(PcmVolume, CoarseLevelsMapToTheirCodes) {
  const uint8_t expected[16] = {0x6B, 0x6F, 0x71, 0x74, 0x76, 0x79, 0x7B, 0x7D,
                                0x80, 0x82, 0x84, 0x87, 0x8A, 0x8C, 0x8F, 0x91};
  for (int level = 0; level < 16; ++level) EXPECT_EQ(PcmCoarseVolumeCode(level), expected[level]) << "v" << level;
  EXPECT_EQ(PcmCoarseVolumeCode(8), kPcmUnityVolumeCode);
  // Levels below 0 or above 15 clamp to the first or last code.
  EXPECT_EQ(PcmCoarseVolumeCode(-3), 0x6B);
  EXPECT_EQ(PcmCoarseVolumeCode(99), 0x91);
  // Level 0's code 0x6B is 0x80 - 21, hence 1.1^-21.
  EXPECT_NEAR(PcmVolumeGain(PcmCoarseVolumeCode(0)), std::pow(1.1, -21), 1e-6);
}

}  // namespace
