// Our own dialect's song text: `;` comments, #title/#pdx/#tempo, voices written
// FL CON mask first, and track lines naming one or more tracks.
#include "mml_compiler.h"
#include "mml_song.h"

namespace {

bool Directive(Cursor& c, Song& song, MmlError& error) {
  SourceChar start = Here(c);
  Advance(c);  // '#'
  std::string word;
  while (Peek(c) >= 'a' && Peek(c) <= 'z') {
    word.push_back(Peek(c));
    Advance(c);
  }
  if (word == "title" || word == "pdx") return ReadTitleOrPdx(c, song, word == "title", true, start, "#" + word, error);
  if (word == "tempo") {
    if (song.timerB >= 0) return Fail(error, start, "#tempo given twice");
    long long bpm = 0;
    SkipBlanks(c);
    if (!ReadNumberIn(c, kLowestBpm, kHighestBpm, "#tempo (quarter notes per minute)", bpm, error)) return false;
    song.timerB = TimerBForBpm(static_cast<int>(bpm));
    return ExpectLineEnd(c, "#tempo", error);
  }
  return Fail(error, start, "unknown directive '#" + word + "' (#title, #pdx, #tempo)");
}

// "ABC text": the text joins the end of each named track.
bool TrackLine(Cursor& c, Song& song, MmlError& error) {
  bool named[kMmlTrackCount] = {};
  while (TrackIndex(Peek(c)) >= 0) {
    int index = TrackIndex(Peek(c));
    if (named[index]) return Fail(error, Here(c), std::string("track ") + Peek(c) + " named twice on one line");
    named[index] = true;
    Advance(c);
  }
  if (!(Peek(c) == ' ' || Peek(c) == '\t' || AtLineEnd(c))) {
    return Fail(error, Here(c), "expected a #directive, a voice '@n = {', or track letters A-H/P-W then a blank");
  }
  AppendTrackText(c, song, named);
  return true;
}

}  // namespace

bool ReadQuellonSong(std::vector<SourceChar>& chars, const SourceChar& fileEnd, Song& song, MmlError& error) {
  Cursor c{&chars, 0, fileEnd};
  return ReadSongLines(c, song, {Directive, ParseVoice, TrackLine}, error);
}
