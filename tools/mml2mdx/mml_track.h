// One track's music-macro commands, in either dialect, to its command bytes.
#pragma once

#include "mml_cursor.h"

#include <cstdint>
#include <vector>

constexpr int kClocksPerWholeNote = 192;  // 48 per quarter note
constexpr int kMaxNoteClocks = 65535;     // one written note or rest, ties included
constexpr int kLowestNote = 0;            // o0d+
constexpr int kHighestNote = 95;          // o8d

// What a track may use besides the commands common to all.
struct TrackRules {
  bool isFm = true;                     // FM voices must exist; P selects banks instead
  bool hasNoise = false;                // only channel H drives the noise generator
  const bool* definedVoices = nullptr;  // 256 flags
  MmlDialect dialect = MmlDialect::kQuellon;
};

// Appends the track's commands and its ending (F1 loop or F1 00) to `out`, which
// may already hold commands that belong before the text (the starting tempo).
bool CompileTrack(const std::vector<SourceChar>& text, const SourceChar& end, const TrackRules& rules,
                  std::vector<uint8_t>& out, MmlTrackInfo& info, MmlError& error);

// Note number of a written pitch: octave 0-8, semitone from c (0-11) plus accidentals.
int NoteNumber(int octave, int semitone);
