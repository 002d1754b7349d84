// LZX blocks: MDX song bodies and PDX banks may be stored in this byte-oriented
// LZ77 format. A block starts with a header ("LZX " at offset 4, the unpacked
// size big-endian at offset 18), then the 4-byte stream marker 7F FF FF 4C at
// the first even offset of 38 or more, then the token stream up to its end token.
#pragma once

#include <cstddef>
#include <cstdint>

// --- Header ---

// The unsigned 32-bit value of bytes[0..3], most significant byte first.
uint32_t ReadBe32(const uint8_t* bytes);

// The unpacked size from an LZX header, or 0 when `data` is not an LZX block
// (bytes 4-7 are not exactly "LZX ") or its size field is 0; either way 0 means
// "plain data". Reads exactly the 22 bytes data[0..21].
uint32_t LzxUncompressedSize(const uint8_t* data);

// --- Decoding ---

enum class LzxStatus {
  kOk,                   // the end token was reached
  kNoStreamMarker,       // no marker at any even offset of 38 or more inside the block
  kTruncatedStream,      // the block ended before the end token
  kDistanceBeforeStart,  // a match reached back before dest[0]
  kOutputOverflow,       // the output would not fit in destCapacity bytes
};

struct LzxResult {
  LzxStatus status;
  size_t written;  // bytes of dest written; on failure, those produced before it
};

// Decodes the whole block (header included, blockSize bytes) into
// dest[0..destCapacity). Reads only block[0..blockSize) and writes only
// dest[0..written), whatever the bytes. The header's size field is not used: the
// end token alone ends the stream. `block` must not overlap `dest`.
// Allocates nothing; any thread.
LzxResult LzxDecode(const uint8_t* block, size_t blockSize, uint8_t* dest, size_t destCapacity);

// --- Format constants, shared with the packer ---

inline constexpr size_t kLzxSizeOffset = 18;
inline constexpr size_t kLzxFirstMarkerOffset = 38;
inline constexpr uint8_t kLzxStreamMarker[4] = {0x7F, 0xFF, 0xFF, 0x4C};
inline constexpr uint8_t kLzxIdentification[4] = {'L', 'Z', 'X', ' '};
// Longest reach back of each match kind, and the match lengths they carry.
inline constexpr size_t kLzxShortMaxDistance = 256;  // counts 2 to 5
inline constexpr size_t kLzxLongMaxDistance = 8192;  // counts 3 to 9, or 2 to 256 with a count byte
inline constexpr size_t kLzxMaxMatch = 256;
