#include "song/song_loader.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "driver/driver_api.h"
#include "error_caption.h"
#include "settings/settings.h"
#include "song/lzx.h"
#include "song/mdx_header.h"
#include "song/pdx_search.h"
#include "song/song_buffer.h"
#include "song/song_file.h"
#include "song/title_bytes.h"
#include "song/title_convert.h"

LoadedSong Song{};

namespace {

// Cuts `path` in place after its last backslash.
void StripFileName(wchar_t* path) {
  wchar_t* lastBackslash = wcsrchr(path, L'\\');
  if (lastBackslash != nullptr) lastBackslash[1] = L'\0';
}

// Finds the PDX bank `name` (8-bit, NUL-terminated) beside the song, then in the
// PDX directory, each with and without ".pdx". Returns true with the found path in
// `found`; false when none opens.
bool FindPdxFile(const wchar_t* mdxDirectory, const wchar_t* pdxDirectory, const uint8_t* name,
                 wchar_t (&found)[kPdxPathUnits]) {
  wchar_t widenedName[kLongestPdxName + 1];
  const size_t nameLength = PdxNameLength(name);
  for (size_t i = 0; i < nameLength; ++i) widenedName[i] = name[i];
  widenedName[nameLength] = L'\0';

  for (const PdxCandidate& candidate : kPdxCandidates) {
    const wchar_t* const directory = candidate.besideSong ? mdxDirectory : pdxDirectory;
    // A candidate that does not fit the path buffer is skipped, never cut.
    const size_t length = wcslen(directory) + nameLength + (candidate.withExtension ? sizeof kPdxExtension - 1 : 0);
    if (length > kPdxPathUnits - 1) continue;
    wsprintfW(found, L"%s%s%hs", directory, widenedName, candidate.withExtension ? kPdxExtension : "");
    if (FileHandle file = OpenForReading(found)) return true;
  }
  return false;
}

// A driver-ready buffer: its header, the file's bytes behind it, then zero fill.
// Owned by one load and released before LoadSong returns.
struct SongBuffer {
  GlobalBlock buffer;
  uint32_t bufferSize = 0;
  uint32_t bytesRead = 0;
};

// Opens, sizes and reads a whole file into a new song buffer at `offset`. Returns
// `readError` or `memoryError` when that fails.
ePlay_err ReadIntoGlobalBlock(const wchar_t* path, size_t offset, uint32_t minimum, ePlay_err readError,
                              ePlay_err memoryError, SongBuffer& loaded) {
  FileHandle file = OpenForReading(path);
  if (!file) return readError;
  const DWORD fileSize = SetFilePointer(file.get(), 0, nullptr, FILE_END);
  if (fileSize == INVALID_SET_FILE_POINTER) return readError;
  if (fileSize > kLargestFile) return memoryError;

  loaded.bufferSize = BufferSizeFor(fileSize, minimum);
  loaded.buffer = AllocateZeroed(loaded.bufferSize);
  if (!loaded.buffer) return memoryError;

  // One request for the whole file. It asks for no more than leaves the zero fill
  // that the scans read into, even should the file have grown since it was sized.
  SetFilePointer(file.get(), 0, nullptr, FILE_BEGIN);
  DWORD read = 0;
  const DWORD request = ReadRequestFor(loaded.bufferSize, offset);
  if (!ReadFile(file.get(), loaded.buffer.get() + offset, request, &read, nullptr)) return readError;
  loaded.bytesRead = read;
  return ERR_NONE;
}

// Replaces the LZX block of `blockBytes` at `offset` by its `unpackedSize` bytes,
// growing the buffer when that (with the driver's slack and the zero fill) does
// not fit. Returns `dataError` for a corrupt or oversized block and `memoryError`
// when memory runs out.
ePlay_err UnpackInPlace(SongBuffer& file, size_t offset, size_t blockBytes, uint32_t unpackedSize, ePlay_err dataError,
                        ePlay_err memoryError) {
  if (unpackedSize > kLargestFile) return dataError;
  const uint64_t needed = UnpackedBufferSize(offset, unpackedSize);
  std::unique_ptr<uint8_t[]> block(new (std::nothrow) uint8_t[blockBytes > 0 ? blockBytes : 1]);
  if (!block) return memoryError;
  std::memcpy(block.get(), file.buffer.get() + offset, blockBytes);

  if (needed > file.bufferSize) {
    GlobalBlock larger = AllocateZeroed(static_cast<size_t>(needed));
    if (!larger) return memoryError;
    std::memcpy(larger.get(), file.buffer.get(), offset);
    file.buffer = std::move(larger);
    file.bufferSize = static_cast<uint32_t>(needed);
  }
  return DecodeBlockInto(block.get(), blockBytes, file.buffer.get(), file.bufferSize, offset, unpackedSize, dataError);
}

const wchar_t* MessageFormat(ePlay_err error) {
  switch (error) {
    case ERR_NONE: return L"";
    case ERR_READ_MDX: return L"Failed to read MDX file (%s).";
    case ERR_READ_PDX: return L"Failed to read PDX file (%s).";
    case ERR_NOT_MDX: return L"Not a MDX file (%s).";
    case ERR_MEM_MDX: return L"Not enough memory to read MDX file (%s).";
    case ERR_MEM_PDX: return L"Not enough memory to read PDX file (%s).";
    case ERR_DRIVER_INIT: return L"Failed to initialize mxdrv.dll.";
  }
  return L"";
}

bool IsPdxError(ePlay_err error) { return error == ERR_READ_PDX || error == ERR_MEM_PDX; }

// A PDX file read (and unpacked) into a block the driver takes as it is.
struct LoadedPdxBank {
  SongBuffer file;
  uint32_t dataLength = 0;  // with the 10-byte header
};

ePlay_err LoadPdxBank(const wchar_t* path, LoadedPdxBank& bank) {
  if (const ePlay_err error =
          ReadIntoGlobalBlock(path, kPdxHeaderBytes, kPdxMinimumBuffer, ERR_READ_PDX, ERR_MEM_PDX, bank.file);
      error != ERR_NONE) {
    return error;
  }
  const uint32_t unpacked = LzxUncompressedSize(bank.file.buffer.get() + kPdxHeaderBytes);
  if (unpacked != 0) {
    if (const ePlay_err error =
            UnpackInPlace(bank.file, kPdxHeaderBytes, bank.file.bytesRead, unpacked, ERR_READ_PDX, ERR_MEM_PDX);
        error != ERR_NONE) {
      return error;
    }
  }
  WritePdxHeader(bank.file.buffer.get());
  bank.dataLength = PdxDataLength(bank.file.bytesRead, unpacked);
  return ERR_NONE;
}

// The title bytes from buffer offset 8 up to their NUL, at most 255, cleaned and
// converted into Song.CurrentTitle.
void StoreTitle(const uint8_t* buffer) {
  char title[256] = {};
  CopyCleanTitle(buffer + kMdxDataOffset, title);
  ConvertTitle(title, Song.CurrentTitle, 256);
}

// ---- The steps of a load ------------------------------------------------------

// The absolute path and the song's folder. A path that does not fit is an error,
// named by the text the player gave (cut to fit the message).
ePlay_err ResolveSongPath(const wchar_t* path, wchar_t (&fullPath)[260], wchar_t (&mdxDirectory)[262]) {
  const DWORD fullLength = GetFullPathNameW(path, 260, fullPath, nullptr);
  if (fullLength == 0 || fullLength >= 260) {
    lstrcpynW(fullPath, path, 260);
    return ERR_READ_MDX;
  }
  lstrcpynW(mdxDirectory, fullPath, 262);
  StripFileName(mdxDirectory);
  return ERR_NONE;
}

// The whole song file, behind the 8-byte header.
ePlay_err ReadSongFile(const wchar_t* fullPath, SongBuffer& mdx) {
  return ReadIntoGlobalBlock(fullPath, kMdxDataOffset, kMdxMinimumBuffer, ERR_READ_MDX, ERR_MEM_MDX, mdx);
}

// The PDX bank, if the song names one and it can be found; a bank found nowhere is
// no error and leaves `pdx` empty. `pdxPath` names the bank for its messages.
ePlay_err LoadNamedPdxBank(const wchar_t* mdxDirectory, const uint8_t* pdxName, wchar_t (&pdxPath)[kPdxPathUnits],
                           LoadedPdxBank& pdx) {
  if (pdxName[0] == 0 || !FindPdxFile(mdxDirectory, Settings.PdxDirectory, pdxName, pdxPath)) return ERR_NONE;
  return LoadPdxBank(pdxPath, pdx);
}

// The body follows the PDX name's NUL; its offset must fit the 16-bit field.
ePlay_err LocateBody(const SongBuffer& mdx, const MdxHeaderScan& scan, MdxBodyStart& body) {
  body = LocateSongBody(mdx.buffer.get(), scan);
  return body.ok ? ERR_NONE : ERR_NOT_MDX;
}

// An LZX body is unpacked in place; the driver is then given the unpacked size
// and its slack as the data's length.
ePlay_err UnpackSongBody(SongBuffer& mdx, const MdxBodyStart& body, uint32_t& dataLength) {
  const uint32_t unpacked = LzxUncompressedSize(mdx.buffer.get() + body.bodyOffset);
  if (unpacked == 0) return ERR_NONE;
  if (const ePlay_err error = UnpackInPlace(mdx, body.bodyOffset, body.bodyBytes, unpacked, ERR_READ_MDX, ERR_MEM_MDX);
      error != ERR_NONE) {
    return error;
  }
  dataLength = unpacked + kLzxSlack;
  return ERR_NONE;
}

// Starts the driver with the settings of this moment: rate, buffers, ROMEO, then
// the total volume and the PCM8 mode.
ePlay_err StartDriver(uint32_t mdxBufferSize, uint32_t pdxBufferSize) {
  if (!DriverLoaded()) return ERR_DRIVER_INIT;
  if (Driver.Start(Settings.SampleRate, 0, Settings.PCMBuf, Settings.Late, static_cast<int>(mdxBufferSize),
                   static_cast<int>(pdxBufferSize), Settings.ROMEO) != 0) {
    return ERR_DRIVER_INIT;
  }
  Driver.TotalVolume(static_cast<int>(Settings.TotalVolume * 256.0 / 100.0));
  Song.DriverStarted = 1;
  if (volatile unsigned char* pcm8 = Driver.GetWork(kWorkSelectPcm8Flag)) *pcm8 = Settings.PCM8 != 0 ? 1 : 0;
  return ERR_NONE;
}

// Title, length, and the song itself in the driver; the channel mask stays in force.
void StartSong(SongBuffer& mdx, uint32_t mdxDataLength, LoadedPdxBank& pdx, bool havePdx) {
  StoreTitle(mdx.buffer.get());
  void* pdxBuffer = havePdx ? pdx.file.buffer.get() : nullptr;
  const uint32_t pdxLength = havePdx ? pdx.dataLength : 0;
  Song.SongLengthMs = static_cast<int32_t>(
      Driver.MeasurePlayTime(mdx.buffer.get(), mdxDataLength + 8, pdxBuffer, pdxLength, Settings.Loop, 1));
  Driver.Play(mdx.buffer.get(), mdxDataLength + 8, pdxBuffer, pdxLength);
  ApplyChannelMask(Settings.ChannelMask);
}

// Every step of a load, in order; the first failure ends it. The buffers and files
// are released on return. `fullPath` and `pdxPath` name the files for a message.
ePlay_err LoadSongSteps(const wchar_t* path, wchar_t (&fullPath)[260], wchar_t (&pdxPath)[kPdxPathUnits]) {
  wchar_t mdxDirectory[262];
  if (const ePlay_err error = ResolveSongPath(path, fullPath, mdxDirectory); error != ERR_NONE) return error;

  SongBuffer mdx;
  if (const ePlay_err error = ReadSongFile(fullPath, mdx); error != ERR_NONE) return error;
  uint32_t mdxDataLength = mdx.bytesRead;

  const MdxHeaderScan scan = ScanMdxHeader(mdx.buffer.get(), mdxDataLength);
  if (!scan.ok) return ERR_NOT_MDX;

  LoadedPdxBank pdx;
  const uint8_t* pdxName = mdx.buffer.get() + scan.pdxNameOffset;
  if (const ePlay_err error = LoadNamedPdxBank(mdxDirectory, pdxName, pdxPath, pdx); error != ERR_NONE) return error;
  const bool havePdx = pdx.file.buffer != nullptr;

  MdxBodyStart body{};
  if (const ePlay_err error = LocateBody(mdx, scan, body); error != ERR_NONE) return error;
  if (const ePlay_err error = UnpackSongBody(mdx, body, mdxDataLength); error != ERR_NONE) return error;

  const uint32_t pdxBufferSize = havePdx ? pdx.file.bufferSize : 0;
  if (const ePlay_err error = StartDriver(mdx.bufferSize, pdxBufferSize); error != ERR_NONE) return error;

  WriteSongHeader(mdx.buffer.get(), body.bodyOffset, havePdx);
  StartSong(mdx, mdxDataLength, pdx, havePdx);
  return ERR_NONE;
}

}  // namespace

int LoadSong(HWND owner, const wchar_t* path) {
  wchar_t fullPath[260] = {};
  wchar_t pdxPath[kPdxPathUnits] = {};
  const ePlay_err error = LoadSongSteps(path, fullPath, pdxPath);
  if (error == ERR_NONE) return 0;
  // The one place where a failed load becomes its message.
  wchar_t message[1024];
  wsprintfW(message, MessageFormat(error), IsPdxError(error) ? pdxPath : fullPath);
  if (Settings.IgnoreError == 0) MessageBoxW(owner, message, kErrorCaption, MB_OK | MB_ICONERROR);
  return -1;
}
