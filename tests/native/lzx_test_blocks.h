// Builders of hand-made LZX blocks for the decoder tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

// A block of exactly `stream.size()` + 42 bytes, in its own allocation so that
// AddressSanitizer catches any read past its end: header with "LZX " and
// `sizeField`, the stream marker at `markerOffset` (38 unless given), then
// `stream`. Bytes before the marker are filled with `fill`.
struct TestBlock {
  std::unique_ptr<uint8_t[]> bytes;
  size_t size = 0;
};

inline TestBlock MakeBlockWithPrefix(const std::vector<uint8_t>& prefix, const std::vector<uint8_t>& stream) {
  TestBlock block;
  block.size = prefix.size() + stream.size();
  block.bytes.reset(new uint8_t[block.size ? block.size : 1]);
  if (!prefix.empty()) std::memcpy(block.bytes.get(), prefix.data(), prefix.size());
  if (!stream.empty()) std::memcpy(block.bytes.get() + prefix.size(), stream.data(), stream.size());
  return block;
}

inline std::vector<uint8_t> HeaderWithMarkerAt(size_t markerOffset, uint32_t sizeField = 0, uint8_t fill = 0) {
  std::vector<uint8_t> header(markerOffset + 4, fill);
  std::memcpy(header.data() + 4, "LZX ", 4);
  for (int i = 0; i < 4; ++i) header[18 + i] = static_cast<uint8_t>(sizeField >> (24 - 8 * i));
  const uint8_t marker[4] = {0x7F, 0xFF, 0xFF, 0x4C};
  std::memcpy(header.data() + markerOffset, marker, 4);
  return header;
}

inline TestBlock MakeBlock(const std::vector<uint8_t>& stream, size_t markerOffset = 38) {
  return MakeBlockWithPrefix(HeaderWithMarkerAt(markerOffset), stream);
}

// Writes tokens bit by bit, placing each flag byte where the ninth bit is
// needed. Independent of the packer, so the decoder tests do not trust it.
class StreamWriter {
 public:
  void Literal(uint8_t v) {
    Bit(1);
    bytes_.push_back(v);
  }
  void Short(unsigned n, uint8_t b) {  // count n + 2, distance 256 - b
    Bit(0), Bit(0), Bit(n >> 1), Bit(n & 1);
    bytes_.push_back(b);
  }
  void Long(uint8_t h, uint8_t l) {  // l & 7 != 0
    Bit(0), Bit(1);
    bytes_.push_back(h), bytes_.push_back(l);
  }
  void LongWithCount(uint8_t h, uint8_t l, uint8_t k) {  // l & 7 == 0
    Bit(0), Bit(1);
    bytes_.push_back(h), bytes_.push_back(l), bytes_.push_back(k);
  }
  void End() { LongWithCount(0, 0, 0); }
  // A match of `count` bytes from `distance` back, in the cheapest token.
  void Match(size_t distance, size_t count) {
    if (distance <= 256 && count <= 5)
      return Short(static_cast<unsigned>(count - 2), static_cast<uint8_t>(256 - distance));
    const unsigned word = static_cast<unsigned>(8192 - distance) << 3;
    if (count <= 9) return Long(static_cast<uint8_t>(word >> 8), static_cast<uint8_t>(word | (count - 2)));
    LongWithCount(static_cast<uint8_t>(word >> 8), static_cast<uint8_t>(word), static_cast<uint8_t>(count - 1));
  }
  const std::vector<uint8_t>& Written() const { return bytes_; }

 private:
  void Bit(unsigned bit) {
    if (used_ == 8) {
      flagPos_ = bytes_.size();
      bytes_.push_back(0);
      used_ = 0;
    }
    if (bit) bytes_[flagPos_] |= static_cast<uint8_t>(0x80 >> used_);
    ++used_;
  }
  std::vector<uint8_t> bytes_;
  size_t flagPos_ = 0;
  int used_ = 8;
};
