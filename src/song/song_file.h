// Reading song files on Windows: the handles and memory blocks the loader and the
// playlist reader own while they read, released when they go out of scope, and
// the file access and memory a load sequence runs on.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>

#include "song/song_load.h"

struct GlobalFreer {
  void operator()(void* memory) const { GlobalFree(memory); }
};
// A zero-filled block of fixed global memory.
using GlobalBlock = std::unique_ptr<uint8_t, GlobalFreer>;

struct HandleCloser {
  void operator()(HANDLE handle) const { CloseHandle(handle); }
};
using FileHandle = std::unique_ptr<void, HandleCloser>;

// `size` zero-filled bytes of fixed global memory, or null.
inline GlobalBlock AllocateZeroed(size_t size) {
  return GlobalBlock(static_cast<uint8_t*>(GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, size)));
}

// Opens an existing file for reading, sharing read and write access; null on failure.
inline FileHandle OpenForReading(const wchar_t* path) {
  HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  return FileHandle(file == INVALID_HANDLE_VALUE ? nullptr : file);
}

// ---- The load sequence's file access and memory ---------------------------------------

// The files of one load. A caller's own context for its bank search starts with
// this record; its Exists fills `bank` with the place it tries.
struct WindowsLoadFiles {
  const wchar_t* song = nullptr;     // the song's full path
  wchar_t bank[kPdxPathUnits] = {};  // the bank's place last tried
};

// File access by the paths in `files` (the context handed to `exists` too) and
// fixed global memory.
SongLoadIo WindowsLoadIo(WindowsLoadFiles& files, bool (*exists)(void*, const PdxCandidate&, const char*));
