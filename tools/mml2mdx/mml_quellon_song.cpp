// Our own dialect's song text: `;` comments, #title/#pdx/#tempo, voices written
// FL CON mask first, and track lines naming one or more tracks.
#include "mml_compiler.h"
#include "mml_song.h"

namespace {

constexpr int kLowestBpm = 20;
constexpr int kHighestBpm = 9765;

bool directive(Cursor& c, Song& song, MmlError& error) {
  SourceChar start = here(c);
  advance(c);  // '#'
  std::string word;
  while (peek(c) >= 'a' && peek(c) <= 'z') {
    word.push_back(peek(c));
    advance(c);
  }
  if (word == "title" || word == "pdx") return ReadTitleOrPdx(c, song, word == "title", true, start, "#" + word, error);
  if (word == "tempo") {
    if (song.timerB >= 0) return fail(error, start, "#tempo given twice");
    long long bpm = 0;
    SkipBlanks(c);
    if (!ReadNumberIn(c, kLowestBpm, kHighestBpm, "#tempo (quarter notes per minute)", bpm, error)) return false;
    song.timerB = TimerBForBpm(static_cast<int>(bpm));
    return ExpectLineEnd(c, "#tempo", error);
  }
  return fail(error, start, "unknown directive '#" + word + "' (#title, #pdx, #tempo)");
}

// "ABC text": the text joins the end of each named track.
bool TrackLine(Cursor& c, Song& song, MmlError& error) {
  bool named[kMmlTrackCount] = {};
  while (TrackIndex(peek(c)) >= 0) {
    int index = TrackIndex(peek(c));
    if (named[index]) return fail(error, here(c), std::string("track ") + peek(c) + " named twice on one line");
    named[index] = true;
    advance(c);
  }
  if (!(peek(c) == ' ' || peek(c) == '\t' || AtLineEnd(c))) {
    return fail(error, here(c), "expected a #directive, a voice '@n = {', or track letters A-H/P then a blank");
  }
  AppendTrackText(c, song, named);
  return true;
}

}  // namespace

bool ReadQuellonSong(std::vector<SourceChar>& chars, const SourceChar& fileEnd, Song& song, MmlError& error) {
  Cursor c{&chars, 0, fileEnd};
  return ReadSongLines(c, song, {directive, ParseVoice, TrackLine}, error);
}
