// The load sequence: from a song file (and the PDX bank it names) to the two
// buffers the driver takes, or the load error that stops it, and the texts of
// those errors. One sequence for every program: the plug-in, quellon-render and
// quellon-play's bank search each hand it their file access and memory in a
// SongLoadIo record. No Windows API.
#pragma once

#include <cstddef>
#include <cstdint>

#include "song/pdx_search.h"
#include "song/song_buffer.h"

// ---- What the caller supplies -------------------------------------------------------

enum class LoadFile { kSong, kBank };

// File access and memory of one load. Every function gets `context` first.
struct SongLoadIo {
  void* context;
  // Opens the song, or the bank at the place Exists last said yes to; null when
  // it cannot be opened.
  void* (*Open)(void* context, LoadFile file);
  // The open file's size in bytes; false when it cannot be told.
  bool (*Size)(void* context, void* file, uint64_t& bytes);
  // Reads up to `bytes` from the open file's start into `into`; false on a read
  // error, else `read` is the count read.
  bool (*Read)(void* context, void* file, uint8_t* into, uint32_t bytes, uint32_t& read);
  void (*Close)(void* context, void* file);
  // True when the bank `name` (8-bit, NUL-terminated) can be opened at the place
  // `candidate` names; the caller keeps that place for Open(kBank).
  bool (*Exists)(void* context, const PdxCandidate& candidate, const char* name);
  // `bytes` zero-filled bytes, or null; given back through Release.
  uint8_t* (*Allocate)(void* context, size_t bytes);
  void (*Release)(void* context, uint8_t* block);
};

// A block of the caller's memory, given back when the record goes.
struct LoadBlock {
  const SongLoadIo* io = nullptr;
  uint8_t* data = nullptr;
  uint32_t size = 0;

  LoadBlock() = default;
  LoadBlock(const LoadBlock&) = delete;
  LoadBlock& operator=(const LoadBlock&) = delete;
  LoadBlock(LoadBlock&& other) noexcept { *this = static_cast<LoadBlock&&>(other); }
  LoadBlock& operator=(LoadBlock&& other) noexcept;
  ~LoadBlock();
  // Hands the block to the caller, who then gives it back itself.
  uint8_t* Detach();
};

// ---- The sequence ----------------------------------------------------------------------

// A load's outcome. With ERR_NONE both buffers are ready for the driver: the song
// buffer with its 8-byte header, and the bank buffer with its 10-byte header
// (no data when the song names no bank or the bank is found nowhere).
struct SongLoad {
  ePlay_err error = ERR_NONE;
  LoadBlock mdx;
  uint32_t mdxDataLength = 0;  // the song's bytes behind the header
  LoadBlock pdx;
  uint32_t pdxDataLength = 0;              // with the bank's header
  char pdxName[kLongestPdxName + 1] = {};  // as the song names it; empty: none
  bool bankFound = false;
  PdxCandidate bankAt = {};  // where it was found
};

// Reads the song, scans its header and looks for the bank it names; stops there.
// Errors: ERR_READ_MDX, ERR_MEM_MDX, ERR_NOT_MDX.
SongLoad FindSongBank(const SongLoadIo& io);

// The whole load: FindSongBank, then the bank read (and unpacked), the body
// located and unpacked, and both headers written. The first failure ends it.
SongLoad LoadSongBuffers(const SongLoadIo& io);

// ---- Error texts -----------------------------------------------------------------------

// The message of a load error as a printf format with one %s: the file's path,
// or for ERR_DRIVER_INIT the driver's name. Empty for ERR_NONE.
const char* LoadErrorFormat(ePlay_err error);

// True for the errors about the bank (their %s is the bank's path), false for
// those about the song.
bool LoadErrorIsAboutBank(ePlay_err error);

// The driver library's file name, as ERR_DRIVER_INIT names it.
inline constexpr char kDriverFileName[] = "mxdrv.dll";
