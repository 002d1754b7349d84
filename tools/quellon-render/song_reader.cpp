#include "song_reader.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <system_error>

#include "song/lzx.h"
#include "song/mdx_header.h"
#include "song/pdx_search.h"
#include "song/title_bytes.h"

namespace fs = std::filesystem;

namespace {

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using FilePointer = std::unique_ptr<std::FILE, FileCloser>;

FilePointer OpenForReading(const fs::path& path) {
#if defined(_WIN32)
  return FilePointer(_wfopen(path.c_str(), L"rb"));
#else
  return FilePointer(std::fopen(path.c_str(), "rb"));
#endif
}

// A driver-ready buffer and the bytes read into it.
struct ReadBuffer {
  std::vector<uint8_t> bytes;
  uint32_t bytesRead = 0;
};

// Sizes and reads a whole regular file into a new zero-filled buffer at `offset`,
// as the loader does.
ePlay_err ReadIntoBuffer(const fs::path& path, size_t offset, uint32_t minimum, ePlay_err readError,
                         ePlay_err memoryError, ReadBuffer& loaded) {
  std::error_code failure;
  if (!fs::is_regular_file(path, failure)) return readError;
  FilePointer file = OpenForReading(path);
  if (!file || std::fseek(file.get(), 0, SEEK_END) != 0) return readError;
  const long fileSize = std::ftell(file.get());
  if (fileSize < 0) return readError;
  if (static_cast<uint64_t>(fileSize) > kLargestFile) return memoryError;
  const uint32_t bufferSize = BufferSizeFor(static_cast<uint32_t>(fileSize), minimum);
  try {
    loaded.bytes.assign(bufferSize, 0);
  } catch (const std::bad_alloc&) {
    return memoryError;
  }
  std::rewind(file.get());
  const size_t read = std::fread(loaded.bytes.data() + offset, 1, ReadRequestFor(bufferSize, offset), file.get());
  if (std::ferror(file.get())) return readError;
  loaded.bytesRead = static_cast<uint32_t>(read);
  return ERR_NONE;
}

// Replaces the LZX block of `blockBytes` at `offset` by its `unpackedSize` bytes,
// growing the buffer as the loader does.
ePlay_err UnpackInPlace(std::vector<uint8_t>& buffer, size_t offset, size_t blockBytes, uint32_t unpackedSize,
                        ePlay_err dataError, ePlay_err memoryError) {
  if (unpackedSize > kLargestFile) return dataError;
  const uint64_t needed = UnpackedBufferSize(offset, unpackedSize);
  try {
    const std::vector<uint8_t> block(buffer.begin() + static_cast<ptrdiff_t>(offset),
                                     buffer.begin() + static_cast<ptrdiff_t>(offset + blockBytes));
    if (needed > buffer.size()) buffer.resize(static_cast<size_t>(needed));
    return DecodeBlockInto(block.data(), block.size(), buffer.data(), buffer.size(), offset, unpackedSize, dataError);
  } catch (const std::bad_alloc&) {
    return memoryError;
  }
}

ePlay_err ReadPdxBank(const fs::path& path, SongRead& song) {
  ReadBuffer bank;
  if (const ePlay_err error = ReadIntoBuffer(path, kPdxHeaderBytes, kPdxMinimumBuffer, ERR_READ_PDX, ERR_MEM_PDX, bank);
      error != ERR_NONE) {
    return error;
  }
  const uint32_t unpacked = LzxUncompressedSize(bank.bytes.data() + kPdxHeaderBytes);
  if (unpacked != 0) {
    if (const ePlay_err error =
            UnpackInPlace(bank.bytes, kPdxHeaderBytes, bank.bytesRead, unpacked, ERR_READ_PDX, ERR_MEM_PDX);
        error != ERR_NONE) {
      return error;
    }
  }
  WritePdxHeader(bank.bytes.data());
  song.pdx = std::move(bank.bytes);
  song.pdxDataLength = PdxDataLength(bank.bytesRead, unpacked);
  return ERR_NONE;
}

// The bank by the loader's candidate order; a bank found nowhere is no error.
ePlay_err FindAndReadPdxBank(const fs::path& songFolder, const fs::path& pdxDirectory, SongRead& song) {
  for (const PdxCandidate& candidate : kPdxCandidates) {
    const fs::path& folder = candidate.besideSong ? songFolder : pdxDirectory;
    if (folder.empty()) continue;
    const fs::path found = FindEntryIgnoringCase(folder, song.pdxName + (candidate.withExtension ? kPdxExtension : ""));
    if (found.empty()) continue;
    song.pdxPath = found;
    song.pdxBesideSong = candidate.besideSong;
    return ReadPdxBank(found, song);
  }
  return ERR_NONE;
}

// A bank's 8-bit name as a file name: the bytes themselves on Linux; on Windows
// each byte widened to the unit of the same value, as the plug-in widens it.
fs::path BankFileName(const std::string& name) {
#if defined(_WIN32)
  std::wstring wide;
  for (const unsigned char byte : name) wide += static_cast<wchar_t>(byte);
  return fs::path(wide);
#else
  return fs::path(name);
#endif
}

#if !defined(_WIN32)
bool EqualIgnoringAsciiCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}
#endif

SongRead Failed(SongRead song, ePlay_err error, const fs::path& file) {
  song.error = error;
  song.failedFile = file;
  return song;
}

}  // namespace

fs::path FindEntryIgnoringCase(const fs::path& directory, const std::string& name) {
  std::error_code failure;
  // A name that reaches into another folder is no entry of this one.
  if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") return {};
  const fs::path exact = directory / BankFileName(name);
  if (fs::is_regular_file(exact, failure)) return exact;
#if defined(_WIN32)
  return {};  // the file system ignores case itself
#else
  fs::directory_iterator entries(directory, failure);
  if (failure) return {};
  for (const fs::directory_entry& entry : entries) {
    if (EqualIgnoringAsciiCase(entry.path().filename().string(), name) && entry.is_regular_file(failure)) {
      return entry.path();
    }
  }
  return {};
#endif
}

SongRead ReadSong(const fs::path& songPath, const fs::path& pdxDirectory) {
  SongRead song;
  ReadBuffer mdx;
  if (const ePlay_err error =
          ReadIntoBuffer(songPath, kMdxDataOffset, kMdxMinimumBuffer, ERR_READ_MDX, ERR_MEM_MDX, mdx);
      error != ERR_NONE) {
    return Failed(std::move(song), error, songPath);
  }
  uint32_t dataLength = mdx.bytesRead;
  const MdxHeaderScan scan = ScanMdxHeader(mdx.bytes.data(), dataLength);
  if (!scan.ok) return Failed(std::move(song), ERR_NOT_MDX, songPath);

  const uint8_t* name = mdx.bytes.data() + scan.pdxNameOffset;
  song.pdxName.assign(reinterpret_cast<const char*>(name), PdxNameLength(name));
  if (!song.pdxName.empty()) {
    if (const ePlay_err error = FindAndReadPdxBank(songPath.parent_path(), pdxDirectory, song); error != ERR_NONE) {
      return Failed(std::move(song), error, song.pdxPath);
    }
  }

  const MdxBodyStart body = LocateSongBody(mdx.bytes.data(), scan);
  if (!body.ok) return Failed(std::move(song), ERR_NOT_MDX, songPath);
  const uint32_t unpacked = LzxUncompressedSize(mdx.bytes.data() + body.bodyOffset);
  if (unpacked != 0) {
    if (const ePlay_err error =
            UnpackInPlace(mdx.bytes, body.bodyOffset, body.bodyBytes, unpacked, ERR_READ_MDX, ERR_MEM_MDX);
        error != ERR_NONE) {
      return Failed(std::move(song), error, songPath);
    }
    dataLength = unpacked + kLzxSlack;
  }
  WriteSongHeader(mdx.bytes.data(), body.bodyOffset, !song.pdx.empty());
  CopyCleanTitle(mdx.bytes.data() + kMdxDataOffset, song.title);
  song.mdx = std::move(mdx.bytes);
  song.mdxDataLength = dataLength;
  return song;
}

std::string LoadErrorText(ePlay_err error, const std::string& file) {
  switch (error) {
    case ERR_NONE: return "";
    case ERR_READ_MDX: return "Failed to read MDX file (" + file + ").";
    case ERR_READ_PDX: return "Failed to read PDX file (" + file + ").";
    case ERR_NOT_MDX: return "Not a MDX file (" + file + ").";
    case ERR_MEM_MDX: return "Not enough memory to read MDX file (" + file + ").";
    case ERR_MEM_PDX: return "Not enough memory to read PDX file (" + file + ").";
    case ERR_DRIVER_INIT: return "Failed to initialize the driver.";
  }
  return "";
}
