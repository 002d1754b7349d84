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

constexpr int kNoiseTrack = 7;  // H
constexpr int kPcmTrack = 8;    // P
constexpr int kLowestBpm = 20;
constexpr int kHighestBpm = 9765;

bool HasTrackText(const Song& song) {
  for (const std::vector<SourceChar>& text : song.Tracks) {
    for (const SourceChar& ch : text) {
      if (ch.C != ' ' && ch.C != '\t' && ch.C != '\r') return true;
    }
  }
  return false;
}

}  // namespace

int timer_b_for_bpm(int bpm) {
  if (bpm < kLowestBpm || bpm > kHighestBpm) return -1;
  // One clock lasts 1024 * (256 - B) / 4 MHz and a quarter note is 48 clocks, so
  // 256 - B = 60 * 4e6 / (1024 * 48 * bpm) = 78125 / (16 * bpm), rounded.
  int periods = (78125 + 8 * bpm) / (16 * bpm);
  return 256 - periods;
}

double seconds_per_clock(int timer_b) { return 1024.0 * (256 - timer_b) / 4000000.0; }

std::string format_mml_error(const MmlError& error, std::string_view source_name) {
  return std::string(source_name) + ":" + std::to_string(error.Line) + ":" + std::to_string(error.Column) + ": " +
         error.Message;
}

MmlResult compile_mml(std::string_view text, MmlDialect dialect) {
  MmlResult result;
  std::vector<SourceChar> chars = positioned_chars(text);
  SourceChar file_end{' ', 1, 1};
  if (!chars.empty()) file_end = {' ', chars.back().Line, chars.back().Column + 1};
  Song song;
  const bool standard = dialect == MmlDialect::kStandard;
  const bool read = standard ? ReadStandardSong(chars, file_end, song, result.Error)
                             : ReadQuellonSong(chars, file_end, song, result.Error);
  if (!read) return result;
  if (!HasTrackText(song)) {
    fail(result.Error, SourceChar{' ', 1, 1}, "nothing to compile: no track line has any music");
    return result;
  }

  std::vector<uint8_t> tracks[kMmlTrackCount];
  for (int i = 0; i < kMmlTrackCount; ++i) {
    TrackRules rules;
    rules.Name = kTrackNames[i];
    rules.IsFm = i != kPcmTrack;
    rules.HasNoise = i == kNoiseTrack;
    rules.DefinedVoices = song.DefinedVoices;
    rules.Dialect = dialect;
    // The tempo is global; track A carries it first.
    if (i == 0 && song.TimerB >= 0) tracks[i] = {kMdxTempo, static_cast<uint8_t>(song.TimerB)};
    const std::vector<SourceChar>& source = song.Tracks[i];
    SourceChar end = source.empty() ? file_end : source.back();
    MmlError error;
    // Every track is compiled, so the error reported is the first one in the text.
    if (!compile_track(source, end, rules, tracks[i], result.Tracks[i], error)) {
      bool earlier = result.Error.Line == 0 || error.Line < result.Error.Line ||
                     (error.Line == result.Error.Line && error.Column < result.Error.Column);
      if (earlier) result.Error = error;
    }
  }
  if (result.Error.Line != 0) return result;
  if (!LayOutSong(song, tracks, file_end, result.Mdx, result.Error)) return result;
  result.TimerB = song.TimerB;
  // Otherwise the song starts at the first tempo a track sets before it plays.
  for (int i = 0; i < kMmlTrackCount && result.TimerB < 0; ++i) result.TimerB = result.Tracks[i].startTimerB;
  result.Ok = true;
  return result;
}
