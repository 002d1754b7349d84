// Our own dialect's track commands: the ones it writes differently from the
// standard dialect (rounded tempo, raw LFO words, bar lines).
#include "mml_track_writer.h"

#include <cctype>
#include <string>

#include "mdx_commands.h"

namespace {

// MP / MA: "ON", "OF", or wave,period,amplitude as the bytes hold them.
bool software_lfo(Cursor& c, TrackCompiler& t, uint8_t command) {
  if (LfoSwitch(c, t, command)) return true;
  long long wave = 0, period = 0, amplitude = 0;
  if (!read_arg(c, t, 0, 7, "LFO wave", wave) || !read_comma(c, t) || !read_arg(c, t, 0, 65535, "LFO period", period) ||
      !read_comma(c, t) || !read_arg(c, t, -32768, 32767, "LFO amplitude", amplitude)) {
    return false;
  }
  put(t, command);
  put(t, static_cast<uint8_t>(wave));
  put_word(t, static_cast<int>(period));
  put_word(t, static_cast<int>(amplitude & 0xFFFF));
  return true;
}

}  // namespace

bool ReadQuellonCommand(Cursor& c, TrackCompiler& t) {
  SourceChar start = here(c);
  char ch = peek(c);
  if (ch >= 'a' && ch <= 'g') return note_command(c, t);
  bool handled = false;
  if (!ReadCommonCommand(c, t, handled)) return false;
  if (handled) return true;
  if (ch == 'M') {
    advance(c);
    char kind = peek(c);
    advance(c);
    if (kind == 'P') return software_lfo(c, t, kMdxPitchLfo);
    if (kind == 'A') return software_lfo(c, t, kMdxVolumeLfo);
    if (kind == 'H') return ChipLfo(c, t, 0, 7, 3);  // PMD as written; PMS and AMS checked
    return fail(*t.Error, start, "unknown command 'M" + std::string(1, kind ? kind : ' ') + "'");
  }
  advance(c);
  long long value = 0;
  switch (ch) {
    case '|':  // bar lines are for the reader only
      return true;
    case 'l': {
      skip_blanks(c);
      uint64_t clocks = 0;
      if (!read_length_term(c, t, false, clocks)) return false;
      if (clocks > kMaxNoteClocks)
        return fail(*t.Error, start, "length overflow: " + std::to_string(clocks) + " clocks");
      t.DefaultLength = clocks;
      return true;
    }
    case '&': return fail(*t.Error, start, "'&' must follow a note");  // a note reads its own
    case 'S': return one_byte_arg(c, t, kMdxSyncSend, 0, 15, "sync track");
    case '@':
      if (peek(c) == 'q') {
        advance(c);
        if (!read_arg(c, t, 0, 128, "@q clocks", value)) return false;
        put(t, kMdxGate);
        put(t, value == 0 ? 8 : static_cast<uint8_t>(256 - value));  // @q0: full length, as q8
        return true;
      }
      return fail(*t.Error, start, "unknown command '@" + std::string(1, peek(c) ? peek(c) : ' ') + "'");
    case 't': {
      if (!read_arg(c, t, 1, 100000, "tempo", value)) return false;
      int timer_b = timer_b_for_bpm(static_cast<int>(value));
      if (timer_b < 0) return fail(*t.Error, start, "tempo " + std::to_string(value) + " is out of reach (20-4882)");
      PutTempo(t, timer_b);
      return true;
    }
    default: break;
  }
  return fail(*t.Error, start, "unknown command '" + std::string(1, ch) + "'");
}
