// The text header at the start of an MDX file, as the song loader scans it: the
// title up to its CR or LF, the rest of the line end up to 0x1A, the PDX name up
// to its NUL, then the body (the song data for the driver).
//
// The scan works on the MDX song buffer: an 8-byte header, the file's bytes from
// offset 8, then zero fill of at least 8182 bytes, which the scan may read into.
#pragma once

#include <cstddef>
#include <cstdint>

// Offset of the file's first byte in the song buffer.
inline constexpr size_t kMdxDataOffset = 8;
// Zero fill behind the data that the scans and the LZX test may read into.
inline constexpr size_t kMdxMinimumFill = 8182;

struct MdxHeaderScan {
  bool ok;               // false: the data ran out (not an MDX file)
  size_t pdxNameOffset;  // buffer offset of the PDX name (an empty name is a NUL)
  int64_t remaining;     // bytes of data not yet consumed at the name
};

// Scans title and line end of the `dataLength` bytes at buffer offset 8. Replaces
// the title's terminator by NUL, and the byte after it too when that byte lies at
// an odd offset, so the title fills an even number of bytes.
// `buffer` must hold dataLength + 8 + kMdxMinimumFill bytes.
MdxHeaderScan ScanMdxHeader(uint8_t* buffer, size_t dataLength);

struct MdxBodyStart {
  bool ok;            // false: a non-empty name ran to the end of the data
  size_t bodyOffset;  // buffer offset of the body's first byte
  size_t bodyBytes;   // bytes from there to the end of the data
};

// Skips the PDX name and its NUL after a successful scan.
MdxBodyStart SkipPdxName(const uint8_t* buffer, const MdxHeaderScan& scan);
