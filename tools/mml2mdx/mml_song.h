// A song as read from its text, before its tracks are compiled, and the small
// readers both dialects' song readers share.
//
//   ReadQuellonSong   our dialect: directives, voices, track lines
//   ReadStandardSong  the standard dialect, comments included
#pragma once

#include "mml_cursor.h"
#include "mml_voice.h"

#include <map>
#include <string>
#include <vector>

struct Song {
  std::string title;
  std::string pdx;
  bool hasTitle = false;
  bool hasPdx = false;
  int timerB = -1;
  std::map<int, VoiceRecord> voices;  // sorted by ID, as the file wants them
  bool definedVoices[256] = {};
  std::vector<SourceChar> tracks[kMmlTrackCount];
};

// Reading a song: false with the first error. `chars` is the whole text; the
// standard reader blanks its comments out in place.
bool ReadQuellonSong(std::vector<SourceChar>& chars, const SourceChar& fileEnd, Song& song, MmlError& error);
bool ReadStandardSong(std::vector<SourceChar>& chars, const SourceChar& fileEnd, Song& song, MmlError& error);

// Shared readers

// What tells the dialects' song texts apart, line by line.
struct SongLineReaders {
  bool (*Directive)(Cursor&, Song&, MmlError&);  // the cursor on '#'
  bool (*ParseVoice)(Cursor&, int&, VoiceRecord&, MmlError&);
  bool (*TrackLine)(Cursor&, Song&, MmlError&);  // the cursor on a track letter
};
// Reads every line of a text: a directive, a voice definition or a track line.
bool ReadSongLines(Cursor& c, Song& song, const SongLineReaders& readers, MmlError& error);

// The track a letter names (0 = A ... 8 = P), or -1.
int TrackIndex(char c);
bool AtLineEnd(const Cursor& c);
// Only blanks (and a comment) may follow on the line.
bool ExpectLineEnd(Cursor& c, const char* after, MmlError& error);
// A double-quoted string, its bytes as written; with `escapes`, \" and \\ stand
// for " and \.
bool ReadSongString(Cursor& c, bool escapes, std::string& bytes, MmlError& error);
// The rest of a #title or PDX-name directive (`name` as written, `start` its '#'):
// the string, once per song, without its end mark (0D 0A 1A for a title, 00 for
// the name), then the line's end.
bool ReadTitleOrPdx(Cursor& c, Song& song, bool isTitle, bool escapes, const SourceChar& start, const std::string& name,
                    MmlError& error);
// One voice definition through `parse`, kept unless its number is taken.
bool VoiceDefinition(Cursor& c, Song& song, bool (*parse)(Cursor&, int&, VoiceRecord&, MmlError&), MmlError& error);
// The rest of the line as track text, appended to every named track, and a blank
// where the line ended so commands never run on into the next line.
void AppendTrackText(Cursor& c, Song& song, const bool (&named)[kMmlTrackCount]);
