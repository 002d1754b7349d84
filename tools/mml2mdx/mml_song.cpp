/*
 * Reads a song line by line for both dialects. ReadSongLines skips blanks, line breaks and ';'
 * comments, then routes each line by its first character: '#' goes to the dialect's directive
 * reader, '@' goes to VoiceDefinition with the dialect's voice parser, and a track letter goes to
 * the dialect's track-line reader. Readers fill the Song and stop at the first error.
 */
#include "mml_song.h"

int TrackIndex(char c) {
  for (int i = 0; i < kMmlTrackCount; ++i) {
    if (kTrackNames[i] == c) return i;
  }
  return -1;
}

// A ';' counts as the line's end, so a comment may follow any directive or track text.
bool AtLineEnd(const Cursor& c) { return AtEnd(c) || Peek(c) == '\n' || Peek(c) == ';'; }

bool ExpectLineEnd(Cursor& c, const char* after, MmlError& error) {
  SkipBlanks(c);
  if (!AtLineEnd(c)) return Fail(error, Here(c), std::string("unexpected text after ") + after);
  return true;
}

bool ReadSongString(Cursor& c, bool escapes, std::string& bytes, MmlError& error) {
  SkipBlanks(c);
  SourceChar start = Here(c);
  if (Peek(c) != '"') return Fail(error, start, "expected a double-quoted string");
  Advance(c);
  bytes.clear();
  for (;;) {
    // A line break ends the search, so a string never spans lines; the error points at the opening
    // quote.
    if (AtEnd(c) || Peek(c) == '\n') return Fail(error, start, "string is never closed");
    char ch = Peek(c);
    Advance(c);
    if (ch == '"') break;
    if (escapes && ch == '\\' && (Peek(c) == '"' || Peek(c) == '\\')) {
      ch = Peek(c);
      Advance(c);
    }
    // A carriage return is never kept in the bytes.
    if (ch == '\r') continue;
    bytes.push_back(ch);
  }
  return true;
}

bool ReadTitleOrPdx(Cursor& c, Song& song, bool isTitle, bool escapes, const SourceChar& start, const std::string& name,
                    MmlError& error) {
  bool& seen = isTitle ? song.hasTitle : song.hasPdx;
  if (seen) return Fail(error, start, name + " given twice");
  seen = true;
  std::string& bytes = isTitle ? song.title : song.pdx;
  if (!ReadSongString(c, escapes, bytes, error)) return false;
  if (isTitle && bytes.find('\x1A') != std::string::npos) {
    return Fail(error, start, "the title must not contain the byte 1A");
  }
  if (!isTitle && bytes.find('\0') != std::string::npos) {
    return Fail(error, start, "the PDX name must not contain the byte 00");
  }
  return ExpectLineEnd(c, name.c_str(), error);
}

bool VoiceDefinition(Cursor& c, Song& song, bool (*parse)(Cursor&, int&, VoiceRecord&, MmlError&), MmlError& error) {
  SourceChar start = Here(c);
  int id = 0;
  VoiceRecord record{};
  if (!parse(c, id, record, error)) return false;
  // A repeated number fails at the definition's start and leaves the first record in place.
  if (song.definedVoices[id]) return Fail(error, start, "voice @" + std::to_string(id) + " defined twice");
  song.definedVoices[id] = true;
  song.voices[id] = record;
  return ExpectLineEnd(c, "the voice", error);
}

void AppendTrackText(Cursor& c, Song& song, const bool (&named)[kMmlTrackCount]) {
  std::vector<SourceChar> text;
  while (!AtLineEnd(c)) {
    text.push_back(Here(c));
    Advance(c);
  }
  // The blank takes the position where the line ended, or the file's end position at the end of
  // the text, so errors after a line's last command point there.
  SourceChar separator = Here(c);
  separator.c = ' ';
  text.push_back(separator);
  for (int i = 0; i < kMmlTrackCount; ++i) {
    if (named[i]) song.tracks[i].insert(song.tracks[i].end(), text.begin(), text.end());
  }
}

bool ReadSongLines(Cursor& c, Song& song, const SongLineReaders& readers, MmlError& error) {
  for (;;) {
    SkipBlanksAndLines(c);
    if (AtEnd(c)) return true;
    char ch = Peek(c);
    bool ok = false;
    if (ch == '#') {
      ok = readers.Directive(c, song, error);
    } else if (ch == '@') {
      ok = VoiceDefinition(c, song, readers.ParseVoice, error);
    } else if (TrackIndex(ch) >= 0) {
      ok = readers.TrackLine(c, song, error);
    } else {
      ok = Fail(error, Here(c), "expected a #directive, a voice '@n = {', or a track line starting with A-H or P-W");
    }
    if (!ok) return false;
  }
}
