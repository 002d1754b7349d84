#include "song/song_load.h"

#include <cstring>
#include <memory>
#include <new>

#include "song/lzx.h"
#include "song/mdx_header.h"

LoadBlock& LoadBlock::operator=(LoadBlock&& other) noexcept {
  if (this != &other) {
    if (data != nullptr) io->Release(io->context, data);
    io = other.io;
    data = other.data;
    size = other.size;
    other.data = nullptr;
    other.size = 0;
  }
  return *this;
}

LoadBlock::~LoadBlock() {
  if (data != nullptr) io->Release(io->context, data);
}

uint8_t* LoadBlock::Detach() {
  uint8_t* block = data;
  data = nullptr;
  size = 0;
  return block;
}

namespace {

// An open file, closed when the record goes.
struct OpenFile {
  const SongLoadIo& io;
  void* file;
  ~OpenFile() {
    if (file != nullptr) io.Close(io.context, file);
  }
};

LoadBlock Allocate(const SongLoadIo& io, size_t bytes) {
  LoadBlock block;
  block.io = &io;
  block.data = io.Allocate(io.context, bytes);
  block.size = block.data != nullptr ? static_cast<uint32_t>(bytes) : 0;
  return block;
}

// Opens, sizes and reads a whole file into a new buffer at `offset`. Returns
// `readError` or `memoryError` when that fails.
ePlay_err ReadWhole(const SongLoadIo& io, LoadFile which, size_t offset, uint32_t minimum, ePlay_err readError,
                    ePlay_err memoryError, LoadBlock& loaded, uint32_t& bytesRead) {
  const OpenFile file{io, io.Open(io.context, which)};
  if (file.file == nullptr) return readError;
  uint64_t fileSize = 0;
  if (!io.Size(io.context, file.file, fileSize)) return readError;
  if (fileSize > kLargestFile) return memoryError;

  const uint32_t bufferSize = BufferSizeFor(static_cast<uint32_t>(fileSize), minimum);
  loaded = Allocate(io, bufferSize);
  if (loaded.data == nullptr) return memoryError;
  // One request for the whole file. It asks for no more than leaves the zero fill
  // that the scans read into, even should the file have grown since it was sized.
  uint32_t read = 0;
  if (!io.Read(io.context, file.file, loaded.data + offset, ReadRequestFor(bufferSize, offset), read)) {
    return readError;
  }
  bytesRead = read;
  return ERR_NONE;
}

// Replaces the LZX block of `blockBytes` at `offset` by its `unpackedSize` bytes,
// growing the buffer when that (with the driver's slack and the zero fill) does
// not fit. Returns `dataError` for a corrupt or oversized block and `memoryError`
// when memory runs out.
ePlay_err UnpackInPlace(const SongLoadIo& io, LoadBlock& buffer, size_t offset, size_t blockBytes,
                        uint32_t unpackedSize, ePlay_err dataError, ePlay_err memoryError) {
  if (unpackedSize > kLargestFile) return dataError;
  const uint64_t needed = UnpackedBufferSize(offset, unpackedSize);
  std::unique_ptr<uint8_t[]> block(new (std::nothrow) uint8_t[blockBytes > 0 ? blockBytes : 1]);
  if (!block) return memoryError;
  std::memcpy(block.get(), buffer.data + offset, blockBytes);

  if (needed > buffer.size) {
    LoadBlock larger = Allocate(io, static_cast<size_t>(needed));
    if (larger.data == nullptr) return memoryError;
    std::memcpy(larger.data, buffer.data, offset);
    buffer = static_cast<LoadBlock&&>(larger);
  }
  return DecodeBlockInto(block.get(), blockBytes, buffer.data, buffer.size, offset, unpackedSize, dataError);
}

ePlay_err LoadBank(const SongLoadIo& io, SongLoad& load) {
  uint32_t bytesRead = 0;
  if (const ePlay_err error = ReadWhole(io, LoadFile::kBank, kPdxHeaderBytes, kPdxMinimumBuffer, ERR_READ_PDX,
                                        ERR_MEM_PDX, load.pdx, bytesRead);
      error != ERR_NONE) {
    return error;
  }
  const uint32_t unpacked = LzxUncompressedSize(load.pdx.data + kPdxHeaderBytes);
  if (unpacked != 0) {
    if (const ePlay_err error =
            UnpackInPlace(io, load.pdx, kPdxHeaderBytes, bytesRead, unpacked, ERR_READ_PDX, ERR_MEM_PDX);
        error != ERR_NONE) {
      return error;
    }
  }
  WritePdxHeader(load.pdx.data);
  load.pdxDataLength = PdxDataLength(bytesRead, unpacked);
  return ERR_NONE;
}

// The song read and scanned, its bank looked for; `scan` is the header scan.
ePlay_err ReadSongAndFindBank(const SongLoadIo& io, SongLoad& load, MdxHeaderScan& scan) {
  if (const ePlay_err error = ReadWhole(io, LoadFile::kSong, kMdxDataOffset, kMdxMinimumBuffer, ERR_READ_MDX,
                                        ERR_MEM_MDX, load.mdx, load.mdxDataLength);
      error != ERR_NONE) {
    return error;
  }
  scan = ScanMdxHeader(load.mdx.data, load.mdxDataLength);
  if (!scan.ok) return ERR_NOT_MDX;
  const uint8_t* name = load.mdx.data + scan.pdxNameOffset;
  const size_t nameLength = PdxNameLength(name);
  std::memcpy(load.pdxName, name, nameLength);
  load.pdxName[nameLength] = '\0';
  if (nameLength == 0) return ERR_NONE;
  for (const PdxCandidate& candidate : kPdxCandidates) {
    if (io.Exists(io.context, candidate, load.pdxName)) {
      load.bankFound = true;
      load.bankAt = candidate;
      break;
    }
  }
  return ERR_NONE;
}

ePlay_err LoadSteps(const SongLoadIo& io, SongLoad& load) {
  MdxHeaderScan scan{};
  if (const ePlay_err error = ReadSongAndFindBank(io, load, scan); error != ERR_NONE) return error;
  if (load.bankFound) {
    if (const ePlay_err error = LoadBank(io, load); error != ERR_NONE) return error;
  }
  // The body follows the PDX name's NUL; its offset must fit the 16-bit field.
  const MdxBodyStart body = LocateSongBody(load.mdx.data, scan);
  if (!body.ok) return ERR_NOT_MDX;
  // An LZX body is unpacked in place; the driver is then given the unpacked size
  // and its slack as the data's length.
  const uint32_t unpacked = LzxUncompressedSize(load.mdx.data + body.bodyOffset);
  if (unpacked != 0) {
    if (const ePlay_err error =
            UnpackInPlace(io, load.mdx, body.bodyOffset, body.bodyBytes, unpacked, ERR_READ_MDX, ERR_MEM_MDX);
        error != ERR_NONE) {
      return error;
    }
    load.mdxDataLength = unpacked + kLzxSlack;
  }
  WriteSongHeader(load.mdx.data, body.bodyOffset, load.pdx.data != nullptr);
  return ERR_NONE;
}

}  // namespace

SongLoad FindSongBank(const SongLoadIo& io) {
  SongLoad load;
  MdxHeaderScan scan{};
  load.error = ReadSongAndFindBank(io, load, scan);
  return load;
}

SongLoad LoadSongBuffers(const SongLoadIo& io) {
  SongLoad load;
  load.error = LoadSteps(io, load);
  return load;
}

const char* LoadErrorFormat(ePlay_err error) {
  switch (error) {
    case ERR_NONE: return "";
    case ERR_READ_MDX: return "Failed to read MDX file (%s).";
    case ERR_READ_PDX: return "Failed to read PDX file (%s).";
    case ERR_NOT_MDX: return "Not a MDX file (%s).";
    case ERR_MEM_MDX: return "Not enough memory to read MDX file (%s).";
    case ERR_MEM_PDX: return "Not enough memory to read PDX file (%s).";
    case ERR_DRIVER_INIT: return "Failed to initialize %s.";
  }
  return "";
}

bool LoadErrorIsAboutBank(ePlay_err error) { return error == ERR_READ_PDX || error == ERR_MEM_PDX; }
