/*
 * Gives the load sequence its Windows callbacks: files opened by the paths in the WindowsLoadFiles
 * context, and zero-filled fixed global memory.
 */
#include "song/song_file.h"

namespace {

void* Open(void* context, LoadFile which) {
  const auto* files = static_cast<const WindowsLoadFiles*>(context);
  // The handle leaves the FileHandle so the sequence owns it until it calls Close.
  return OpenForReading(which == LoadFile::kSong ? files->song : files->bank).release();
}

bool Size(void*, void* file, uint64_t& bytes) {
  // Seeks to the end for the size, then back to the start so Read begins at the first byte.
  const DWORD size = SetFilePointer(file, 0, nullptr, FILE_END);
  if (size == INVALID_SET_FILE_POINTER) return false;
  SetFilePointer(file, 0, nullptr, FILE_BEGIN);
  bytes = size;
  return true;
}

bool Read(void*, void* file, uint8_t* into, uint32_t bytes, uint32_t& read) {
  DWORD count = 0;
  // One ReadFile call; `read` may be less than asked.
  if (!ReadFile(file, into, bytes, &count, nullptr)) return false;
  read = count;
  return true;
}

void Close(void*, void* file) { CloseHandle(file); }

uint8_t* Allocate(void*, size_t bytes) { return AllocateZeroed(bytes).release(); }

void Release(void*, uint8_t* block) { GlobalFree(block); }

}  // namespace

SongLoadIo WindowsLoadIo(WindowsLoadFiles& files, bool (*exists)(void*, const PdxCandidate&, const char*)) {
  return SongLoadIo{&files, Open, Size, Read, Close, exists, Allocate, Release};
}
