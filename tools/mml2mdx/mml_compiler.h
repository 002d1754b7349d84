// mml_compiler: turns a music-macro text (see README.md beside this file) into the
// bytes of an MDX song. Portable: no Windows API, no I/O, no global state.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Where something went wrong: 1-based line and column (bytes) of the source text.
struct MmlError {
  int line = 0;
  int column = 0;
  std::string message;
};

// What one track came to, in clocks (48 per quarter note); repeats are unrolled.
struct MmlTrackInfo {
  uint64_t clocks = 0;      // length of one pass through the track
  bool loops = false;       // the track has a loop point `L`
  uint64_t loopClocks = 0;  // clocks before the loop point (when Loops)
  int startTimerB = -1;     // the tempo the track sets before its first clock, or -1
};

// A-H (FM), P (ADPCM), and Q-W, the seven more PCM tracks of a sixteen-track song.
// A song is written with sixteen tracks when any of Q-W has text, else with nine.
constexpr int kMmlTrackCount = 16;
constexpr int kMmlNineTrackCount = 9;  // A-H and P
inline constexpr char kTrackNames[kMmlTrackCount + 1] = "ABCDEFGHPQRSTUVW";

// The outcome of CompileMml: Ok and the file, or not Ok and the first error.
struct MmlResult {
  bool ok = false;
  std::vector<uint8_t> mdx;
  MmlError error;
  MmlTrackInfo tracks[kMmlTrackCount];
  int timerB = -1;  // the starting tempo (#tempo, or a tempo command before any track plays); -1: the default
};

// Compiling

// The two music-macro dialects: the standard one that existing songs and tutorials
// use, and our own earlier one (the demo song is written in it).
enum class MmlDialect { kStandard, kQuellon };

// Compiles a whole source text; never throws on bad input, reports the first error.
// A text without any track music is an error.
MmlResult CompileMml(std::string_view text, MmlDialect dialect);

// Formats an error as "name:line:column: message", the way compilers do.
std::string FormatMmlError(const MmlError& error, std::string_view sourceName);

// Tempo

// Timer B value for a tempo in quarter notes per minute; -1 when out of range.
int TimerBForBpm(int bpm);
// The tempos TimerBForBpm can give, in quarter notes per minute.
inline constexpr int kLowestBpm = 20;
inline constexpr int kHighestBpm = 9765;
// Seconds one clock lasts at a Timer B value (0-255).
double SecondsPerClock(int timerB);
