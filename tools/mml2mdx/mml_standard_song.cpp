// The standard dialect's song text: `/* */` and `;` comments, #title and #pcmfile,
// voice definitions with their rows first, and track lines whose first character
// names the track.
#include "mml_compiler.h"
#include "mml_song.h"

#include <cctype>

namespace {

bool IsBlank(char ch) { return ch == ' ' || ch == '\t' || ch == '\r'; }

// Blanks out comments in place, keeping line breaks and so every position: `/*`
// to `*/` (over lines if need be) and `;` to the end of the line. A directive's
// quoted string is text, whatever it holds.
bool BlankComments(std::vector<SourceChar>& chars, MmlError& error) {
  bool lineStart = true;
  bool directiveLine = false;
  bool inString = false;
  for (size_t i = 0; i < chars.size(); ++i) {
    char& ch = chars[i].c;
    if (ch == '\n') {
      lineStart = true;
      directiveLine = inString = false;
      continue;
    }
    if (lineStart && !IsBlank(ch)) {
      lineStart = false;
      directiveLine = ch == '#';
    }
    if (directiveLine && ch == '"') inString = !inString;
    if (inString) continue;
    if (ch == ';') {
      for (; i < chars.size() && chars[i].c != '\n'; ++i) chars[i].c = ' ';
      --i;
    } else if (ch == '/' && i + 1 < chars.size() && chars[i + 1].c == '*') {
      const SourceChar open = chars[i];
      size_t end = i + 2;
      while (end + 1 < chars.size() && !(chars[end].c == '*' && chars[end + 1].c == '/')) ++end;
      if (end + 1 >= chars.size()) return Fail(error, open, "comment '/*' is never closed");
      for (size_t k = i; k <= end + 1; ++k) {
        if (chars[k].c != '\n') chars[k].c = ' ';
      }
      i = end + 1;
    }
  }
  return true;
}

bool Directive(Cursor& c, Song& song, MmlError& error) {
  SourceChar start = Here(c);
  Advance(c);  // '#'
  std::string word;
  while (std::isalpha(static_cast<unsigned char>(Peek(c)))) {
    word.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(Peek(c)))));
    Advance(c);
  }
  if (word == "title") return ReadTitleOrPdx(c, song, true, false, start, "#title", error);
  // #pdx is our own spelling of the bank name; the dialect's is #pcmfile.
  if (word == "pcmfile" || word == "pdx") return ReadTitleOrPdx(c, song, false, false, start, "#" + word, error);
  return Fail(error, start, "unknown directive '#" + word + "' (#title, #pcmfile)");
}

// "A text": only the first character names the track; the MML follows it.
bool TrackLine(Cursor& c, Song& song, MmlError&) {
  bool named[kMmlTrackCount] = {};
  named[TrackIndex(Peek(c))] = true;
  Advance(c);
  AppendTrackText(c, song, named);
  return true;
}

}  // namespace

bool ReadStandardSong(std::vector<SourceChar>& chars, const SourceChar& fileEnd, Song& song, MmlError& error) {
  if (!BlankComments(chars, error)) return false;
  Cursor c{&chars, 0, fileEnd};
  return ReadSongLines(c, song, {Directive, ParseStandardVoice, TrackLine}, error);
}
