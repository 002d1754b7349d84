// The two buffers the driver takes, as the song loader builds them from a song
// file and its sample bank: their sizes, their headers and the errors of a load.
// No Windows API: the plug-in's loader and the native renderer build the same
// buffers by these rules.
#pragma once

#include <cstddef>
#include <cstdint>

#include "song/mdx_header.h"

// The load errors; each selects its message (song_load.h). The load's steps
// return one, ERR_NONE when they succeed.
enum ePlay_err {
  ERR_NONE = -1,        // no error: the song plays
  ERR_READ_MDX = 0,     // "Failed to read MDX file (path)."
  ERR_READ_PDX = 1,     // "Failed to read PDX file (path)."
  ERR_NOT_MDX = 2,      // "Not a MDX file (path)."
  ERR_MEM_MDX = 4,      // "Not enough memory to read MDX file (path)."
  ERR_MEM_PDX = 5,      // "Not enough memory to read PDX file (path)."
  ERR_DRIVER_INIT = 6,  // "Failed to initialize mxdrv.dll."
};

// ---- Sizes -------------------------------------------------------------------

inline constexpr uint32_t kMdxMinimumBuffer = 65536;
inline constexpr uint32_t kPdxMinimumBuffer = 1048576;
inline constexpr size_t kPdxHeaderBytes = 10;
// What a buffer sized from its file adds to the file's size: room for the larger
// of the two buffer headers (the PDX buffer's 10 bytes) in front, and the zero
// fill the header scans read into behind the data (8182 bytes), so 8192.
inline constexpr uint32_t kFillBytes = kPdxHeaderBytes + kMdxMinimumFill;
static_assert(kFillBytes == 8192);
// Far beyond any real song or bank; a larger file or LZX size field is refused
// rather than trusted with memory.
inline constexpr uint64_t kLargestFile = 64u << 20;
// The driver reads this much more than the unpacked size of an LZX body or bank.
inline constexpr uint32_t kLzxSlack = 256;
// The body offset is a 16-bit field of the song buffer's header.
inline constexpr size_t kLargestBodyOffset = 0xFFFF;

// The buffer size for a file: size + 8192 when that exceeds the minimum.
uint32_t BufferSizeFor(uint32_t fileSize, uint32_t minimum);

// The bytes one read of a file into a buffer of `bufferSize` asks for at `offset`:
// no more than leaves the zero fill that the scans read into.
uint32_t ReadRequestFor(uint32_t bufferSize, size_t offset);

// The buffer size that holds an LZX block at `offset` unpacked to `unpackedSize`
// bytes, with the driver's slack and the zero fill.
uint64_t UnpackedBufferSize(size_t offset, uint32_t unpackedSize);

// Decodes the LZX `block` into `buffer` at `offset`, after clearing the
// `blockBytes` at `offset` where the packed bytes were read, so the bytes beyond
// the unpacked data read as zero fill again. The rest of the buffer must be zero
// already, as SongLoadIo::Allocate gives it: clearing only what was written keeps
// a large buffer's untouched pages untouched. The buffer holds
// UnpackedBufferSize(offset, unpackedSize) bytes at least, and `block` lies
// outside it. Returns ERR_NONE, or `dataError` for a corrupt block.
ePlay_err DecodeBlockInto(const uint8_t* block, size_t blockBytes, uint8_t* buffer, size_t bufferSize, size_t offset,
                          uint32_t unpackedSize, ePlay_err dataError);

// The bank's data length as the driver takes it, with the 10-byte header: the
// bytes read, or for a packed bank (`unpackedSize` not 0) its unpacked size and the
// driver's slack.
uint32_t PdxDataLength(uint32_t bytesRead, uint32_t unpackedSize);

// ---- Headers -------------------------------------------------------------------

void WriteBe16(uint8_t* at, uint32_t value);

// The song buffer's 8-byte header: whether a bank comes with the song, where the
// body starts and where the file's bytes start.
void WriteSongHeader(uint8_t* header, size_t bodyOffset, bool havePdx);

// The bank buffer's 10-byte header.
void WritePdxHeader(uint8_t* header);

// The body behind the PDX name after a successful scan; not ok when the name runs
// to the end of the data or the body starts beyond what the header can say.
MdxBodyStart LocateSongBody(const uint8_t* buffer, const MdxHeaderScan& scan);
