// Hostile LZX blocks: the decoder must stay inside the block and the output,
// write nothing behind what it reports, and agree with a plain byte-at-a-time
// decoder on status, length and bytes.
//
// Input: byte 0 picks the output capacity (bits 1-7) and whether the rest is a
// whole block (bit 0 clear) or a token stream to put behind a valid header and
// marker (bit 0 set), which lets the fuzzer reach deep into streams quickly.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "song/lzx.h"

namespace {

// The decoding steps in their simplest form, one byte per copy step, with the
// same failure rules (a token that cannot be completed writes nothing).
LzxResult ReferenceDecode(const uint8_t* block, size_t size, uint8_t* dest, size_t capacity) {
  size_t at = 38;
  while (at + 4 <= size && std::memcmp(block + at, kLzxStreamMarker, 4) != 0) at += 2;
  if (at + 4 > size) return {LzxStatus::kNoStreamMarker, 0};
  at += 4;
  size_t written = 0;
  unsigned flags = 0;
  int left = 0;
  bool truncated = false;
  auto byte = [&]() -> unsigned {
    if (at >= size) {
      truncated = true;
      return 0;
    }
    return block[at++];
  };
  auto bit = [&]() -> unsigned {
    if (left == 0) {
      flags = byte();
      left = 8;
    }
    return (flags >> --left) & 1;
  };
  for (;;) {
    size_t distance, count;
    if (bit()) {
      const unsigned v = byte();
      if (truncated) return {LzxStatus::kTruncatedStream, written};
      if (written == capacity) return {LzxStatus::kOutputOverflow, written};
      dest[written++] = static_cast<uint8_t>(v);
      continue;
    }
    if (truncated) return {LzxStatus::kTruncatedStream, written};
    if (!bit()) {
      const unsigned n = bit() << 1;
      const unsigned n2 = n | bit();
      distance = 256 - byte();
      count = n2 + 2;
    } else {
      const unsigned h = byte();
      const unsigned l = byte();
      distance = 8192 - (((h << 8) | l) >> 3);
      if (l & 7) {
        count = (l & 7) + 2;
      } else {
        const unsigned k = byte();
        if (truncated) return {LzxStatus::kTruncatedStream, written};
        if (k == 0) return {LzxStatus::kOk, written};
        count = k + 1;
      }
    }
    if (truncated) return {LzxStatus::kTruncatedStream, written};
    if (distance > written) return {LzxStatus::kDistanceBeforeStart, written};
    if (count > capacity - written) return {LzxStatus::kOutputOverflow, written};
    for (size_t i = 0; i < count; ++i, ++written) dest[written] = dest[written - distance];
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t capacity = static_cast<size_t>(data[0] >> 1) * 257;
  const bool streamOnly = data[0] & 1;
  ++data, --size;

  // Exactly sized allocations, so that AddressSanitizer sees any stray access.
  const size_t header = streamOnly ? 42 : 0;
  const size_t blockSize = header + size;
  std::unique_ptr<uint8_t[]> block(new uint8_t[blockSize ? blockSize : 1]);
  if (streamOnly) {
    std::memset(block.get(), 0, 38);
    std::memcpy(block.get() + 4, kLzxIdentification, 4);
    std::memcpy(block.get() + 38, kLzxStreamMarker, 4);
  }
  if (size) std::memcpy(block.get() + header, data, size);

  std::unique_ptr<uint8_t[]> out(new uint8_t[capacity ? capacity : 1]);
  std::memset(out.get(), 0xA5, capacity);
  const LzxResult result = LzxDecode(block.get(), blockSize, out.get(), capacity);
  if (result.written > capacity) std::abort();
  for (size_t i = result.written; i < capacity; ++i) {
    if (out[i] != 0xA5) std::abort();  // written behind the reported end
  }

  std::unique_ptr<uint8_t[]> expected(new uint8_t[capacity ? capacity : 1]);
  const LzxResult reference = ReferenceDecode(block.get(), blockSize, expected.get(), capacity);
  if (reference.status != result.status || reference.written != result.written) std::abort();
  if (result.written && std::memcmp(out.get(), expected.get(), result.written) != 0) std::abort();
  return 0;
}
