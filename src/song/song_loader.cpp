#include "song/song_loader.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "driver/driver_api.h"
#include "host/module_state.h"
#include "settings/settings.h"
#include "song/lzx.h"
#include "song/mdx_header.h"
#include "song/song_file.h"
#include "song/title_convert.h"
#include "song/title_sanitize.h"

wchar_t CurrentTitle[256] = {};
int32_t SongLengthMs = 0;

namespace {

// ---- Sizes -----------------------------------------------------------------

constexpr uint32_t kMdxMinimumBuffer = 65536;
constexpr uint32_t kPdxMinimumBuffer = 1048576;
constexpr uint32_t kFillBytes = 8192;
constexpr size_t kPdxHeaderBytes = 10;
// Far beyond any real song or bank; a larger file or LZX size field is refused
// rather than trusted with memory.
constexpr uint64_t kLargestFile = 64u << 20;
// The driver reads this much more than the unpacked size of an LZX body or bank.
constexpr uint32_t kLzxSlack = 256;
// The body offset is a 16-bit field of the song buffer's header.
constexpr size_t kLargestBodyOffset = 0xFFFF;

// Module-wide, as the PDX path must outlive the search that found it.
wchar_t WidenedPdxName[261];
wchar_t PdxPath[264];

// The buffer size for a file: size + 8192 when that exceeds the minimum.
uint32_t BufferSizeFor(uint32_t fileSize, uint32_t minimum) {
  const uint32_t withFill = fileSize + kFillBytes;
  return withFill > minimum ? withFill : minimum;
}

struct LoadedFile {
  GlobalBlock buffer;
  uint32_t bufferSize = 0;
  uint32_t bytesRead = 0;
};

// Opens, sizes and reads a whole file into a new song buffer at `offset`. Raises
// `readError` or `memoryError`.
LoadedFile ReadIntoGlobalBlock(const wchar_t* path, size_t offset, uint32_t minimum, ePlay_err readError,
                              ePlay_err memoryError) {
  FileHandle file = OpenForReading(path);
  if (!file) throw readError;
  const DWORD fileSize = SetFilePointer(file.get(), 0, nullptr, FILE_END);
  if (fileSize == INVALID_SET_FILE_POINTER) throw readError;
  if (fileSize > kLargestFile) throw memoryError;

  LoadedFile loaded;
  loaded.bufferSize = BufferSizeFor(fileSize, minimum);
  loaded.buffer = AllocateZeroed(loaded.bufferSize);
  if (!loaded.buffer) throw memoryError;

  // One request for the whole file. It asks for no more than leaves the zero fill
  // that the scans read into, even should the file have grown since it was sized.
  SetFilePointer(file.get(), 0, nullptr, FILE_BEGIN);
  DWORD read = 0;
  const DWORD request = static_cast<DWORD>(loaded.bufferSize - offset - kMdxMinimumFill);
  if (!ReadFile(file.get(), loaded.buffer.get() + offset, request, &read, nullptr)) {
    throw readError;
  }
  loaded.bytesRead = read;
  return loaded;
}

// Replaces the LZX block of `blockBytes` at `offset` by its unpacked data,
// growing the buffer when that (with the driver's slack and the zero fill) does
// not fit. Returns the unpacked size. Raises `dataError` for a corrupt or
// oversized block and `memoryError` when memory runs out.
uint32_t UnpackInPlace(LoadedFile& file, size_t offset, size_t blockBytes, uint32_t unpackedSize,
                       ePlay_err dataError, ePlay_err memoryError) {
  if (unpackedSize > kLargestFile) throw dataError;
  const uint64_t needed = std::max<uint64_t>(offset, kMdxDataOffset + kLzxSlack) + unpackedSize + kLzxSlack + kFillBytes;
  std::unique_ptr<uint8_t[]> block(new (std::nothrow) uint8_t[blockBytes > 0 ? blockBytes : 1]);
  if (!block) throw memoryError;
  std::memcpy(block.get(), file.buffer.get() + offset, blockBytes);

  if (needed > file.bufferSize) {
    GlobalBlock larger = AllocateZeroed(static_cast<size_t>(needed));
    if (!larger) throw memoryError;
    std::memcpy(larger.get(), file.buffer.get(), offset);
    file.buffer = std::move(larger);
    file.bufferSize = static_cast<uint32_t>(needed);
  } else {
    // The block's bytes beyond the unpacked data must read as zero fill again.
    std::memset(file.buffer.get() + offset, 0, file.bufferSize - offset);
  }
  const LzxResult result = LzxDecode(block.get(), blockBytes, file.buffer.get() + offset, unpackedSize);
  if (result.status != LzxStatus::Ok) throw dataError;
  return unpackedSize;
}

void WriteBe16(uint8_t* at, uint32_t value) {
  at[0] = static_cast<uint8_t>(value >> 8);
  at[1] = static_cast<uint8_t>(value);
}

const wchar_t* MessageFormat(ePlay_err error) {
  switch (error) {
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
  LoadedFile file;
  uint32_t dataLength = 0;  // with the 10-byte header
};

LoadedPdxBank LoadPdxBank(const wchar_t* path) {
  LoadedPdxBank bank;
  bank.file = ReadIntoGlobalBlock(path, kPdxHeaderBytes, kPdxMinimumBuffer, ERR_READ_PDX, ERR_MEM_PDX);
  uint32_t length = bank.file.bytesRead;
  const uint32_t unpacked = LzxUncompressedSize(bank.file.buffer.get() + kPdxHeaderBytes);
  if (unpacked != 0) {
    length = UnpackInPlace(bank.file, kPdxHeaderBytes, bank.file.bytesRead, unpacked, ERR_READ_PDX, ERR_MEM_PDX) +
             kLzxSlack;
  }
  uint8_t* header = bank.file.buffer.get();
  std::memset(header, 0, kPdxHeaderBytes);
  WriteBe16(header + 4, kPdxHeaderBytes);
  bank.dataLength = length + kPdxHeaderBytes;
  return bank;
}

// The title bytes from buffer offset 8 up to their NUL, at most 255, cleaned and
// converted into CurrentTitle.
void StoreTitle(const uint8_t* buffer) {
  char title[256] = {};
  for (size_t i = 0; i < 255 && buffer[kMdxDataOffset + i] != 0; ++i) {
    title[i] = static_cast<char>(buffer[kMdxDataOffset + i]);
  }
  SanitizeTitle(title);
  ConvertTitle(title, CurrentTitle, 256);
}

}  // namespace

void StripFileName(wchar_t* path) {
  wchar_t* lastBackslash = wcsrchr(path, L'\\');
  if (lastBackslash != nullptr) lastBackslash[1] = L'\0';
}

const wchar_t* FindPdxFile(const wchar_t* mdxDirectory, const wchar_t* pdxDirectory, const uint8_t* name) {
  size_t nameLength = 0;
  while (nameLength < 260 && name[nameLength] != 0) {
    WidenedPdxName[nameLength] = name[nameLength];
    ++nameLength;
  }
  WidenedPdxName[nameLength] = L'\0';

  const wchar_t* const directories[4] = {mdxDirectory, mdxDirectory, pdxDirectory, pdxDirectory};
  for (int candidate = 0; candidate < 4; ++candidate) {
    const bool withExtension = candidate % 2 == 1;
    // A candidate that does not fit the path buffer is skipped, never cut.
    const size_t length = wcslen(directories[candidate]) + nameLength + (withExtension ? 4 : 0);
    if (length > 263) continue;
    wsprintfW(PdxPath, withExtension ? L"%s%s.pdx" : L"%s%s", directories[candidate], WidenedPdxName);
    if (FileHandle file = OpenForReading(PdxPath)) return PdxPath;
  }
  return nullptr;
}

int LoadSong(HWND owner, const wchar_t* path) {
  wchar_t fullPath[260] = {};
  int result = -1;
  try {
    // 1. The absolute path and the song's folder. A path that does not fit is an
    //    error, named by the text the player gave (cut to fit the message).
    const DWORD fullLength = GetFullPathNameW(path, 260, fullPath, nullptr);
    if (fullLength == 0 || fullLength >= 260) {
      lstrcpynW(fullPath, path, 260);
      throw ERR_READ_MDX;
    }
    wchar_t mdxDirectory[262];
    lstrcpynW(mdxDirectory, fullPath, 262);
    StripFileName(mdxDirectory);

    // 2-4. The whole file, behind the 8-byte header.
    LoadedFile mdx = ReadIntoGlobalBlock(fullPath, kMdxDataOffset, kMdxMinimumBuffer, ERR_READ_MDX, ERR_MEM_MDX);
    uint32_t mdxDataLength = mdx.bytesRead;

    // 5. Title and line end.
    const MdxHeaderScan scan = ScanMdxHeader(mdx.buffer.get(), mdxDataLength);
    if (!scan.ok) throw ERR_NOT_MDX;

    // 6. The PDX bank, if the song names one and it can be found.
    LoadedPdxBank pdx;
    bool havePdx = false;
    const uint8_t* pdxName = mdx.buffer.get() + scan.pdxNameOffset;
    if (pdxName[0] != 0) {
      if (const wchar_t* pdxPath = FindPdxFile(mdxDirectory, Settings.PdxDirectory, pdxName)) {
        pdx = LoadPdxBank(pdxPath);
        havePdx = true;
      }
    }

    // 7. The body follows the name's NUL; its offset must fit the 16-bit field.
    const MdxBodyStart body = SkipPdxName(mdx.buffer.get(), scan);
    if (!body.ok || body.bodyOffset > kLargestBodyOffset) throw ERR_NOT_MDX;

    // 8. An LZX body is unpacked in place.
    const uint32_t unpacked = LzxUncompressedSize(mdx.buffer.get() + body.bodyOffset);
    if (unpacked != 0) {
      mdxDataLength = UnpackInPlace(mdx, body.bodyOffset, body.bodyBytes, unpacked, ERR_READ_MDX, ERR_MEM_MDX) +
                      kLzxSlack;
    }

    // 9-12. Start the driver with the settings of this moment.
    if (!DriverLoaded()) throw ERR_DRIVER_INIT;
    if (Driver.Start(Settings.SampleRate, 0, Settings.PCMBuf, Settings.Late, static_cast<int>(mdx.bufferSize),
                     havePdx ? static_cast<int>(pdx.file.bufferSize) : 0, Settings.ROMEO) != 0) {
      throw ERR_DRIVER_INIT;
    }
    Driver.TotalVolume(static_cast<int>(Settings.TotalVolume * 256.0 / 100.0));
    DriverStarted = 1;
    if (volatile unsigned char* pcm8 = Driver.GetWork(kWorkSelectPcm8Flag)) *pcm8 = Settings.PCM8 != 0 ? 1 : 0;

    // 13. The song buffer's header.
    uint8_t* header = mdx.buffer.get();
    header[0] = header[1] = 0;
    header[2] = header[3] = havePdx ? 0x00 : 0xFF;
    WriteBe16(header + 4, static_cast<uint32_t>(body.bodyOffset));
    WriteBe16(header + 6, kMdxDataOffset);

    // 14-17. Title, length, and the song itself; the channel mask stays in force.
    StoreTitle(mdx.buffer.get());
    void* pdxBuffer = havePdx ? pdx.file.buffer.get() : nullptr;
    const uint32_t pdxLength = havePdx ? pdx.dataLength : 0;
    SongLengthMs = static_cast<int32_t>(
        Driver.MeasurePlayTime(mdx.buffer.get(), mdxDataLength + 8, pdxBuffer, pdxLength, Settings.Loop, 1));
    Driver.Play(mdx.buffer.get(), mdxDataLength + 8, pdxBuffer, pdxLength);
    ApplyChannelMask(Settings.ChannelMask);
    result = 0;
  } catch (ePlay_err error) {
    wchar_t message[1024];
    wsprintfW(message, MessageFormat(error), IsPdxError(error) ? PdxPath : fullPath);
    if (Settings.IgnoreError == 0) MessageBoxW(owner, message, kErrorCaption, MB_OK | MB_ICONERROR);
    result = -1;
  }
  // Buffers and files were released on the way out of the block.
  return result;
}
