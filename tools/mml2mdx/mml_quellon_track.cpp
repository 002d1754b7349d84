// Our own dialect's track commands: the ones it writes differently from the
// standard dialect (rounded tempo, the LFO's step written as given, bar lines).
#include "mml_track_writer.h"

#include <cctype>
#include <string>

#include "mdx_commands.h"

namespace {

// MP / MA: "ON", "OF", or wave,quarter,step: the period means what it means in
// the standard dialect (clocks per quarter cycle, so the word written is the
// half cycle, two quarters); the step per clock is written as given.
bool CompileSoftwareLfo(Cursor& c, TrackCompiler& t, uint8_t command) {
  if (LfoSwitch(c, t, command)) return true;
  long long wave = 0, quarter = 0, amplitude = 0;
  if (!ReadArg(c, t, 0, 7, "LFO wave", wave) || !ReadComma(c, t) ||
      !ReadArg(c, t, 0, 32767, "LFO quarter period", quarter) || !ReadComma(c, t) ||
      !ReadArg(c, t, -32768, 32767, "LFO amplitude", amplitude)) {
    return false;
  }
  Put(t, command);
  Put(t, static_cast<uint8_t>(wave));
  PutWord(t, static_cast<int>(2 * quarter));
  PutWord(t, static_cast<int>(amplitude & 0xFFFF));
  return true;
}

}  // namespace

bool ReadQuellonCommand(Cursor& c, TrackCompiler& t) {
  SourceChar start = Here(c);
  char ch = Peek(c);
  if (ch >= 'a' && ch <= 'g') return NoteCommand(c, t);
  bool handled = false;
  if (!ReadCommonCommand(c, t, handled)) return false;
  if (handled) return true;
  if (ch == 'M') {
    Advance(c);
    char kind = Peek(c);
    Advance(c);
    if (kind == 'P') return CompileSoftwareLfo(c, t, kMdxPitchLfo);
    if (kind == 'A') return CompileSoftwareLfo(c, t, kMdxVolumeLfo);
    if (kind == 'H') return ChipLfo(c, t, 0, 7, 3);  // PMD as written; PMS and AMS checked
    return Fail(*t.error, start, "unknown command 'M" + std::string(1, kind ? kind : ' ') + "'");
  }
  Advance(c);
  long long value = 0;
  switch (ch) {
    case '|':  // bar lines are for the reader only
      return true;
    case 'l': {
      SkipBlanks(c);
      uint64_t clocks = 0;
      if (!ReadLengthTerm(c, t, false, clocks)) return false;
      if (clocks > kMaxNoteClocks)
        return Fail(*t.error, start, "length overflow: " + std::to_string(clocks) + " clocks");
      t.defaultLength = clocks;
      return true;
    }
    case '&': return Fail(*t.error, start, "'&' must follow a note");  // a note reads its own
    case 'S': return OneByteArg(c, t, kMdxSyncSend, 0, 15, "sync track");
    case '@':
      if (Peek(c) == 'q') {
        Advance(c);
        if (!ReadArg(c, t, 0, 128, "@q clocks", value)) return false;
        Put(t, kMdxGate);
        Put(t, value == 0 ? 8 : static_cast<uint8_t>(256 - value));  // @q0: full length, as q8
        return true;
      }
      return Fail(*t.error, start, "unknown command '@" + std::string(1, Peek(c) ? Peek(c) : ' ') + "'");
    case 't': {
      if (!ReadArg(c, t, 1, 100000, "tempo", value)) return false;
      int timerB = TimerBForBpm(static_cast<int>(value));
      if (timerB < 0) return Fail(*t.error, start, "tempo " + std::to_string(value) + " is out of reach (20-4882)");
      PutTempo(t, timerB);
      return true;
    }
    default: break;
  }
  return Fail(*t.error, start, "unknown command '" + std::string(1, ch) + "'");
}
