// mml_compiler: turns a music-macro text (see README.md beside this file) into the
// bytes of an MDX song. Portable: no Windows API, no I/O, no global state.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Where something went wrong: 1-based line and column (bytes) of the source text.
struct MmlError {
  int Line = 0;
  int Column = 0;
  std::string Message;
};

// What one track came to, in clocks (48 per quarter note); repeats are unrolled.
struct MmlTrackInfo {
  uint64_t Clocks = 0;      // length of one pass through the track
  bool Loops = false;       // the track has a loop point `L`
  uint64_t LoopClocks = 0;  // clocks before the loop point (when Loops)
  int startTimerB = -1;     // the tempo the track sets before its first clock, or -1
};

constexpr int kMmlTrackCount = 9;  // A-H (FM) and P (ADPCM)

// The outcome of compile_mml: Ok and the file, or not Ok and the first error.
struct MmlResult {
  bool Ok = false;
  std::vector<uint8_t> Mdx;
  MmlError Error;
  MmlTrackInfo Tracks[kMmlTrackCount];
  int TimerB = -1;  // the starting tempo (#tempo, or a tempo command before any track plays); -1: the default
};

// Compiling

// The two music-macro dialects: the standard one that existing songs and tutorials
// use, and our own earlier one (the demo song is written in it).
enum class MmlDialect { kStandard, kQuellon };

// Compiles a whole source text; never throws on bad input, reports the first error.
// A text without any track music is an error.
MmlResult compile_mml(std::string_view text, MmlDialect dialect);

// Formats an error as "name:line:column: message", the way compilers do.
std::string format_mml_error(const MmlError& error, std::string_view source_name);

// Tempo

// Timer B value for a tempo in quarter notes per minute; -1 when out of range.
int timer_b_for_bpm(int bpm);
// Seconds one clock lasts at a Timer B value (0-255).
double seconds_per_clock(int timer_b);
