/*
 * Reads where an MDX song's voices and tracks lie. ParseSongBuffer checks the header's body offset
 * and hands the data part to ParseSongData, which records the base, the size, the voice offset and
 * 9 or 16 track offsets. FindVoice and SongBe16 then read through that layout, bounds-checking
 * each read.
 */
#include "song_format.h"

namespace {

uint16_t Be16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }

}  // namespace

SongError ParseSongData(const uint8_t* data, uint32_t size, SongLayout& out) {
  out = SongLayout{};
  // The voice offset and nine track offsets at least.
  if (data == nullptr || size < 2 + 9 * 2) return SongError::kTooShort;
  out.data = data;
  out.size = size;
  out.voiceOffset = Be16(data);
  const uint32_t first = Be16(data + 2);
  // 0x22 is 2 + 16 · 2, where a sixteen-entry table ends; a part shorter than 34 bytes stays at
  // nine.
  out.trackCount = (first == kSixteenTrackFirstOffset && size >= 2 + 16 * 2) ? 16 : 9;
  for (int t = 0; t < out.trackCount; ++t) out.trackOffset[t] = Be16(data + 2 + 2 * t);
  return SongError::kNone;
}

SongError ParseSongBuffer(const uint8_t* buffer, uint32_t size, SongLayout& out) {
  out = SongLayout{};
  if (buffer == nullptr || size < kSongHeaderSize) return SongError::kTooShort;
  const uint32_t body = Be16(buffer + 4);
  if (body < kSongHeaderSize || body >= size) return SongError::kBadBodyOffset;
  const SongError error = ParseSongData(buffer + body, size - body, out);
  // Set after the call, since ParseSongData clears out first.
  out.hasPdx = buffer[2] == 0 && buffer[3] == 0;
  return error;
}

const uint8_t* FindVoice(const SongLayout& song, uint8_t id) {
  // Records are sorted by ID in real files, but a hostile file need not be: scan.
  for (uint32_t at = song.voiceOffset; at <= song.size && song.size - at >= kVoiceRecordSize; at += kVoiceRecordSize) {
    if (song.data[at] == id) return song.data + at;
  }
  return nullptr;
}

bool SongBe16(const SongLayout& song, uint32_t offset, uint16_t& value) {
  if (offset >= song.size || song.size - offset < 2) return false;
  value = Be16(song.data + offset);
  return true;
}
