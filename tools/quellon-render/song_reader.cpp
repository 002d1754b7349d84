/*
 * Loads a song and its bank through LoadSongBuffers, which does all its file and memory work
 * through the SongLoadIo callbacks here, with a ReaderFiles as their context. Open, Size, Read and
 * Close work on C streams. Allocate hands out zeroed blocks that ReaderFiles keeps in a list until
 * Release drops them or Take moves them into the result. BankExists records where the bank lies in
 * ReaderFiles, and Open reads that record, so the bank opens only after a search has found it.
 * ReadSong turns the load into a SongRead, and LoadErrorText formats its errors.
 */
#include "song_reader.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <list>
#include <memory>
#include <new>
#include <system_error>

#include "song/mdx_header.h"
#include "song/pdx_search.h"
#include "song/song_load.h"
#include "song/title_bytes.h"

namespace fs = std::filesystem;

namespace {

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using FilePointer = std::unique_ptr<std::FILE, FileCloser>;

FilePointer OpenForReading(const fs::path& path) {
#if defined(_WIN32)
  // On Windows, c_str gives the path as wide text, which _wfopen takes as it is.
  return FilePointer(_wfopen(path.c_str(), L"rb"));
#else
  return FilePointer(std::fopen(path.c_str(), "rb"));
#endif
}

// A load's files and memory: the song, the folder searched after its own, the
// bank's place, and the buffers handed out (each owned here until taken).
struct ReaderFiles {
  fs::path song;
  fs::path pdxDirectory;
  fs::path bank;
  bool bankBesideSong = false;
  std::list<LoadedBytes> blocks;
};

void* Open(void* context, LoadFile which) {
  const auto* files = static_cast<const ReaderFiles*>(context);
  const fs::path& path = which == LoadFile::kSong ? files->song : files->bank;
  std::error_code failure;
  // A missing file, anything but a regular file, or a failed query gives a null stream.
  if (!fs::is_regular_file(path, failure)) return nullptr;
  // release hands the stream out unclosed; Close is what closes it later.
  return OpenForReading(path).release();
}

bool Size(void*, void* file, uint64_t& bytes) {
  auto* stream = static_cast<std::FILE*>(file);
  if (std::fseek(stream, 0, SEEK_END) != 0) return false;
  // ftell gives -1 on failure, which is refused; rewinding makes reads start at byte 0 again.
  const long size = std::ftell(stream);
  if (size < 0) return false;
  std::rewind(stream);
  bytes = static_cast<uint64_t>(size);
  return true;
}

bool Read(void*, void* file, uint8_t* into, uint32_t bytes, uint32_t& read) {
  auto* stream = static_cast<std::FILE*>(file);
  // A short count alone is not a failure: the count goes back in `read`, and only a stream error
  // returns false.
  read = static_cast<uint32_t>(std::fread(into, 1, bytes, stream));
  return std::ferror(stream) == 0;
}

void Close(void*, void* file) { std::fclose(static_cast<std::FILE*>(file)); }

uint8_t* Allocate(void* context, size_t bytes) {
  auto* files = static_cast<ReaderFiles*>(context);
  // An empty block means calloc failed; if the list insertion throws, the block is freed with
  // `block` as it leaves scope.
  LoadedBytes block = ZeroedBytes(bytes);
  if (block.data() == nullptr) return nullptr;
  try {
    files->blocks.push_back(std::move(block));
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  // List nodes never move, so this pointer stays valid until Release erases the block or Take
  // moves it out.
  return files->blocks.back().data();
}

// An address not handed out by Allocate gives end(), which both Release and Take ignore.
std::list<LoadedBytes>::iterator BlockAt(ReaderFiles& files, const uint8_t* data) {
  for (auto block = files.blocks.begin(); block != files.blocks.end(); ++block) {
    if (block->data() == data) return block;
  }
  return files.blocks.end();
}

void Release(void* context, uint8_t* data) {
  auto* files = static_cast<ReaderFiles*>(context);
  const auto block = BlockAt(*files, data);
  if (block != files->blocks.end()) files->blocks.erase(block);
}

// The buffer `load` holds, taken over; empty when it holds none.
LoadedBytes Take(ReaderFiles& files, LoadBlock& load) {
  if (load.data == nullptr) return {};
  const auto block = BlockAt(files, load.data);
  if (block == files.blocks.end()) return {};
  // The buffer is moved out before its node is erased, so erasing the node frees nothing.
  LoadedBytes taken = std::move(*block);
  files.blocks.erase(block);
  load.Detach();
  return taken;
}

// A bank's 8-bit name as a file name: the bytes themselves on Linux; on Windows
// each byte widened to the unit of the same value, as the plug-in widens it.
fs::path BankFileName(const std::string& name) {
#if defined(_WIN32)
  std::wstring wide;
  // Each byte is widened as unsigned, so byte 0x82 becomes unit 0x0082 rather than a sign-extended
  // value.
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
    // Only ASCII letters fold; bytes above 0x7F must match exactly.
    const auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}
#endif

}  // namespace

LoadedBytes ZeroedBytes(size_t count) {
  LoadedBytes block;
  // At least one byte is requested even for 0, so a 0-byte request still gets a non-null buffer
  // while count stays 0.
  block.bytes.reset(static_cast<uint8_t*>(std::calloc(count > 0 ? count : 1, 1)));
  block.count = block.bytes ? count : 0;
  return block;
}

fs::path FindEntryIgnoringCase(const fs::path& directory, const std::string& name) {
  std::error_code failure;
  // A name that reaches into another folder is no entry of this one.
  if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") return {};
  const fs::path exact = directory / BankFileName(name);
  // The exact name is tried first; on Linux the folder is scanned only when that name is not a
  // regular file.
  if (fs::is_regular_file(exact, failure)) return exact;
#if defined(_WIN32)
  return {};  // the file system ignores case itself
#else
  fs::directory_iterator entries(directory, failure);
  if (failure) return {};
  // The first entry in directory iteration order that matches and is a regular file is returned;
  // that order is not specified.
  for (const fs::directory_entry& entry : entries) {
    if (EqualIgnoringAsciiCase(entry.path().filename().string(), name) && entry.is_regular_file(failure)) {
      return entry.path();
    }
  }
  return {};
#endif
}

namespace {

// The bank at the place `candidate` names, found as FindEntryIgnoringCase finds it.
bool BankExists(void* context, const PdxCandidate& candidate, const char* name) {
  auto* files = static_cast<ReaderFiles*>(context);
  // A candidate beside the song looks in the song's own folder, others in pdxDirectory; an empty
  // folder path finds nothing.
  const fs::path folder = candidate.besideSong ? files->song.parent_path() : files->pdxDirectory;
  if (folder.empty()) return false;
  // The extension is appended only when the candidate asks for it. Each call overwrites `bank`,
  // leaving it empty when nothing is found.
  files->bank = FindEntryIgnoringCase(folder, std::string(name) + (candidate.withExtension ? kPdxExtension : ""));
  files->bankBesideSong = candidate.besideSong;
  return !files->bank.empty();
}

}  // namespace

SongRead ReadSong(const fs::path& songPath, const fs::path& pdxDirectory) {
  ReaderFiles files;
  files.song = songPath;
  files.pdxDirectory = pdxDirectory;
  const SongLoadIo io{&files, Open, Size, Read, Close, BankExists, Allocate, Release};
  SongLoad load = LoadSongBuffers(io);

  SongRead song;
  song.error = load.error;
  song.pdxName = load.pdxName;
  if (load.bankFound) {
    song.pdxPath = files.bank;
    song.pdxBesideSong = files.bankBesideSong;
  }
  if (load.error != ERR_NONE) {
    // A bank error names the bank path recorded by the search, which is empty if no bank was
    // found.
    song.failedFile = LoadErrorIsAboutBank(load.error) ? files.bank : songPath;
    return song;
  }
  // The title is copied from the song buffer, starting kMdxDataOffset bytes in.
  CopyCleanTitle(load.mdx.data + kMdxDataOffset, song.title);
  song.mdxDataLength = load.mdxDataLength;
  song.pdxDataLength = load.pdxDataLength;
  // Take moves both buffers out of `files`; any block left in its list is freed when `files` goes
  // out of scope.
  song.mdx = Take(files, load.mdx);
  song.pdx = Take(files, load.pdx);
  return song;
}

std::string LoadErrorText(ePlay_err error, const std::string& file) {
  const char* format = LoadErrorFormat(error);
  // A driver start error names the driver's file instead of the song.
  const std::string named = error == ERR_DRIVER_INIT ? std::string(kDriverFileName) : file;
  std::string text(std::strlen(format) + named.size(), '\0');
  // `text` has room for the format plus the name, enough for a format with one %s. The extra byte
  // lets snprintf put its terminator in the string's own closing null.
  const int length = std::snprintf(text.data(), text.size() + 1, format, named.c_str());
  // A negative result leaves the text empty.
  text.resize(length > 0 ? static_cast<size_t>(length) : 0);
  return text;
}
