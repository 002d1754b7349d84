#include "mml_track.h"

#include "mml_track_writer.h"

int note_number(int octave, int semitone) { return octave * 12 + semitone - 3; }

bool compile_track(const std::vector<SourceChar>& text, const SourceChar& end, const TrackRules& rules,
                   std::vector<uint8_t>& out, MmlTrackInfo& info, MmlError& error) {
  Cursor c{&text, 0, end};
  TrackCompiler t;
  t.Rules = &rules;
  t.Out = &out;
  t.Error = &error;
  const auto readCommand = rules.Dialect == MmlDialect::kStandard ? ReadStandardCommand : ReadQuellonCommand;
  while (!t.stopped) {
    char ch = peek(c);
    if (ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n') {
      advance(c);
      continue;
    }
    if (at_end(c)) break;
    if (!readCommand(c, t)) return false;
  }
  return FinishTrack(t, end, info);
}
