// OKI 4-bit ADPCM, as the X68000's sample chip plays it: decoding a PDX sample into
// 12-bit signed values, incrementally for a mixing channel or all at once, and the
// matching encoder that our bank builder uses. Portable; no allocation anywhere.
#pragma once

#include <cstddef>
#include <cstdint>

// ---- The codec's constants ---------------------------------------------------------

inline constexpr int kAdpcmStepCount = 49;
// Quantiser step sizes, indexed by the step index 0..48.
inline constexpr int16_t kAdpcmStepTable[kAdpcmStepCount] = {
    16,  17,  19,  21,  23,  25,  28,  31,  34,  37,  41,   45,   50,   55,   60,   66,  73,
    80,  88,  97,  107, 118, 130, 143, 157, 173, 190, 209,  230,  253,  279,  307,  337, 371,
    408, 449, 494, 544, 598, 658, 724, 796, 876, 963, 1060, 1166, 1282, 1411, 1552,
};
// Change of the step index after a nibble, by the nibble's magnitude (bits 2-0).
inline constexpr int8_t kAdpcmIndexAdjust[8] = {-1, -1, -1, -1, 2, 4, 6, 8};

// Decoded values are 12-bit signed; the predictor is clamped to this range.
inline constexpr int32_t kAdpcmPredictorMin = -2048;
inline constexpr int32_t kAdpcmPredictorMax = 2047;
inline constexpr int32_t kAdpcmStepIndexMin = 0;
inline constexpr int32_t kAdpcmStepIndexMax = kAdpcmStepCount - 1;
// Shift that brings a decoded 12-bit value to the 16-bit PCM scale.
inline constexpr int kAdpcmShiftTo16Bit = 4;

// Open choices, pinned by the tests. Every sample starts from silence at the smallest
// step, and of the two nibbles in a byte the low one plays first.
inline constexpr int32_t kAdpcmStartPredictor = 0;
inline constexpr int32_t kAdpcmStartStepIndex = 0;
inline constexpr bool kAdpcmLowNibbleFirst = true;

// ---- Codec state ------------------------------------------------------------------

// What the decoder (and the encoder, which tracks the decoder) carries between nibbles.
struct AdpcmState {
  int32_t predictor;  // last decoded value, kAdpcmPredictorMin..kAdpcmPredictorMax
  int32_t stepIndex;  // kAdpcmStepIndexMin..kAdpcmStepIndexMax
};

// The state at the start of every sample.
AdpcmState AdpcmStartState();

// ---- Decoding ---------------------------------------------------------------------

// Decodes one nibble (its low 4 bits are used), advances `state`, returns the new value.
int32_t AdpcmDecodeNibble(AdpcmState& state, uint32_t nibble);

// Decodes all 2 * byteCount nibbles of `bytes` (low nibble first) into `out`, which
// must hold 2 * byteCount values; continues from and advances `state`.
void AdpcmDecode(const uint8_t* bytes, size_t byteCount, AdpcmState& state, int16_t* out);

// A sample being played: a channel keeps one and pulls values as the mixer needs them.
// Fill it with AdpcmStreamStart; the bytes must stay valid while it plays.
struct AdpcmStream {
  const uint8_t* bytes;
  size_t nibbleCount;  // 2 * bytes
  size_t nextNibble;   // how many have been decoded
  AdpcmState state;
};

// A stream at the start of `byteCount` bytes of ADPCM data (null/0 gives an ended stream).
AdpcmStream AdpcmStreamStart(const uint8_t* bytes, size_t byteCount);

// Decodes up to `maxValues` next values into `out`; returns how many it wrote
// (fewer only at the end of the data, 0 once ended).
size_t AdpcmStreamDecode(AdpcmStream& stream, int16_t* out, size_t maxValues);

// True once every nibble has been decoded.
bool AdpcmStreamEnded(const AdpcmStream& stream);

// ---- Encoding ---------------------------------------------------------------------

// Bytes needed for `valueCount` values (two per byte; an odd count is padded).
size_t AdpcmEncodedSize(size_t valueCount);

// Encodes 12-bit values (outside kAdpcmPredictorMin..Max they are clamped) into
// AdpcmEncodedSize(valueCount) bytes at `out`, continuing from and advancing `state`
// exactly as the decoder will. Each nibble is the one whose decoded value lies nearest
// the input; an odd count ends with a nibble that aims at the last value again.
void AdpcmEncode(const int16_t* values, size_t valueCount, AdpcmState& state, uint8_t* out);
