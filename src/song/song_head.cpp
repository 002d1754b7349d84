#include "song/song_head.h"

SongHead ParseSongHead(const uint8_t* bytes, size_t count) {
  SongHead head{};
  // Title: up to a CR or a NUL, at most 255 bytes.
  size_t position = 0;
  while (position < count && position < 255 && bytes[position] != 0x0D && bytes[position] != 0) {
    head.title[position] = static_cast<char>(bytes[position]);
    ++position;
  }
  head.title[position] = 0;
  head.titleLength = position;

  // Line end: on to a 0x1A (passed over), or stop at a NUL or the end.
  while (position < count && bytes[position] != 0x1A && bytes[position] != 0) ++position;
  if (position < count && bytes[position] == 0x1A) ++position;

  head.pdxNameOffset = position;
  while (position < count && bytes[position] != 0) ++position;
  head.pdxNameLength = position - head.pdxNameOffset;
  return head;
}
