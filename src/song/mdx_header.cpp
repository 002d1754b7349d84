#include "song/mdx_header.h"

namespace {

constexpr uint8_t kCr = 0x0D;
constexpr uint8_t kLf = 0x0A;
constexpr uint8_t kEof = 0x1A;

// The scan position and the count of bytes not yet consumed. Consuming decrements
// the count, then takes the byte at the position and advances.
struct HeaderCursor {
  const uint8_t* buffer;
  size_t position;
  int64_t count;

  uint8_t Consume() {
    --count;
    return buffer[position++];
  }

  // Consumes up to and including `wanted`. The wanted byte may be the data's
  // last; any other byte after which nothing is left ends the scan.
  bool ConsumeThrough(uint8_t wanted) {
    for (;;) {
      if (Consume() == wanted) return true;
      if (count <= 0) return false;
    }
  }
};

}  // namespace

MdxHeaderScan ScanMdxHeader(uint8_t* buffer, size_t dataLength) {
  const MdxHeaderScan failed{false, 0, 0};
  HeaderCursor cursor{buffer, kMdxDataOffset, static_cast<int64_t>(dataLength)};

  // Title, ended by CR or LF within the data.
  uint8_t terminator = 0;
  for (;;) {
    if (cursor.count <= 0) return failed;
    terminator = cursor.Consume();
    if (terminator == kCr || terminator == kLf) break;
  }
  if (cursor.count <= 0) return failed;
  buffer[cursor.position - 1] = 0;

  // Pad byte: keeps the title (with its NULs) an even number of bytes long.
  if (cursor.position % 2 == 1) {
    buffer[cursor.position] = 0;
    cursor.Consume();
    if (cursor.count <= 0) return failed;
  }

  if (terminator == kLf && !cursor.ConsumeThrough(kCr)) return failed;
  if (!cursor.ConsumeThrough(kEof)) return failed;
  return MdxHeaderScan{true, cursor.position, cursor.count};
}

MdxBodyStart SkipPdxName(const uint8_t* buffer, const MdxHeaderScan& scan) {
  HeaderCursor cursor{buffer, scan.pdxNameOffset, scan.remaining};
  if (!cursor.ConsumeThrough(0)) return MdxBodyStart{false, 0, 0};
  // An empty name's NUL may lie in the zero fill, leaving the count at -1.
  return MdxBodyStart{true, cursor.position, cursor.count > 0 ? static_cast<size_t>(cursor.count) : 0};
}
