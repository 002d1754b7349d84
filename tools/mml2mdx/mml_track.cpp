/*
 * Skips blanks and line breaks and passes each command to the dialect's reader. This continues
 * until the text ends or stopped is set, then FinishTrack closes the track.
 */
#include "mml_track.h"

#include "mml_track_writer.h"

// o0 d+ (semitone 3) gives 0; o8 d gives 96 + 2 - 3 = 95.
int NoteNumber(int octave, int semitone) { return octave * 12 + semitone - 3; }

bool CompileTrack(const std::vector<SourceChar>& text, const SourceChar& end, const TrackRules& rules,
                  std::vector<uint8_t>& out, MmlTrackInfo& info, MmlError& error) {
  Cursor c{&text, 0, end};
  TrackCompiler t;
  t.rules = &rules;
  t.out = &out;
  t.error = &error;
  const auto readCommand = rules.dialect == MmlDialect::kStandard ? ReadStandardCommand : ReadQuellonCommand;
  while (!t.stopped) {
    char ch = Peek(c);
    if (ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n') {
      Advance(c);
      continue;
    }
    if (AtEnd(c)) break;
    if (!readCommand(c, t)) return false;
  }
  return FinishTrack(t, end, info);
}
