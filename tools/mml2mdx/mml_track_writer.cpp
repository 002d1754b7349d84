#include "mml_track_writer.h"

#include <cctype>
#include <string>

#include "mdx_commands.h"

namespace {

constexpr int kMaxNoteByteClocks = 256;                       // one note command holds 1-256 clocks
constexpr int kMaxRestByteClocks = 128;                       // one rest byte holds 1-128 clocks
constexpr int kSemitoneOfLetter[7] = {9, 11, 0, 2, 4, 5, 7};  // a b c d e f g

}  // namespace

void put(TrackCompiler& t, uint8_t b) { t.Out->push_back(b); }

void put_word(TrackCompiler& t, int value) {
  put(t, static_cast<uint8_t>((value >> 8) & 0xFF));
  put(t, static_cast<uint8_t>(value & 0xFF));
}

void patch_word(TrackCompiler& t, size_t at, int value) {
  (*t.Out)[at] = static_cast<uint8_t>((value >> 8) & 0xFF);
  (*t.Out)[at + 1] = static_cast<uint8_t>(value & 0xFF);
}

// A jump word counts from the byte after its operand; it must fit a signed word.
bool jump_word(TrackCompiler& t, size_t command_at, size_t target, const SourceChar& where, int& word) {
  long long distance = static_cast<long long>(target) - static_cast<long long>(command_at + kMdxJumpLength);
  if (distance < -32768 || distance > 32767) {
    return fail(*t.Error, where, "jump of " + std::to_string(distance) + " bytes does not fit a signed word");
  }
  word = static_cast<int>(distance);
  return true;
}

bool read_arg(Cursor& c, TrackCompiler& t, long long low, long long high, const char* what, long long& value) {
  skip_blanks(c);
  return read_number_in(c, low, high, what, value, *t.Error);
}

bool read_comma(Cursor& c, TrackCompiler& t) {
  skip_blanks(c);
  if (peek(c) != ',') return fail(*t.Error, here(c), "expected ','");
  advance(c);
  return true;
}

// One length term: "4", "%30" or nothing (the default length), then dots.
bool read_length_term(Cursor& c, TrackCompiler& t, bool allow_default, uint64_t& clocks) {
  SourceChar start = here(c);
  long long number = 0;
  uint64_t base = 0;
  if (peek(c) == '%') {
    advance(c);
    if (!read_number(c, false, number, *t.Error)) return false;
    if (number == 0) return fail(*t.Error, start, "a length of 0 clocks");
    base = static_cast<uint64_t>(number);
  } else if (std::isdigit(static_cast<unsigned char>(peek(c)))) {
    if (!read_number(c, false, number, *t.Error)) return false;
    if (number == 0 || kClocksPerWholeNote % number != 0) {
      return fail(*t.Error, start,
                  "length " + std::to_string(number) + " does not divide a whole note (192 clocks); write %clocks");
    }
    base = static_cast<uint64_t>(kClocksPerWholeNote / number);
  } else if (allow_default) {
    base = t.DefaultLength;
  } else {
    return fail(*t.Error, start, "expected a length");
  }
  uint64_t total = base;
  uint64_t added = base;
  while (peek(c) == '.') {
    if (added % 2 != 0) return fail(*t.Error, here(c), "the dot would make a fraction of a clock");
    added /= 2;
    total += added;
    advance(c);
  }
  clocks = total;
  return true;
}

// A note's or rest's full length: a term, then any number of "^term" additions.
bool read_length(Cursor& c, TrackCompiler& t, const SourceChar& owner, uint64_t& clocks, bool allowDefault) {
  if (!read_length_term(c, t, allowDefault, clocks)) return false;
  while (peek(c) == '^') {
    advance(c);
    uint64_t more = 0;
    if (!read_length_term(c, t, false, more)) return false;
    clocks += more;
  }
  if (clocks > kMaxNoteClocks) {
    return fail(
        *t.Error, owner,
        "length overflow: " + std::to_string(clocks) + " clocks (at most " + std::to_string(kMaxNoteClocks) + ")");
  }
  return true;
}

void put_note(TrackCompiler& t, int note, uint64_t clocks, bool tiedToNext) {
  const uint8_t noteByte = static_cast<uint8_t>(kMdxNoteFirst + note);
  // Longer than one command holds: tied pieces of the same pitch. A tie stands
  // before the note it joins to the next.
  while (clocks > kMaxNoteByteClocks) {
    put(t, kMdxTie);
    put(t, noteByte);
    put(t, static_cast<uint8_t>(kMaxNoteByteClocks - 1));
    clocks -= kMaxNoteByteClocks;
  }
  if (tiedToNext) put(t, kMdxTie);
  put(t, noteByte);
  put(t, static_cast<uint8_t>(clocks - 1));
}

void put_rest(TrackCompiler& t, uint64_t clocks) {
  while (clocks > kMaxRestByteClocks) {
    put(t, static_cast<uint8_t>(kMaxRestByteClocks - 1));
    clocks -= kMaxRestByteClocks;
  }
  put(t, static_cast<uint8_t>(clocks - 1));
}

void PutTempo(TrackCompiler& t, int timerB) {
  put(t, kMdxTempo);
  put(t, static_cast<uint8_t>(timerB));
  if (t.Clocks == 0 && t.startTimerB < 0) t.startTimerB = timerB;
}

int read_accidentals(Cursor& c, int semitone) {
  for (;;) {
    if (peek(c) == '+' || peek(c) == '#') {
      ++semitone;
    } else if (peek(c) == '-') {
      --semitone;
    } else {
      return semitone;
    }
    advance(c);
  }
}

bool ReadNotePitch(Cursor& c, TrackCompiler& t, const SourceChar& owner, int& note) {
  if (peek(c) < 'a' || peek(c) > 'g') return fail(*t.Error, here(c), "expected a note (a-g)");
  int semitone = kSemitoneOfLetter[peek(c) - 'a'];
  advance(c);
  semitone = read_accidentals(c, semitone);
  note = note_number(t.Octave, semitone);
  if (note < kLowestNote || note > kHighestNote) {
    return fail(*t.Error, owner, "note out of range (o0d+ to o8d are playable)");
  }
  return true;
}

bool ReadTie(Cursor& c, const TrackCompiler& t) {
  const bool barLines = t.Rules->Dialect == MmlDialect::kQuellon;
  Cursor after = c;
  for (;;) {
    skip_blanks(after);
    if (!barLines || peek(after) != '|') break;
    advance(after);
  }
  if (peek(after) != '&') return false;
  advance(after);
  c = after;
  return true;
}

bool note_command(Cursor& c, TrackCompiler& t) {
  SourceChar start = here(c);
  int note = 0;
  uint64_t clocks = 0;
  if (!ReadNotePitch(c, t, start, note) || !read_length(c, t, start, clocks)) return false;
  put_note(t, note, clocks, ReadTie(c, t));
  t.Clocks += clocks;
  return true;
}

bool rest_command(Cursor& c, TrackCompiler& t) {
  SourceChar start = here(c);
  advance(c);
  uint64_t clocks = 0;
  if (!read_length(c, t, start, clocks)) return false;
  put_rest(t, clocks);
  t.Clocks += clocks;
  return true;
}

bool repeat_open(Cursor& c, TrackCompiler& t) {
  OpenRepeat r;
  r.Where = here(c);
  advance(c);
  put(t, kMdxRepeatStart);
  r.CountAt = t.Out->size();
  put(t, 0);  // count, known at ']'
  put(t, 0);  // the driver's counter
  r.BodyStart = t.Out->size();
  r.ClocksAtStart = t.Clocks;
  t.Repeats.push_back(r);
  return true;
}

bool repeat_escape(Cursor& c, TrackCompiler& t) {
  SourceChar where = here(c);
  advance(c);
  if (t.Repeats.empty()) return fail(*t.Error, where, "'/' outside a repeat");
  OpenRepeat& r = t.Repeats.back();
  if (r.EscapeAt != kNoEscape) return fail(*t.Error, where, "a second '/' in one repeat");
  r.EscapeAt = t.Out->size();
  r.ClocksAtEscape = t.Clocks;
  put(t, kMdxRepeatEscape);
  put_word(t, 0);  // known at ']'
  return true;
}

bool repeat_close(Cursor& c, TrackCompiler& t) {
  SourceChar where = here(c);
  advance(c);
  if (t.Repeats.empty()) return fail(*t.Error, where, "']' without '['");
  long long count = 2;
  skip_blanks(c);
  if (std::isdigit(static_cast<unsigned char>(peek(c)))) {
    if (!read_number_in(c, 1, 255, "repeat count", count, *t.Error)) return false;
  }
  OpenRepeat r = t.Repeats.back();
  t.Repeats.pop_back();
  size_t end_at = t.Out->size();
  int word = 0;
  // Back to the first command of the body.
  if (!jump_word(t, end_at, r.BodyStart, where, word)) return false;
  put(t, kMdxRepeatEnd);
  put_word(t, word);
  (*t.Out)[r.CountAt] = static_cast<uint8_t>(count);
  uint64_t n = static_cast<uint64_t>(count);
  if (r.EscapeAt != kNoEscape) {
    // The escape lands on the closing command's operand.
    if (!jump_word(t, r.EscapeAt, end_at + 1, where, word)) return false;
    patch_word(t, r.EscapeAt + 1, word);
    uint64_t before = r.ClocksAtEscape - r.ClocksAtStart;
    uint64_t after = t.Clocks - r.ClocksAtEscape;
    t.Clocks = r.ClocksAtStart + n * before + (n - 1) * after;
  } else {
    t.Clocks = r.ClocksAtStart + n * (t.Clocks - r.ClocksAtStart);
  }
  return true;
}

bool loop_point(Cursor& c, TrackCompiler& t) {
  SourceChar where = here(c);
  advance(c);
  if (!t.Repeats.empty()) return fail(*t.Error, where, "loop point 'L' inside a repeat");
  if (t.HasLoop) return fail(*t.Error, where, "a second loop point 'L'");
  t.HasLoop = true;
  t.LoopAt = t.Out->size();
  t.LoopClocks = t.Clocks;
  t.LoopWhere = where;
  return true;
}

bool one_byte_arg(Cursor& c, TrackCompiler& t, uint8_t command, long long low, long long high, const char* what) {
  long long value = 0;
  if (!read_arg(c, t, low, high, what, value)) return false;
  put(t, command);
  put(t, static_cast<uint8_t>(value));
  return true;
}

bool LfoSwitch(Cursor& c, TrackCompiler& t, uint8_t command) {
  skip_blanks(c);
  if (peek(c) != 'O' || (peek_next(c) != 'N' && peek_next(c) != 'F')) return false;
  put(t, command);
  put(t, peek_next(c) == 'N' ? kMdxLfoOn : kMdxLfoOff);
  advance(c);
  advance(c);
  return true;
}

bool ChipLfo(Cursor& c, TrackCompiler& t, uint8_t pmdFlag, long long pmsHigh, long long amsHigh) {
  if (LfoSwitch(c, t, kMdxChipLfo)) return true;
  long long wave = 0, lfrq = 0, pmd = 0, amd = 0, pms = 0, ams = 0, sync = 0;
  if (!read_arg(c, t, 0, 3, "chip LFO wave", wave) || !read_comma(c, t) || !read_arg(c, t, 0, 255, "LFRQ", lfrq) ||
      !read_comma(c, t) || !read_arg(c, t, 0, 127, "PMD", pmd) || !read_comma(c, t) ||
      !read_arg(c, t, 0, 127, "AMD", amd) || !read_comma(c, t) || !read_arg(c, t, 0, pmsHigh, "PMS", pms) ||
      !read_comma(c, t) || !read_arg(c, t, 0, amsHigh, "AMS", ams)) {
    return false;
  }
  skip_blanks(c);
  if (peek(c) == ',') {
    advance(c);
    if (!read_arg(c, t, 0, 1, "LFO sync", sync)) return false;
  }
  put(t, kMdxChipLfo);
  put(t, static_cast<uint8_t>(sync << 6 | wave));
  put(t, static_cast<uint8_t>(lfrq));
  put(t, static_cast<uint8_t>(pmdFlag | pmd));
  put(t, static_cast<uint8_t>(amd));
  put(t, static_cast<uint8_t>(pms << 4 | ams));
  return true;
}

namespace {

// @v fine volume, @t Timer B, @n voice; the cursor on the '@'.
bool at_command(Cursor& c, TrackCompiler& t) {
  SourceChar start = here(c);
  advance(c);
  long long value = 0;
  char what = peek(c);
  if (what == 'v') {
    advance(c);
    if (!read_arg(c, t, 0, 127, "@v volume", value)) return false;
    put(t, kMdxVolume);
    put(t, static_cast<uint8_t>(kMdxFineVolume + value));
  } else if (what == 't') {
    advance(c);
    if (!read_arg(c, t, 0, 255, "Timer B value", value)) return false;
    PutTempo(t, static_cast<int>(value));
  } else {
    if (!read_number_in(c, 0, 255, "voice number", value, *t.Error)) return false;
    if (t.Rules->IsFm && !t.Rules->DefinedVoices[value]) {
      return fail(*t.Error, start, "voice @" + std::to_string(value) + " is not defined");
    }
    put(t, kMdxVoice);
    put(t, static_cast<uint8_t>(value));
  }
  return true;
}

}  // namespace

bool ReadCommonCommand(Cursor& c, TrackCompiler& t, bool& handled) {
  SourceChar start = here(c);
  char ch = peek(c);
  handled = true;
  if (ch == 'r') return rest_command(c, t);
  if (ch == '[') return repeat_open(c, t);
  if (ch == '/') return repeat_escape(c, t);
  if (ch == ']') return repeat_close(c, t);
  if (ch == 'L') return loop_point(c, t);
  if (ch == '@') {
    char what = peek_next(c);
    if (what == 'v' || what == 't' || std::isdigit(static_cast<unsigned char>(what))) return at_command(c, t);
    handled = false;
    return true;
  }
  if (ch == 'M' && peek_next(c) == 'D') {
    advance(c);
    advance(c);
    return one_byte_arg(c, t, kMdxLfoDelay, 0, 255, "LFO delay");
  }
  long long value = 0;
  switch (ch) {
    case 'o':
      advance(c);
      if (!read_arg(c, t, 0, 8, "octave", value)) return false;
      t.Octave = static_cast<int>(value);
      return true;
    case '>':
      advance(c);
      if (t.Octave == 8) return fail(*t.Error, start, "octave above 8");
      ++t.Octave;
      return true;
    case '<':
      advance(c);
      if (t.Octave == 0) return fail(*t.Error, start, "octave below 0");
      --t.Octave;
      return true;
    case 'v': advance(c); return one_byte_arg(c, t, kMdxVolume, 0, 15, "volume");
    case 'q': advance(c); return one_byte_arg(c, t, kMdxGate, 1, 8, "gate q");
    case 'p': advance(c); return one_byte_arg(c, t, kMdxPan, 0, 3, "pan");
    case 'k': advance(c); return one_byte_arg(c, t, kMdxKeyOnDelay, 0, 255, "key-on delay");
    case 'W':
      advance(c);
      put(t, kMdxSyncWait);
      return true;
    case '(':
      advance(c);
      put(t, kMdxSofter);
      return true;
    case ')':
      advance(c);
      put(t, kMdxLouder);
      return true;
    case 'D':
      advance(c);
      if (!read_arg(c, t, -32768, 32767, "detune", value)) return false;
      put(t, kMdxDetune);
      put_word(t, static_cast<int>(value & 0xFFFF));
      return true;
    case 'y': {
      advance(c);
      long long reg = 0;
      if (!read_arg(c, t, 0, 255, "register", reg) || !read_comma(c, t) ||
          !read_arg(c, t, 0, 255, "register value", value)) {
        return false;
      }
      put(t, kMdxRegisterWrite);
      put(t, static_cast<uint8_t>(reg));
      put(t, static_cast<uint8_t>(value));
      return true;
    }
    case 'w':
      advance(c);
      if (!t.Rules->HasNoise) return fail(*t.Error, start, "noise ('w') exists only on track H");
      skip_blanks(c);
      put(t, kMdxNoise);
      if (std::isdigit(static_cast<unsigned char>(peek(c)))) {
        if (!read_number_in(c, 0, 31, "noise frequency", value, *t.Error)) return false;
        put(t, static_cast<uint8_t>(kMdxNoiseOn | value));
      } else {
        put(t, 0);  // plain 'w': noise off
      }
      return true;
    default: handled = false; return true;
  }
}

bool FinishTrack(TrackCompiler& t, const SourceChar& end, MmlTrackInfo& info) {
  if (!t.Repeats.empty()) return fail(*t.Error, t.Repeats.back().Where, "repeat '[' is never closed");
  if (t.HasLoop) {
    if (t.Clocks == t.LoopClocks) return fail(*t.Error, t.LoopWhere, "nothing to play after the loop point 'L'");
    int word = 0;
    if (!jump_word(t, t.Out->size(), t.LoopAt, end, word)) return false;
    put(t, kMdxLoop);
    put_word(t, word);
  } else {
    put(t, kMdxLoop);
    put(t, kMdxTrackEnd);
  }
  info.Clocks = t.Clocks;
  info.Loops = t.HasLoop;
  info.LoopClocks = t.HasLoop ? t.LoopClocks : 0;
  info.startTimerB = t.startTimerB;
  return true;
}
