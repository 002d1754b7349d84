// Reads a song file (and the PDX bank it names) into the two buffers the driver
// takes, by the plug-in's own load sequence (song/song_load.h) on files of
// std::filesystem and the C library, with the Linux file system asked
// case-insensitively for the bank.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "song/song_buffer.h"

// A buffer of a load, zero-filled by calloc: for a large block that maps fresh
// pages, zero already, instead of writing zeros, so only the pages the load writes
// are ever touched (the 1 MiB bank buffer of a small bank costs its few pages).
struct LoadedBytes {
  struct Free {
    void operator()(uint8_t* bytes) const { std::free(bytes); }
  };
  std::unique_ptr<uint8_t[], Free> bytes;
  size_t count = 0;

  uint8_t* data() { return bytes.get(); }
  const uint8_t* data() const { return bytes.get(); }
  size_t size() const { return count; }
  bool empty() const { return count == 0; }
  uint8_t* begin() { return bytes.get(); }
  uint8_t* end() { return bytes.get() + count; }
  const uint8_t* begin() const { return bytes.get(); }
  const uint8_t* end() const { return bytes.get() + count; }
  uint8_t& operator[](size_t i) { return bytes[i]; }
  const uint8_t& operator[](size_t i) const { return bytes[i]; }
};

// `count` zero bytes; empty when memory runs out.
LoadedBytes ZeroedBytes(size_t count);

struct SongRead {
  ePlay_err error = ERR_NONE;
  std::filesystem::path failedFile;  // the file `error` is about
  // The song buffer: 8-byte header, the file (body unpacked), zero fill.
  LoadedBytes mdx;
  uint32_t mdxDataLength = 0;  // the driver gets mdxDataLength + 8 bytes
  // The bank buffer (10-byte header), empty when the song has none.
  LoadedBytes pdx;
  uint32_t pdxDataLength = 0;
  char title[256] = {};           // cleaned Shift_JIS bytes
  std::string pdxName;            // as the song names it (8-bit bytes); empty: none
  std::filesystem::path pdxPath;  // where it was found; empty: nowhere
  bool pdxBesideSong = false;
};

// Reads `song`; `pdxDirectory` is the folder searched after the song's own (empty:
// none). On failure `error` says what failed and `failedFile` which file.
SongRead ReadSong(const std::filesystem::path& song, const std::filesystem::path& pdxDirectory);

// `name` in `directory`: the entry of exactly that name, else the one entry that
// matches it ignoring ASCII case; empty when none is a regular file.
std::filesystem::path FindEntryIgnoringCase(const std::filesystem::path& directory, const std::string& name);

// The plug-in's message for a load error (song_load.h), with `file` in place of the path.
std::string LoadErrorText(ePlay_err error, const std::string& file);
