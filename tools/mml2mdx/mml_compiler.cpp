// The source as a whole: directives, voice definitions and track lines, then the
// song file laid out from the compiled tracks and voices.
#include "mml_compiler.h"

#include "mml_cursor.h"
#include "mml_track.h"
#include "mml_voice.h"

#include <map>
#include <string>

#include "mdx_commands.h"

namespace {

constexpr char kTrackNames[kMmlTrackCount + 1] = "ABCDEFGHP";
constexpr int kHeaderWords = 1 + kMmlTrackCount;  // voice offset, then one offset per track
constexpr int kNoiseTrack = 7;                    // H
constexpr int kPcmTrack = 8;                      // P
constexpr long long kMaxOffset = 0xFFFF;
constexpr int kLowestBpm = 20;
constexpr int kHighestBpm = 9765;

struct Song {
  std::string Title;
  std::string Pdx;
  bool HasTitle = false;
  bool HasPdx = false;
  int TimerB = -1;
  std::map<int, VoiceRecord> Voices;  // sorted by ID, as the file wants them
  bool DefinedVoices[256] = {};
  std::vector<SourceChar> Tracks[kMmlTrackCount];
};

int track_index(char c) {
  for (int i = 0; i < kMmlTrackCount; ++i) {
    if (kTrackNames[i] == c) return i;
  }
  return -1;
}

bool at_line_end(const Cursor& c) { return at_end(c) || peek(c) == '\n' || peek(c) == ';'; }

bool expect_line_end(Cursor& c, const char* after, MmlError& error) {
  skip_blanks(c);
  if (!at_line_end(c)) return fail(error, here(c), std::string("unexpected text after ") + after);
  return true;
}

// A double-quoted string, its bytes as written; \" and \\ escape.
bool read_quoted(Cursor& c, std::string& bytes, MmlError& error) {
  skip_blanks(c);
  if (peek(c) != '"') return fail(error, here(c), "expected a double-quoted string");
  SourceChar open = here(c);
  advance(c);
  bytes.clear();
  for (;;) {
    if (at_end(c) || peek(c) == '\n') return fail(error, open, "string is never closed");
    char ch = peek(c);
    advance(c);
    if (ch == '"') return true;
    if (ch == '\\' && (peek(c) == '"' || peek(c) == '\\')) {
      ch = peek(c);
      advance(c);
    }
    if (ch == '\r') continue;
    bytes.push_back(ch);
  }
}

bool directive(Cursor& c, Song& song, MmlError& error) {
  SourceChar start = here(c);
  advance(c);  // '#'
  std::string word;
  while (peek(c) >= 'a' && peek(c) <= 'z') {
    word.push_back(peek(c));
    advance(c);
  }
  if (word == "title" || word == "pdx") {
    bool& seen = word == "title" ? song.HasTitle : song.HasPdx;
    if (seen) return fail(error, start, "#" + word + " given twice");
    seen = true;
    std::string& bytes = word == "title" ? song.Title : song.Pdx;
    if (!read_quoted(c, bytes, error)) return false;
    // The title ends at 0D 0A 1A and the PDX name at 00; neither may hold its end mark.
    if (word == "title" && bytes.find('\x1A') != std::string::npos) {
      return fail(error, start, "the title must not contain the byte 1A");
    }
    if (word == "pdx" && bytes.find('\0') != std::string::npos) {
      return fail(error, start, "the PDX name must not contain the byte 00");
    }
    return expect_line_end(c, ("#" + word).c_str(), error);
  }
  if (word == "tempo") {
    if (song.TimerB >= 0) return fail(error, start, "#tempo given twice");
    long long bpm = 0;
    skip_blanks(c);
    if (!read_number_in(c, kLowestBpm, kHighestBpm, "#tempo (quarter notes per minute)", bpm, error)) return false;
    song.TimerB = timer_b_for_bpm(static_cast<int>(bpm));
    return expect_line_end(c, "#tempo", error);
  }
  return fail(error, start, "unknown directive '#" + word + "' (#title, #pdx, #tempo)");
}

bool voice_definition(Cursor& c, Song& song, MmlError& error) {
  SourceChar start = here(c);
  int id = 0;
  VoiceRecord record{};
  if (!parse_voice(c, id, record, error)) return false;
  if (song.DefinedVoices[id]) return fail(error, start, "voice @" + std::to_string(id) + " defined twice");
  song.DefinedVoices[id] = true;
  song.Voices[id] = record;
  return expect_line_end(c, "the voice", error);
}

// "ABC text": the text joins the end of each named track.
bool track_line(Cursor& c, Song& song, MmlError& error) {
  bool named[kMmlTrackCount] = {};
  while (track_index(peek(c)) >= 0) {
    int index = track_index(peek(c));
    if (named[index]) return fail(error, here(c), std::string("track ") + peek(c) + " named twice on one line");
    named[index] = true;
    advance(c);
  }
  if (!(peek(c) == ' ' || peek(c) == '\t' || at_line_end(c))) {
    return fail(error, here(c), "expected a #directive, a voice '@n = {', or track letters A-H/P then a blank");
  }
  std::vector<SourceChar> text;
  while (!at_line_end(c)) {
    text.push_back(here(c));
    advance(c);
  }
  // A blank where the line ended, so commands never run on into the next line.
  SourceChar separator = here(c);
  separator.C = ' ';
  text.push_back(separator);
  for (int i = 0; i < kMmlTrackCount; ++i) {
    if (named[i]) song.Tracks[i].insert(song.Tracks[i].end(), text.begin(), text.end());
  }
  return true;
}

bool read_song(Cursor& c, Song& song, MmlError& error) {
  for (;;) {
    skip_blanks_and_lines(c);
    if (at_end(c)) return true;
    char ch = peek(c);
    bool ok = false;
    if (ch == '#') {
      ok = directive(c, song, error);
    } else if (ch == '@') {
      ok = voice_definition(c, song, error);
    } else if (track_index(ch) >= 0) {
      ok = track_line(c, song, error);
    } else {
      ok = fail(error, here(c), "expected a #directive, a voice '@n = {', or a track line starting with A-H or P");
    }
    if (!ok) return false;
  }
}

void put_word(std::vector<uint8_t>& out, size_t at, long long value) {
  out[at] = static_cast<uint8_t>((value >> 8) & 0xFF);
  out[at + 1] = static_cast<uint8_t>(value & 0xFF);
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

MmlResult compile_mml(std::string_view text) {
  MmlResult result;
  std::vector<SourceChar> chars = positioned_chars(text);
  SourceChar file_end{' ', 1, 1};
  if (!chars.empty()) file_end = {' ', chars.back().Line, chars.back().Column + 1};
  Cursor cursor{&chars, 0, file_end};
  Song song;
  if (!read_song(cursor, song, result.Error)) return result;

  std::vector<uint8_t> tracks[kMmlTrackCount];
  for (int i = 0; i < kMmlTrackCount; ++i) {
    TrackRules rules;
    rules.Name = kTrackNames[i];
    rules.IsFm = i != kPcmTrack;
    rules.HasNoise = i == kNoiseTrack;
    rules.DefinedVoices = song.DefinedVoices;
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

  std::vector<uint8_t>& out = result.Mdx;
  out.assign(song.Title.begin(), song.Title.end());
  out.insert(out.end(), {0x0D, 0x0A, 0x1A});
  out.insert(out.end(), song.Pdx.begin(), song.Pdx.end());
  out.push_back(0x00);
  size_t base = out.size();
  out.resize(base + 2 * kHeaderWords);
  long long offset = 2 * kHeaderWords;
  for (int i = 0; i < kMmlTrackCount; ++i) {
    put_word(out, base + 2 + 2 * i, offset);
    out.insert(out.end(), tracks[i].begin(), tracks[i].end());
    offset += static_cast<long long>(tracks[i].size());
  }
  if (offset > kMaxOffset) {
    result.Mdx.clear();
    fail(result.Error, file_end, "song data of " + std::to_string(offset) + " bytes: offsets reach only 65535");
    return result;
  }
  put_word(out, base, offset);
  for (const auto& [id, record] : song.Voices) out.insert(out.end(), record.begin(), record.end());
  result.TimerB = song.TimerB;
  result.Ok = true;
  return result;
}
