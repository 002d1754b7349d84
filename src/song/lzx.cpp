#include "song/lzx.h"

#include <cstring>

uint32_t ReadBe32(const uint8_t* bytes) {
  return (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) | (uint32_t{bytes[2]} << 8) | uint32_t{bytes[3]};
}

uint32_t LzxUncompressedSize(const uint8_t* data) {
  if (std::memcmp(data + 4, kLzxIdentification, 4) != 0) return 0;
  return ReadBe32(data + kLzxSizeOffset);
}

namespace {

// Offset of the stream marker, or blockSize when no even offset of 38 or more
// holds it inside the block.
size_t FindStreamMarker(const uint8_t* block, size_t blockSize) {
  for (size_t offset = kLzxFirstMarkerOffset; blockSize >= 4 && offset <= blockSize - 4; offset += 2) {
    if (std::memcmp(block + offset, kLzxStreamMarker, 4) == 0) return offset;
  }
  return blockSize;
}

// Copies `count` (2 or more) bytes into out[0..count) from `distance` bytes
// before each, with the same result as a forward byte-by-byte copy (so a
// distance below the count repeats the last `distance` bytes), but in blocks.
// Touches nothing outside out[-distance..count).
inline void CopyMatch(uint8_t* out, size_t distance, size_t count) {
  const uint8_t* from = out - distance;
  if (distance >= count) {
    // Source and target do not overlap. Short copies as two overlapping loads
    // and stores that cover exactly out[0..count); both loads happen first.
    if (count >= 8 && count <= 16) {
      uint64_t head, tail;
      std::memcpy(&head, from, 8);
      std::memcpy(&tail, from + count - 8, 8);
      std::memcpy(out, &head, 8);
      std::memcpy(out + count - 8, &tail, 8);
    } else if (count >= 4 && count < 8) {
      uint32_t head, tail;
      std::memcpy(&head, from, 4);
      std::memcpy(&tail, from + count - 4, 4);
      std::memcpy(out, &head, 4);
      std::memcpy(out + count - 4, &tail, 4);
    } else if (count < 4) {
      uint8_t a = from[0], b = from[1], c = from[count - 1];
      out[0] = a;
      out[1] = b;
      out[count - 1] = c;
    } else {
      std::memcpy(out, from, count);
    }
    return;
  }
  if (distance == 1) {
    std::memset(out, from[0], count);
    return;
  }
  // Overlapping: the output repeats with period `distance`, so it also repeats
  // with every multiple of it; doubling the period each step keeps every copy
  // free of overlap.
  size_t period = distance;
  while (count > period) {
    std::memcpy(out, out - period, period);
    out += period;
    count -= period;
    period *= 2;
  }
  std::memcpy(out, out - period, count);
}

}  // namespace

LzxResult LzxDecode(const uint8_t* block, size_t blockSize, uint8_t* dest, size_t destCapacity) {
  const size_t marker = FindStreamMarker(block, blockSize);
  if (marker == blockSize) return {LzxStatus::kNoStreamMarker, 0};

  const uint8_t* in = block + marker + 4;
  const uint8_t* const inEnd = block + blockSize;
  uint8_t* out = dest;
  uint8_t* const outEnd = dest + destCapacity;
  unsigned flags = 0;
  int bitsLeft = 0;

  auto failed = [&](LzxStatus status) { return LzxResult{status, static_cast<size_t>(out - dest)}; };

// Takes the next flag bit into `bit`; the next stream byte becomes the flag
// byte when the current one is used up.
#define LZX_TAKE_BIT(bit)                                          \
  do {                                                             \
    if (bitsLeft == 0) {                                           \
      if (in == inEnd) return failed(LzxStatus::kTruncatedStream); \
      flags = *in++;                                               \
      bitsLeft = 8;                                                \
    }                                                              \
    --bitsLeft;                                                    \
    (bit) = (flags >> bitsLeft) & 1u;                              \
  } while (0)

  for (;;) {
    // Eight literals in a row (flag byte FF read at a token boundary) are
    // common in sample data; move them in one go.
    if (bitsLeft == 0 && inEnd - in >= 9 && in[0] == 0xFF && outEnd - out >= 8) {
      std::memcpy(out, in + 1, 8);
      in += 9;
      out += 8;
      continue;
    }

    unsigned bit;
    LZX_TAKE_BIT(bit);
    if (bit) {
      if (in == inEnd) return failed(LzxStatus::kTruncatedStream);
      if (out == outEnd) return failed(LzxStatus::kOutputOverflow);
      *out++ = *in++;
      continue;
    }

    size_t distance, count;
    LZX_TAKE_BIT(bit);
    if (!bit) {
      unsigned high, low;
      LZX_TAKE_BIT(high);
      LZX_TAKE_BIT(low);
      if (in == inEnd) return failed(LzxStatus::kTruncatedStream);
      distance = kLzxShortMaxDistance - *in++;
      count = ((high << 1) | low) + 2;
    } else {
      if (inEnd - in < 2) return failed(LzxStatus::kTruncatedStream);
      const unsigned word = (unsigned{in[0]} << 8) | in[1];
      in += 2;
      distance = kLzxLongMaxDistance - (word >> 3);
      if (word & 7) {
        count = (word & 7) + 2;
      } else {
        if (in == inEnd) return failed(LzxStatus::kTruncatedStream);
        const unsigned k = *in++;
        if (k == 0) return {LzxStatus::kOk, static_cast<size_t>(out - dest)};
        count = k + 1;
      }
    }
    if (distance > static_cast<size_t>(out - dest)) return failed(LzxStatus::kDistanceBeforeStart);
    if (count > static_cast<size_t>(outEnd - out)) return failed(LzxStatus::kOutputOverflow);
    CopyMatch(out, distance, count);
    out += count;
  }
#undef LZX_TAKE_BIT
}
