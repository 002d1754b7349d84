// The decoder against values worked out by hand from the step table and the rules.
#include <gtest/gtest.h>

#include <vector>

#include "adpcm.h"

namespace {

struct Step {
  uint32_t nibble;
  int32_t predictor;  // expected after the nibble
  int32_t stepIndex;  // expected after the nibble
};

void ExpectSequence(AdpcmState state, const std::vector<Step>& steps) {
  for (size_t i = 0; i < steps.size(); ++i) {
    const int32_t value = AdpcmDecodeNibble(state, steps[i].nibble);
    EXPECT_EQ(value, steps[i].predictor) << "nibble #" << i;
    EXPECT_EQ(state.predictor, steps[i].predictor) << "nibble #" << i;
    EXPECT_EQ(state.stepIndex, steps[i].stepIndex) << "nibble #" << i;
  }
}

TEST(AdpcmDecoder, StartsFromSilenceAtTheSmallestStep) {
  EXPECT_EQ(kAdpcmStartPredictor, 0);
  EXPECT_EQ(kAdpcmStartStepIndex, 0);
  const AdpcmState start = AdpcmStartState();
  EXPECT_EQ(start.predictor, 0);
  EXPECT_EQ(start.stepIndex, 0);
  EXPECT_EQ(kAdpcmStepTable[0], 16);
  EXPECT_EQ(kAdpcmStepTable[48], 1552);
}

// Nibble 0 adds step/8 and lowers the index, which stays at 0.
TEST(AdpcmDecoder, SmallestNibbleHoldsTheIndexAtZero) {
  ExpectSequence(AdpcmStartState(), {{0, 2, 0}, {0, 4, 0}, {0, 6, 0}, {8, 4, 0}});
}

// Each magnitude bit at step 17 (index 1): 17/8 = 2, 17/4 = 4, 17/2 = 8, 17.
TEST(AdpcmDecoder, EachMagnitudeBitAddsItsShareOfTheStep) {
  struct Case {
    uint32_t nibble;
    int32_t diff;
    int32_t index;
  };
  const Case cases[] = {
      {0, 2, 0},  {1, 6, 0},  {2, 10, 0},   {3, 14, 0},   {4, 19, 3},   {5, 23, 5},   {6, 27, 7},   {7, 31, 9},
      {8, -2, 0}, {9, -6, 0}, {10, -10, 0}, {11, -14, 0}, {12, -19, 3}, {13, -23, 5}, {14, -27, 7}, {15, -31, 9},
  };
  for (const Case& c : cases) {
    AdpcmState state{100, 1};
    EXPECT_EQ(AdpcmDecodeNibble(state, c.nibble), 100 + c.diff) << "nibble " << c.nibble;
    EXPECT_EQ(state.stepIndex, c.index) << "nibble " << c.nibble;
  }
}

// Nibble 7 over and over: the step grows by 8 indices a time up to the top of the
// table and the value runs into the 12-bit ceiling; then nibble 15 takes it down to
// the floor, and the index stays at 48.
TEST(AdpcmDecoder, StepGrowsToTheTopAndValuesClampAtBothEnds) {
  ExpectSequence(AdpcmStartState(), {
                                        {7, 30, 8},       // 2 + 16 + 8 + 4
                                        {7, 93, 16},      // step 34: 4 + 34 + 17 + 8
                                        {7, 229, 24},     // step 73: 9 + 73 + 36 + 18
                                        {7, 522, 32},     // step 157: 19 + 157 + 78 + 39
                                        {7, 1153, 40},    // step 337: 42 + 337 + 168 + 84
                                        {7, 2047, 48},    // step 724: 1153 + 1357 = 2510, clamped
                                        {7, 2047, 48},    // step 1552: 2910 more, clamped; index held
                                        {15, -863, 48},   // 2047 - 2910
                                        {15, -2048, 48},  // -3773, clamped
                                        {8, -2048, 47},   // -194, clamped
                                        {0, -1872, 46},   // step 1411: +176
                                    });
}

TEST(AdpcmDecoder, LowNibbleOfEachBytePlaysFirst) {
  EXPECT_TRUE(kAdpcmLowNibbleFirst);
  const uint8_t bytes[] = {0x70, 0x07};
  int16_t out[4] = {};
  AdpcmState state = AdpcmStartState();
  AdpcmDecode(bytes, 2, state, out);
  // 0x70: nibble 0 (+2), then 7 at index 0 (+30). 0x07: nibble 7 at index 8 (+63),
  // then 0 at index 16 (+9).
  EXPECT_EQ(out[0], 2);
  EXPECT_EQ(out[1], 32);
  EXPECT_EQ(out[2], 95);
  EXPECT_EQ(out[3], 104);
  EXPECT_EQ(state.stepIndex, 15);
}

TEST(AdpcmDecoder, OnlyTheLowFourBitsOfANibbleCount) {
  AdpcmState a = AdpcmStartState();
  AdpcmState b = AdpcmStartState();
  EXPECT_EQ(AdpcmDecodeNibble(a, 0xF7), AdpcmDecodeNibble(b, 0x07));
  EXPECT_EQ(a.stepIndex, b.stepIndex);
}

std::vector<uint8_t> PseudoRandomBytes(size_t count, uint32_t seed) {
  std::vector<uint8_t> bytes(count);
  for (auto& b : bytes) {
    seed = seed * 1664525u + 1013904223u;
    b = static_cast<uint8_t>(seed >> 24);
  }
  return bytes;
}

// A channel pulls values in uneven pieces; it must get what one whole decode gives.
TEST(AdpcmStream, PiecewiseDecodeMatchesWholeDecode) {
  const std::vector<uint8_t> bytes = PseudoRandomBytes(257, 7);
  std::vector<int16_t> whole(2 * bytes.size());
  AdpcmState state = AdpcmStartState();
  AdpcmDecode(bytes.data(), bytes.size(), state, whole.data());

  AdpcmStream stream = AdpcmStreamStart(bytes.data(), bytes.size());
  std::vector<int16_t> pieces;
  const size_t sizes[] = {1, 3, 2, 7, 1, 1, 64, 5, 0, 9};
  size_t turn = 0;
  while (!AdpcmStreamEnded(stream)) {
    int16_t buffer[64];
    const size_t want = sizes[turn++ % 10];
    const size_t got = AdpcmStreamDecode(stream, buffer, want);
    ASSERT_LE(got, want);
    if (want > 0 && !AdpcmStreamEnded(stream)) {
      EXPECT_EQ(got, want);
    }
    pieces.insert(pieces.end(), buffer, buffer + got);
  }
  EXPECT_EQ(pieces, whole);
  int16_t more[4];
  EXPECT_EQ(AdpcmStreamDecode(stream, more, 4), 0u);
}

TEST(AdpcmStream, StopsAtTheEndOfTheData) {
  const uint8_t bytes[] = {0x77, 0x77, 0x77};
  AdpcmStream stream = AdpcmStreamStart(bytes, 3);
  int16_t out[16] = {};
  EXPECT_EQ(AdpcmStreamDecode(stream, out, 16), 6u);
  EXPECT_TRUE(AdpcmStreamEnded(stream));
  EXPECT_EQ(out[0], 30);
  EXPECT_EQ(out[5], 2047);
}

TEST(AdpcmStream, NoDataIsAnEndedStream) {
  AdpcmStream stream = AdpcmStreamStart(nullptr, 100);
  int16_t out[2];
  EXPECT_TRUE(AdpcmStreamEnded(stream));
  EXPECT_EQ(AdpcmStreamDecode(stream, out, 2), 0u);
}

}  // namespace
