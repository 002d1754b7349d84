// The song file laid out from its parts: title, 0D 0A 1A, the PDX name and 00;
// then the data part: the voice offset, nine track offsets (sixteen when a line
// names any of Q-W), the tracks back to back (A-H, P, then Q-W) and the voice
// records, sorted by ID, with nothing after them.
#pragma once

#include "mml_song.h"

#include <cstdint>
#include <vector>

// Writes `value` as a big-endian word over the two bytes at `at`.
void PatchWord(std::vector<uint8_t>& bytes, size_t at, long long value);

// False (and `out` empty) when the data part outgrows its 16-bit offsets; the
// error then names `fileEnd`.
bool LayOutSong(const Song& song, const std::vector<uint8_t> (&tracks)[kMmlTrackCount], const SourceChar& fileEnd,
                std::vector<uint8_t>& out, MmlError& error);
