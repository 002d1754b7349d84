#include "adpcm.h"

const int16_t kAdpcmStepTable[kAdpcmStepCount] = {
    16,  17,  19,  21,  23,  25,  28,  31,  34,  37,  41,  45,   50,   55,   60,   66,   73,
    80,  88,  97,  107, 118, 130, 143, 157, 173, 190, 209, 230,  253,  279,  307,  337,  371,
    408, 449, 494, 544, 598, 658, 724, 796, 876, 963, 1060, 1166, 1282, 1411, 1552,
};

const int8_t kAdpcmIndexAdjust[8] = {-1, -1, -1, -1, 2, 4, 6, 8};

AdpcmState AdpcmStartState() { return AdpcmState{kAdpcmStartPredictor, kAdpcmStartStepIndex}; }

namespace {

// The signed difference a nibble stands for at the given step.
int32_t NibbleDifference(int32_t step, uint32_t nibble) {
  int32_t diff = step / 8;
  if (nibble & 4) diff += step;
  if (nibble & 2) diff += step / 2;
  if (nibble & 1) diff += step / 4;
  return (nibble & 8) ? -diff : diff;
}

int32_t ClampPredictor(int32_t value) {
  if (value < kAdpcmPredictorMin) return kAdpcmPredictorMin;
  if (value > kAdpcmPredictorMax) return kAdpcmPredictorMax;
  return value;
}

int32_t NextStepIndex(int32_t index, uint32_t nibble) {
  index += kAdpcmIndexAdjust[nibble & 7];
  if (index < kAdpcmStepIndexMin) return kAdpcmStepIndexMin;
  if (index > kAdpcmStepIndexMax) return kAdpcmStepIndexMax;
  return index;
}

uint32_t NibbleAt(const uint8_t* bytes, size_t nibble_position) {
  const uint32_t byte = bytes[nibble_position / 2];
  const bool low = (nibble_position % 2 == 0) == kAdpcmLowNibbleFirst;
  return low ? (byte & 0x0F) : (byte >> 4);
}

}  // namespace

int32_t AdpcmDecodeNibble(AdpcmState& state, uint32_t nibble) {
  nibble &= 0x0F;
  const int32_t step = kAdpcmStepTable[state.step_index];
  state.predictor = ClampPredictor(state.predictor + NibbleDifference(step, nibble));
  state.step_index = NextStepIndex(state.step_index, nibble);
  return state.predictor;
}

void AdpcmDecode(const uint8_t* bytes, size_t byte_count, AdpcmState& state, int16_t* out) {
  for (size_t i = 0; i < byte_count; ++i) {
    const uint32_t byte = bytes[i];
    const uint32_t first = kAdpcmLowNibbleFirst ? (byte & 0x0F) : (byte >> 4);
    const uint32_t second = kAdpcmLowNibbleFirst ? (byte >> 4) : (byte & 0x0F);
    out[2 * i] = static_cast<int16_t>(AdpcmDecodeNibble(state, first));
    out[2 * i + 1] = static_cast<int16_t>(AdpcmDecodeNibble(state, second));
  }
}

AdpcmStream AdpcmStreamStart(const uint8_t* bytes, size_t byte_count) {
  AdpcmStream stream{};
  stream.bytes = bytes;
  stream.nibble_count = bytes ? 2 * byte_count : 0;
  stream.next_nibble = 0;
  stream.state = AdpcmStartState();
  return stream;
}

size_t AdpcmStreamDecode(AdpcmStream& stream, int16_t* out, size_t max_values) {
  const size_t left = stream.nibble_count - stream.next_nibble;
  const size_t count = max_values < left ? max_values : left;
  size_t written = 0;
  // An odd start position first, then whole bytes at a time, then a last half byte.
  if (written < count && stream.next_nibble % 2 == 1) {
    out[written++] = static_cast<int16_t>(AdpcmDecodeNibble(stream.state, NibbleAt(stream.bytes, stream.next_nibble)));
    ++stream.next_nibble;
  }
  const size_t whole_bytes = (count - written) / 2;
  AdpcmDecode(stream.bytes + stream.next_nibble / 2, whole_bytes, stream.state, out + written);
  written += 2 * whole_bytes;
  stream.next_nibble += 2 * whole_bytes;
  if (written < count) {
    out[written++] = static_cast<int16_t>(AdpcmDecodeNibble(stream.state, NibbleAt(stream.bytes, stream.next_nibble)));
    ++stream.next_nibble;
  }
  return written;
}

bool AdpcmStreamEnded(const AdpcmStream& stream) { return stream.next_nibble >= stream.nibble_count; }

size_t AdpcmEncodedSize(size_t value_count) { return value_count / 2 + value_count % 2; }

namespace {

// The nibble whose decoded value lies nearest `target`; ties go to the lower code.
uint32_t NearestNibble(const AdpcmState& state, int32_t target) {
  const int32_t step = kAdpcmStepTable[state.step_index];
  uint32_t best = 0;
  int32_t best_error = INT32_MAX;
  for (uint32_t nibble = 0; nibble < 16; ++nibble) {
    const int32_t value = ClampPredictor(state.predictor + NibbleDifference(step, nibble));
    const int32_t error = value > target ? value - target : target - value;
    if (error < best_error) {
      best_error = error;
      best = nibble;
    }
  }
  return best;
}

}  // namespace

void AdpcmEncode(const int16_t* values, size_t value_count, AdpcmState& state, uint8_t* out) {
  const size_t byte_count = AdpcmEncodedSize(value_count);
  for (size_t i = 0; i < byte_count; ++i) {
    uint32_t nibbles[2];
    for (size_t half = 0; half < 2; ++half) {
      const size_t position = 2 * i + half;
      const int32_t target = ClampPredictor(values[position < value_count ? position : value_count - 1]);
      nibbles[half] = NearestNibble(state, target);
      AdpcmDecodeNibble(state, nibbles[half]);
    }
    out[i] = static_cast<uint8_t>(kAdpcmLowNibbleFirst ? (nibbles[0] | nibbles[1] << 4) : (nibbles[0] << 4 | nibbles[1]));
  }
}
