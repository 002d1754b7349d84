// The head of an MDX file as the playlist reads it: the title and the PDX name
// from the file's first bytes, without loading the song. Looser than the song
// loader's scan: LF does not end the title, and a missing 0x1A just means no name.
#pragma once

#include <cstddef>
#include <cstdint>

// The playlist reads no more than this of a file.
inline constexpr size_t kSongHeadBytes = 1024;

struct SongHead {
  char title[256];       // at most 255 title bytes and a NUL
  size_t titleLength;    // 0: the file has no title byte
  size_t pdxNameOffset;  // where the PDX name starts in the bytes
  size_t pdxNameLength;  // up to its NUL or the end of the bytes
};

// Parses the first `count` bytes of a file (at most kSongHeadBytes).
SongHead ParseSongHead(const uint8_t* bytes, size_t count);
