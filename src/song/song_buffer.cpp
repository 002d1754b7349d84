/*
 * Turns file and LZX sizes into buffer sizes and read requests, unpacks LZX blocks into the
 * loader's buffers and writes the big-endian headers the driver reads.
 */
#include "song/song_buffer.h"

#include <algorithm>
#include <cstring>

#include "song/lzx.h"

uint32_t BufferSizeFor(uint32_t fileSize, uint32_t minimum) {
  const uint32_t withFill = fileSize + kFillBytes;
  return withFill > minimum ? withFill : minimum;
}

// Example: a 1000-byte song gets the 65536-byte minimum, so the request at offset 8 is 65536 - 8 -
// 8182 = 57346 bytes.
uint32_t ReadRequestFor(uint32_t bufferSize, size_t offset) {
  return static_cast<uint32_t>(bufferSize - offset - kMdxMinimumFill);
}

// Example: a block at offset 40 unpacking to 1000 bytes needs max(40, 264) + 1000 + 256 + 8192 =
// 9712 bytes.
uint64_t UnpackedBufferSize(size_t offset, uint32_t unpackedSize) {
  return std::max<uint64_t>(offset, kMdxDataOffset + kLzxSlack) + unpackedSize + kLzxSlack + kFillBytes;
}

ePlay_err DecodeBlockInto(const uint8_t* block, size_t blockBytes, uint8_t* buffer, size_t bufferSize, size_t offset,
                          uint32_t unpackedSize, ePlay_err dataError) {
  // The clear stops at the buffer's end, and the decoder may write only unpackedSize bytes, so any
  // other status is a corrupt block.
  std::memset(buffer + offset, 0, std::min(blockBytes, bufferSize - offset));
  const LzxResult result = LzxDecode(block, blockBytes, buffer + offset, unpackedSize);
  return result.status == LzxStatus::kOk ? ERR_NONE : dataError;
}

uint32_t PdxDataLength(uint32_t bytesRead, uint32_t unpackedSize) {
  // Example: a packed bank of 5000 unpacked bytes gives 5266; a plain bank of 3000 bytes read
  // gives 3010.
  return (unpackedSize != 0 ? unpackedSize + kLzxSlack : bytesRead) + static_cast<uint32_t>(kPdxHeaderBytes);
}

void WriteBe16(uint8_t* at, uint32_t value) {
  at[0] = static_cast<uint8_t>(value >> 8);
  at[1] = static_cast<uint8_t>(value);
}

void WriteSongHeader(uint8_t* header, size_t bodyOffset, bool havePdx) {
  header[0] = header[1] = 0;
  // Bytes 2 and 3 are 0xFF when no bank buffer exists.
  header[2] = header[3] = havePdx ? 0x00 : 0xFF;
  WriteBe16(header + 4, static_cast<uint32_t>(bodyOffset));
  WriteBe16(header + 6, kMdxDataOffset);
}

void WritePdxHeader(uint8_t* header) {
  std::memset(header, 0, kPdxHeaderBytes);
  WriteBe16(header + 4, kPdxHeaderBytes);
}

MdxBodyStart LocateSongBody(const uint8_t* buffer, const MdxHeaderScan& scan) {
  const MdxBodyStart body = SkipPdxName(buffer, scan);
  // An offset above 0xFFFF would not fit WriteSongHeader's 16-bit field.
  if (!body.ok || body.bodyOffset > kLargestBodyOffset) return MdxBodyStart{false, 0, 0};
  return body;
}
