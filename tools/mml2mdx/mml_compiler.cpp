// The source as a whole: read in its dialect, its tracks compiled, the song file
// laid out from them and the voices.
#include "mml_compiler.h"

#include "mml_cursor.h"
#include "mml_layout.h"
#include "mml_song.h"
#include "mml_track.h"

#include <string>

#include "mdx_commands.h"

namespace {

constexpr int kNoiseTrack = 7;     // H
constexpr int kFirstPcmTrack = 8;  // P; Q-W follow it

bool HasTrackText(const Song& song) {
  for (const std::vector<SourceChar>& text : song.tracks) {
    for (const SourceChar& ch : text) {
      if (ch.c != ' ' && ch.c != '\t' && ch.c != '\r') return true;
    }
  }
  return false;
}

}  // namespace

int TimerBForBpm(int bpm) {
  if (bpm < kLowestBpm || bpm > kHighestBpm) return -1;
  // One clock lasts 1024 * (256 - B) / 4 MHz and a quarter note is 48 clocks, so
  // 256 - B = 60 * 4e6 / (1024 * 48 * bpm) = 78125 / (16 * bpm), rounded.
  int periods = (78125 + 8 * bpm) / (16 * bpm);
  return 256 - periods;
}

double SecondsPerClock(int timerB) { return 1024.0 * (256 - timerB) / 4000000.0; }

std::string FormatMmlError(const MmlError& error, std::string_view sourceName) {
  return std::string(sourceName) + ":" + std::to_string(error.line) + ":" + std::to_string(error.column) + ": " +
         error.message;
}

MmlResult CompileMml(std::string_view text, MmlDialect dialect) {
  MmlResult result;
  std::vector<SourceChar> chars = PositionedChars(text);
  SourceChar fileEnd{' ', 1, 1};
  if (!chars.empty()) fileEnd = {' ', chars.back().line, chars.back().column + 1};
  Song song;
  const bool standard = dialect == MmlDialect::kStandard;
  const bool read = standard ? ReadStandardSong(chars, fileEnd, song, result.error)
                             : ReadQuellonSong(chars, fileEnd, song, result.error);
  if (!read) return result;
  if (!HasTrackText(song)) {
    Fail(result.error, SourceChar{' ', 1, 1}, "nothing to compile: no track line has any music");
    return result;
  }

  std::vector<uint8_t> tracks[kMmlTrackCount];
  for (int i = 0; i < kMmlTrackCount; ++i) {
    TrackRules rules;
    rules.isFm = i < kFirstPcmTrack;
    rules.hasNoise = i == kNoiseTrack;
    rules.definedVoices = song.definedVoices;
    rules.dialect = dialect;
    // The tempo is global; track A carries it first.
    if (i == 0 && song.timerB >= 0) tracks[i] = {kMdxTempo, static_cast<uint8_t>(song.timerB)};
    const std::vector<SourceChar>& source = song.tracks[i];
    SourceChar end = source.empty() ? fileEnd : source.back();
    MmlError error;
    // Every track is compiled, so the error reported is the first one in the text.
    if (!CompileTrack(source, end, rules, tracks[i], result.tracks[i], error)) {
      bool earlier = result.error.line == 0 || error.line < result.error.line ||
                     (error.line == result.error.line && error.column < result.error.column);
      if (earlier) result.error = error;
    }
  }
  if (result.error.line != 0) return result;
  if (!LayOutSong(song, tracks, fileEnd, result.mdx, result.error)) return result;
  result.timerB = song.timerB;
  // Otherwise the song starts at the first tempo a track sets before it plays.
  for (int i = 0; i < kMmlTrackCount && result.timerB < 0; ++i) result.timerB = result.tracks[i].startTimerB;
  result.ok = true;
  return result;
}
