/*
 * Builds the song file by writing the header strings and then the data part. The data part's word
 * offsets count from its own first byte and are written big-endian through PatchWord once each
 * position is known.
 */
#include "mml_layout.h"

#include <string>

namespace {

constexpr long long kMaxOffset = 0xFFFF;

// Sixteen when a line names any of Q-W, else nine (A-H, P).
int WrittenTrackCount(const Song& song) {
  for (int i = kMmlNineTrackCount; i < kMmlTrackCount; ++i) {
    if (!song.tracks[i].empty()) return kMmlTrackCount;
  }
  return kMmlNineTrackCount;
}

}  // namespace

void PatchWord(std::vector<uint8_t>& bytes, size_t at, long long value) {
  bytes[at] = static_cast<uint8_t>((value >> 8) & 0xFF);
  bytes[at + 1] = static_cast<uint8_t>(value & 0xFF);
}

bool LayOutSong(const Song& song, const std::vector<uint8_t> (&tracks)[kMmlTrackCount], const SourceChar& fileEnd,
                std::vector<uint8_t>& out, MmlError& error) {
  out.assign(song.title.begin(), song.title.end());
  out.insert(out.end(), {0x0D, 0x0A, 0x1A});
  out.insert(out.end(), song.pdx.begin(), song.pdx.end());
  out.push_back(0x00);
  const int trackCount = WrittenTrackCount(song);
  const int headerWords = 1 + trackCount;  // voice offset, then one offset per track
  size_t base = out.size();
  out.resize(base + 2 * headerWords);
  // Offsets count from base: with nine tracks the header is 20 bytes, so track A starts at 20 and,
  // if A is 5 bytes long, B starts at 25.
  long long offset = 2 * headerWords;
  for (int i = 0; i < trackCount; ++i) {
    PatchWord(out, base + 2 + 2 * i, offset);
    out.insert(out.end(), tracks[i].begin(), tracks[i].end());
    offset += static_cast<long long>(tracks[i].size());
  }
  // The limit covers the voice offset's value only; the voice record bytes appended after it are
  // not counted.
  if (offset > kMaxOffset) {
    out.clear();
    return Fail(error, fileEnd, "song data of " + std::to_string(offset) + " bytes: offsets reach only 65535");
  }
  PatchWord(out, base, offset);
  for (const auto& [id, record] : song.voices) out.insert(out.end(), record.begin(), record.end());
  return true;
}
