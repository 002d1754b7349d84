/*
 * Decodes and encodes 4-bit ADPCM. Each nibble adds a signed, step-scaled difference to a clamped
 * predictor and moves a step index through the step table. A compile-time table holds that
 * difference and next index for every pair, which DecodeNibble applies. AdpcmDecode works on whole
 * bytes, and AdpcmStream resumes across calls at any nibble. AdpcmEncode picks for each value the
 * nibble that decodes nearest to it and advances the same state, so the decoder reproduces its
 * choices.
 */
#include "adpcm.h"

#include <array>

AdpcmState AdpcmStartState() { return AdpcmState{kAdpcmStartPredictor, kAdpcmStartStepIndex}; }

namespace {

// The signed difference a nibble stands for at the given step.
constexpr int32_t NibbleDifference(int32_t step, uint32_t nibble) {
  // step/8 is always added, so nibbles 0 and 8 give ±step/8; e.g. step 16, nibble 6 gives 2 + 16 +
  // 8 = 26, and nibble 14 gives -26.
  int32_t diff = step / 8;
  if (nibble & 4) diff += step;
  if (nibble & 2) diff += step / 2;
  if (nibble & 1) diff += step / 4;
  return (nibble & 8) ? -diff : diff;
}

constexpr int32_t ClampPredictor(int32_t value) {
  if (value < kAdpcmPredictorMin) return kAdpcmPredictorMin;
  if (value > kAdpcmPredictorMax) return kAdpcmPredictorMax;
  return value;
}

uint32_t NibbleAt(const uint8_t* bytes, size_t nibblePosition) {
  const uint32_t byte = bytes[nibblePosition / 2];
  // An even position means the first nibble of its byte; kAdpcmLowNibbleFirst decides which half
  // that is.
  const bool low = (nibblePosition % 2 == 0) == kAdpcmLowNibbleFirst;
  return low ? (byte & 0x0F) : (byte >> 4);
}

// Every (step index, nibble) pair worked out ahead by the compiler: the signed
// difference and the next step index, so decoding is two lookups and a clamp.
struct NibbleStep {
  int16_t difference;
  uint8_t nextIndex;
};

constexpr std::array<NibbleStep, kAdpcmStepCount * 16> MakeNibbleSteps() {
  std::array<NibbleStep, kAdpcmStepCount * 16> table{};
  for (int index = 0; index < kAdpcmStepCount; ++index) {
    for (uint32_t nibble = 0; nibble < 16; ++nibble) {
      // Only the magnitude bits pick the index change, so a nibble and its negation move the index
      // alike; the result is held to the index range.
      int next = index + kAdpcmIndexAdjust[nibble & 7];
      next = next < kAdpcmStepIndexMin ? kAdpcmStepIndexMin : next > kAdpcmStepIndexMax ? kAdpcmStepIndexMax : next;
      const int16_t difference = static_cast<int16_t>(NibbleDifference(kAdpcmStepTable[index], nibble));
      table[static_cast<size_t>(index) * 16 + nibble] = {difference, static_cast<uint8_t>(next)};
    }
  }
  return table;
}

constexpr std::array<NibbleStep, kAdpcmStepCount* 16> kNibbleSteps = MakeNibbleSteps();

inline int32_t DecodeNibble(AdpcmState& state, uint32_t nibble) {
  // Every nextIndex in the table lies between the index bounds, so a state started in range stays
  // in range.
  const NibbleStep& step = kNibbleSteps[static_cast<size_t>(state.stepIndex) * 16 + (nibble & 0x0F)];
  state.predictor = ClampPredictor(state.predictor + step.difference);
  state.stepIndex = step.nextIndex;
  return state.predictor;
}

}  // namespace

int32_t AdpcmDecodeNibble(AdpcmState& state, uint32_t nibble) { return DecodeNibble(state, nibble); }

void AdpcmDecode(const uint8_t* bytes, size_t byteCount, AdpcmState& state, int16_t* out) {
  // Works on a copy and stores it back once; out receives 2 * byteCount values.
  AdpcmState s = state;
  for (size_t i = 0; i < byteCount; ++i) {
    const uint32_t byte = bytes[i];
    const uint32_t first = kAdpcmLowNibbleFirst ? (byte & 0x0F) : (byte >> 4);
    const uint32_t second = kAdpcmLowNibbleFirst ? (byte >> 4) : (byte & 0x0F);
    out[2 * i] = static_cast<int16_t>(DecodeNibble(s, first));
    out[2 * i + 1] = static_cast<int16_t>(DecodeNibble(s, second));
  }
  state = s;
}

AdpcmStream AdpcmStreamStart(const uint8_t* bytes, size_t byteCount) {
  AdpcmStream stream{};
  stream.bytes = bytes;
  // A null pointer gives an empty stream, so decoding it returns 0.
  stream.nibbleCount = bytes ? 2 * byteCount : 0;
  stream.nextNibble = 0;
  stream.state = AdpcmStartState();
  return stream;
}

size_t AdpcmStreamDecode(AdpcmStream& stream, int16_t* out, size_t maxValues) {
  // Example: nextNibble 3 and count 6 decode nibble 3, then two whole bytes (nibbles 4 to 7), then
  // nibble 8. Once the stream has ended this returns 0, which ends a caller's decode loop.
  const size_t left = stream.nibbleCount - stream.nextNibble;
  const size_t count = maxValues < left ? maxValues : left;
  size_t written = 0;
  // An odd start position first, then whole bytes at a time, then a last half byte.
  if (written < count && stream.nextNibble % 2 == 1) {
    out[written++] = static_cast<int16_t>(AdpcmDecodeNibble(stream.state, NibbleAt(stream.bytes, stream.nextNibble)));
    ++stream.nextNibble;
  }
  // After the odd step nextNibble is even, so nextNibble / 2 is the byte holding the next pair.
  const size_t wholeBytes = (count - written) / 2;
  AdpcmDecode(stream.bytes + stream.nextNibble / 2, wholeBytes, stream.state, out + written);
  written += 2 * wholeBytes;
  stream.nextNibble += 2 * wholeBytes;
  if (written < count) {
    out[written++] = static_cast<int16_t>(AdpcmDecodeNibble(stream.state, NibbleAt(stream.bytes, stream.nextNibble)));
    ++stream.nextNibble;
  }
  return written;
}

bool AdpcmStreamEnded(const AdpcmStream& stream) { return stream.nextNibble >= stream.nibbleCount; }

// Rounds up: 5 values take 3 bytes.
size_t AdpcmEncodedSize(size_t valueCount) { return valueCount / 2 + valueCount % 2; }

namespace {

// The nibble whose decoded value lies nearest `target`; ties go to the lower code.
uint32_t NearestNibble(const AdpcmState& state, int32_t target) {
  const int32_t step = kAdpcmStepTable[state.stepIndex];
  uint32_t best = 0;
  int32_t bestError = INT32_MAX;
  for (uint32_t nibble = 0; nibble < 16; ++nibble) {
    const int32_t value = ClampPredictor(state.predictor + NibbleDifference(step, nibble));
    const int32_t error = value > target ? value - target : target - value;
    // The strict comparison keeps the earlier nibble on a tie.
    if (error < bestError) {
      bestError = error;
      best = nibble;
    }
  }
  return best;
}

}  // namespace

void AdpcmEncode(const int16_t* values, size_t valueCount, AdpcmState& state, uint8_t* out) {
  const size_t byteCount = AdpcmEncodedSize(valueCount);
  for (size_t i = 0; i < byteCount; ++i) {
    uint32_t nibbles[2];
    for (size_t half = 0; half < 2; ++half) {
      const size_t position = 2 * i + half;
      // With an odd count, the last byte's second nibble repeats the final value. With zero values
      // no byte is made, so nothing is read.
      const int32_t target = ClampPredictor(values[position < valueCount ? position : valueCount - 1]);
      nibbles[half] = NearestNibble(state, target);
      // Advancing the state by the chosen nibble keeps the encoder's predictor equal to the
      // decoder's.
      AdpcmDecodeNibble(state, nibbles[half]);
    }
    // Packs the halves in the order NibbleAt and AdpcmDecode read them.
    out[i] =
        static_cast<uint8_t>(kAdpcmLowNibbleFirst ? (nibbles[0] | nibbles[1] << 4) : (nibbles[0] << 4 | nibbles[1]));
  }
}
