/*
 * Compiles the commands that both MML dialects share into track bytes, appending them to the
 * vector that `t.out` points at. The readers take text from the Cursor and report the first
 * problem through `Fail` into `*t.error`, returning false. The writers (`Put`, `PutWord`,
 * `PutNote`, `PutRest`, `PutTempo`) append bytes. Along the way `t.clocks` totals the track's
 * playing time and `t.octave` holds the current octave. `t.repeats` is a stack of open '[' whose
 * placeholder bytes are patched when their ']' is read. `FinishTrack` comes last: it rejects open
 * repeats, writes the end or loop jump and copies the totals into `MmlTrackInfo`.
 */
#include "mml_track_writer.h"

#include <cctype>
#include <string>

#include "mdx_commands.h"
#include "mml_layout.h"

namespace {

constexpr int kMaxNoteByteClocks = 256;                       // one note command holds 1-256 clocks
constexpr int kMaxRestByteClocks = 128;                       // one rest byte holds 1-128 clocks
constexpr int kSemitoneOfLetter[7] = {9, 11, 0, 2, 4, 5, 7};  // a b c d e f g

}  // namespace

void Put(TrackCompiler& t, uint8_t b) { t.out->push_back(b); }

// Writes the high byte first. A negative value comes out in two's complement, so -3 is written as
// FF FD.
void PutWord(TrackCompiler& t, int value) {
  Put(t, static_cast<uint8_t>((value >> 8) & 0xFF));
  Put(t, static_cast<uint8_t>(value & 0xFF));
}

// A jump word counts from the byte after its operand; it must fit a signed word.
bool JumpWord(TrackCompiler& t, size_t commandAt, size_t target, const SourceChar& where, int& word) {
  // The subtraction is done in signed `long long` because a backward jump has `target` below
  // `commandAt`, and unsigned `size_t` arithmetic would wrap.
  long long distance = static_cast<long long>(target) - static_cast<long long>(commandAt + kMdxJumpLength);
  if (distance < -32768 || distance > 32767) {
    return Fail(*t.error, where, "jump of " + std::to_string(distance) + " bytes does not fit a signed word");
  }
  word = static_cast<int>(distance);
  return true;
}

// Blanks before the number are skipped, so "v 12" reads the same as "v12".
bool ReadArg(Cursor& c, TrackCompiler& t, long long low, long long high, const char* what, long long& value) {
  SkipBlanks(c);
  return ReadNumberIn(c, low, high, what, value, *t.error);
}

bool ReadComma(Cursor& c, TrackCompiler& t) {
  SkipBlanks(c);
  if (Peek(c) != ',') return Fail(*t.error, Here(c), "expected ','");
  Advance(c);
  return true;
}

// One length term: "4", "%30" or nothing (the default length), then dots.
bool ReadLengthTerm(Cursor& c, TrackCompiler& t, bool allowDefault, uint64_t& clocks) {
  // The error position is taken before anything is consumed, so a bad term is reported at its
  // first character.
  SourceChar start = Here(c);
  long long number = 0;
  uint64_t base = 0;
  if (Peek(c) == '%') {
    Advance(c);
    if (!ReadMmlNumber(c, false, number, *t.error)) return false;
    if (number == 0) return Fail(*t.error, start, "a length of 0 clocks");
    base = static_cast<uint64_t>(number);
  } else if (std::isdigit(static_cast<unsigned char>(Peek(c)))) {
    if (!ReadMmlNumber(c, false, number, *t.error)) return false;
    // A plain number must divide the whole note evenly: "4" gives 192/4 = 48 clocks, while "5"
    // fails because 192 % 5 = 2, and "0" fails before the division.
    if (number == 0 || kClocksPerWholeNote % number != 0) {
      return Fail(*t.error, start,
                  "length " + std::to_string(number) + " does not divide a whole note (192 clocks); write %clocks");
    }
    base = static_cast<uint64_t>(kClocksPerWholeNote / number);
  } else if (allowDefault) {
    base = t.defaultLength;
  } else {
    return Fail(*t.error, start, "expected a length");
  }
  // Each dot adds half of the previous addition: "4." is 48+24 = 72 and "4.." is 72+12 = 84. "%3."
  // fails because 3 cannot be halved.
  uint64_t total = base;
  uint64_t added = base;
  while (Peek(c) == '.') {
    if (added % 2 != 0) return Fail(*t.error, Here(c), "the dot would make a fraction of a clock");
    added /= 2;
    total += added;
    Advance(c);
  }
  clocks = total;
  return true;
}

// A note's or rest's full length: a term, then any number of "^term" additions.
bool ReadLength(Cursor& c, TrackCompiler& t, const SourceChar& owner, uint64_t& clocks, bool allowDefault) {
  // Only the first term may fall back to the default length; each term after '^' must be written
  // out. For example, "4^8" is 48+24 = 72. The limit is checked on the sum, not on each term.
  if (!ReadLengthTerm(c, t, allowDefault, clocks)) return false;
  while (Peek(c) == '^') {
    Advance(c);
    uint64_t more = 0;
    if (!ReadLengthTerm(c, t, false, more)) return false;
    clocks += more;
  }
  if (clocks > kMaxNoteClocks) {
    return Fail(
        *t.error, owner,
        "length overflow: " + std::to_string(clocks) + " clocks (at most " + std::to_string(kMaxNoteClocks) + ")");
  }
  return true;
}

// Each piece stores its length minus one, so a full 256-clock piece is byte 255. For example, 600
// clocks becomes tie/note/255 twice (512 clocks), then note/87 for the remaining 88.
void PutNote(TrackCompiler& t, int note, uint64_t clocks, bool tiedToNext) {
  const uint8_t noteByte = static_cast<uint8_t>(kMdxNoteFirst + note);
  // Longer than one command holds: tied pieces of the same pitch. A tie stands
  // before the note it joins to the next.
  while (clocks > kMaxNoteByteClocks) {
    Put(t, kMdxTie);
    Put(t, noteByte);
    Put(t, static_cast<uint8_t>(kMaxNoteByteClocks - 1));
    clocks -= kMaxNoteByteClocks;
  }
  if (tiedToNext) Put(t, kMdxTie);
  Put(t, noteByte);
  Put(t, static_cast<uint8_t>(clocks - 1));
}

// A rest has no command byte: each byte is its own length minus one. For example, 300 clocks is
// written as 127, 127, 43 (128+128+44).
void PutRest(TrackCompiler& t, uint64_t clocks) {
  while (clocks > kMaxRestByteClocks) {
    Put(t, static_cast<uint8_t>(kMaxRestByteClocks - 1));
    clocks -= kMaxRestByteClocks;
  }
  Put(t, static_cast<uint8_t>(clocks - 1));
}

void PutTempo(TrackCompiler& t, int timerB) {
  Put(t, kMdxTempo);
  Put(t, static_cast<uint8_t>(timerB));
  // Only the first tempo written before any time has passed is kept. A later one at clock 0 leaves
  // `startTimerB` unchanged because it is no longer negative.
  if (t.clocks == 0 && t.startTimerB < 0) t.startTimerB = timerB;
}

// Accidentals accumulate, so "c++" raises by 2 and "c-" gives -1, outside 0-11. The result is
// range-checked only after it is combined with the octave in `ReadNotePitch`.
int ReadAccidentals(Cursor& c, int semitone) {
  for (;;) {
    if (Peek(c) == '+' || Peek(c) == '#') {
      ++semitone;
    } else if (Peek(c) == '-') {
      --semitone;
    } else {
      return semitone;
    }
    Advance(c);
  }
}

bool ReadNotePitch(Cursor& c, TrackCompiler& t, const SourceChar& owner, int& note) {
  // Only lowercase letters are accepted, which is what makes the `Peek(c) - 'a'` index into the
  // seven-entry table valid.
  if (Peek(c) < 'a' || Peek(c) > 'g') return Fail(*t.error, Here(c), "expected a note (a-g)");
  int semitone = kSemitoneOfLetter[Peek(c) - 'a'];
  Advance(c);
  semitone = ReadAccidentals(c, semitone);
  note = NoteNumber(t.octave, semitone);
  if (note < kLowestNote || note > kHighestNote) {
    return Fail(*t.error, owner, "note out of range (o0d+ to o8d are playable)");
  }
  return true;
}

// The scan works on a copy of the cursor, so `c` moves only when '&' is found. In the standard
// dialect a '|' ends the search instead of being skipped.
bool ReadTie(Cursor& c, const TrackCompiler& t) {
  const bool barLines = t.rules->dialect == MmlDialect::kQuellon;
  Cursor after = c;
  for (;;) {
    SkipBlanks(after);
    if (!barLines || Peek(after) != '|') break;
    Advance(after);
  }
  if (Peek(after) != '&') return false;
  Advance(after);
  c = after;
  return true;
}

bool NoteCommand(Cursor& c, TrackCompiler& t) {
  SourceChar start = Here(c);
  int note = 0;
  uint64_t clocks = 0;
  if (!ReadNotePitch(c, t, start, note) || !ReadLength(c, t, start, clocks)) return false;
  // The tie is read after the length because `PutNote` must know it before writing the last piece,
  // which is where the tie byte goes.
  PutNote(t, note, clocks, ReadTie(c, t));
  // The time added is the note's full length, however many tied pieces it was split into.
  t.clocks += clocks;
  return true;
}

bool RestCommand(Cursor& c, TrackCompiler& t) {
  SourceChar start = Here(c);
  Advance(c);
  uint64_t clocks = 0;
  if (!ReadLength(c, t, start, clocks)) return false;
  PutRest(t, clocks);
  t.clocks += clocks;
  return true;
}

// Writes the repeat command followed by two zero operands. `countAt` marks the first operand,
// which is patched at ']'. `bodyStart` points past both, where the closing jump returns. The clock
// count is saved so that ']' can multiply the body's time.
bool CompileRepeatOpen(Cursor& c, TrackCompiler& t) {
  OpenRepeat r;
  r.where = Here(c);
  Advance(c);
  Put(t, kMdxRepeatStart);
  r.countAt = t.out->size();
  Put(t, 0);  // count, known at ']'
  Put(t, 0);  // the driver's counter
  r.bodyStart = t.out->size();
  r.clocksAtStart = t.clocks;
  t.repeats.push_back(r);
  return true;
}

// A '/' belongs to the innermost open repeat (`back()`). `escapeAt` marks the escape command
// itself; its word operand stays zero until ']' knows where the repeat ends.
bool CompileRepeatEscape(Cursor& c, TrackCompiler& t) {
  SourceChar where = Here(c);
  Advance(c);
  if (t.repeats.empty()) return Fail(*t.error, where, "'/' outside a repeat");
  OpenRepeat& r = t.repeats.back();
  if (r.escapeAt != kNoEscape) return Fail(*t.error, where, "a second '/' in one repeat");
  r.escapeAt = t.out->size();
  r.clocksAtEscape = t.clocks;
  Put(t, kMdxRepeatEscape);
  PutWord(t, 0);  // known at ']'
  return true;
}

bool CompileRepeatClose(Cursor& c, TrackCompiler& t) {
  SourceChar where = Here(c);
  Advance(c);
  if (t.repeats.empty()) return Fail(*t.error, where, "']' without '['");
  // With no digits after ']', the body plays twice. A written count must be 1-255 so that it fits
  // the count byte.
  long long count = 2;
  SkipBlanks(c);
  if (std::isdigit(static_cast<unsigned char>(Peek(c)))) {
    if (!ReadNumberIn(c, 1, 255, "repeat count", count, *t.error)) return false;
  }
  // The element is copied before `pop_back`, because popping destroys the one that `back()`
  // referred to.
  OpenRepeat r = t.repeats.back();
  t.repeats.pop_back();
  size_t endAt = t.out->size();
  int word = 0;
  // Back to the first command of the body.
  if (!JumpWord(t, endAt, r.bodyStart, where, word)) return false;
  Put(t, kMdxRepeatEnd);
  PutWord(t, word);
  (*t.out)[r.countAt] = static_cast<uint8_t>(count);
  uint64_t n = static_cast<uint64_t>(count);
  if (r.escapeAt != kNoEscape) {
    // The escape lands on the closing command's operand.
    if (!JumpWord(t, r.escapeAt, endAt + 1, where, word)) return false;
    PatchWord(*t.out, r.escapeAt + 1, word);
    uint64_t before = r.clocksAtEscape - r.clocksAtStart;
    uint64_t after = t.clocks - r.clocksAtEscape;
    // The final pass stops at '/', so the part after it plays one time fewer. For example, 48
    // clocks before '/', 24 after and a count of 3 give 3·48 + 2·24 = 192.
    t.clocks = r.clocksAtStart + n * before + (n - 1) * after;
  } else {
    // Without '/', every pass plays the whole body: a 96-clock body with the default count of 2
    // adds 192 clocks.
    t.clocks = r.clocksAtStart + n * (t.clocks - r.clocksAtStart);
  }
  return true;
}

// Writes no bytes. It only records the output position and the clock at which the closing loop
// jump of `FinishTrack` will land.
bool LoopPoint(Cursor& c, TrackCompiler& t) {
  SourceChar where = Here(c);
  Advance(c);
  if (!t.repeats.empty()) return Fail(*t.error, where, "loop point 'L' inside a repeat");
  if (t.hasLoop) return Fail(*t.error, where, "a second loop point 'L'");
  t.hasLoop = true;
  t.loopAt = t.out->size();
  t.loopClocks = t.clocks;
  t.loopWhere = where;
  return true;
}

// The argument is range-checked before any byte is written, so a failed command leaves the output
// untouched.
bool OneByteArg(Cursor& c, TrackCompiler& t, uint8_t command, long long low, long long high, const char* what) {
  long long value = 0;
  if (!ReadArg(c, t, low, high, what, value)) return false;
  Put(t, command);
  Put(t, static_cast<uint8_t>(value));
  return true;
}

// Returns false without consuming "ON"/"OF" when they are absent, but the leading blanks stay
// skipped, so the caller goes on to read numbers. "OF" is matched on two letters; any third letter
// is left for the next command.
bool LfoSwitch(Cursor& c, TrackCompiler& t, uint8_t command) {
  SkipBlanks(c);
  if (Peek(c) != 'O' || (PeekNext(c) != 'N' && PeekNext(c) != 'F')) return false;
  Put(t, command);
  Put(t, PeekNext(c) == 'N' ? kMdxLfoOn : kMdxLfoOff);
  Advance(c);
  Advance(c);
  return true;
}

bool ChipLfo(Cursor& c, TrackCompiler& t, uint8_t pmdFlag, long long pmsHigh, long long amsHigh) {
  if (LfoSwitch(c, t, kMdxChipLfo)) return true;
  long long wave = 0, lfrq = 0, pmd = 0, amd = 0, pms = 0, ams = 0, sync = 0;
  if (!ReadArg(c, t, 0, 3, "chip LFO wave", wave) || !ReadComma(c, t) || !ReadArg(c, t, 0, 255, "LFRQ", lfrq) ||
      !ReadComma(c, t) || !ReadArg(c, t, 0, 127, "PMD", pmd) || !ReadComma(c, t) ||
      !ReadArg(c, t, 0, 127, "AMD", amd) || !ReadComma(c, t) || !ReadArg(c, t, 0, pmsHigh, "PMS", pms) ||
      !ReadComma(c, t) || !ReadArg(c, t, 0, amsHigh, "AMS", ams)) {
    return false;
  }
  SkipBlanks(c);
  if (Peek(c) == ',') {
    Advance(c);
    if (!ReadArg(c, t, 0, 1, "LFO sync", sync)) return false;
  }
  Put(t, kMdxChipLfo);
  // Sync goes into bit 6 and the wave into the low two bits. For example, sync 1 with wave 2 gives
  // 0x42.
  Put(t, static_cast<uint8_t>(sync << 6 | wave));
  Put(t, static_cast<uint8_t>(lfrq));
  Put(t, static_cast<uint8_t>(pmdFlag | pmd));
  Put(t, static_cast<uint8_t>(amd));
  // PMS fills the high nibble and AMS the low one. The caller's `pmsHigh`/`amsHigh` bound them so
  // they do not overlap.
  Put(t, static_cast<uint8_t>(pms << 4 | ams));
  return true;
}

namespace {

// @v fine volume, @t Timer B, @n voice; the cursor on the '@'.
bool AtCommand(Cursor& c, TrackCompiler& t) {
  SourceChar start = Here(c);
  Advance(c);
  long long value = 0;
  char what = Peek(c);
  if (what == 'v') {
    Advance(c);
    if (!ReadArg(c, t, 0, 127, "@v volume", value)) return false;
    Put(t, kMdxVolume);
    // This writes the same volume command as plain 'v', but with the value offset by
    // `kMdxFineVolume`.
    Put(t, static_cast<uint8_t>(kMdxFineVolume + value));
  } else if (what == 't') {
    Advance(c);
    if (!ReadArg(c, t, 0, 255, "Timer B value", value)) return false;
    PutTempo(t, static_cast<int>(value));
  } else {
    // The number is read with no blank skipping, which matches `ReadCommonCommand` entering here
    // only when a digit directly follows '@'.
    if (!ReadNumberIn(c, 0, 255, "voice number", value, *t.error)) return false;
    // On FM tracks a voice must have been defined earlier; `definedVoices` is indexed by the
    // already-checked 0-255 number.
    if (t.rules->isFm && !t.rules->definedVoices[value]) {
      return Fail(*t.error, start, "voice @" + std::to_string(value) + " is not defined");
    }
    Put(t, kMdxVoice);
    Put(t, static_cast<uint8_t>(value));
  }
  return true;
}

}  // namespace

// `handled` starts true and is cleared only for commands not recognised here, in which case
// nothing is consumed and true is returned. A false return always means an error.
bool ReadCommonCommand(Cursor& c, TrackCompiler& t, bool& handled) {
  SourceChar start = Here(c);
  char ch = Peek(c);
  handled = true;
  if (ch == 'r') return RestCommand(c, t);
  if (ch == '[') return CompileRepeatOpen(c, t);
  if (ch == '/') return CompileRepeatEscape(c, t);
  if (ch == ']') return CompileRepeatClose(c, t);
  if (ch == 'L') return LoopPoint(c, t);
  if (ch == '@') {
    char what = PeekNext(c);
    if (what == 'v' || what == 't' || std::isdigit(static_cast<unsigned char>(what))) return AtCommand(c, t);
    handled = false;
    return true;
  }
  // 'MD' is matched on two letters. Any other 'M' reaches the switch's default and is left for the
  // dialect's own reader.
  if (ch == 'M' && PeekNext(c) == 'D') {
    Advance(c);
    Advance(c);
    return OneByteArg(c, t, kMdxLfoDelay, 0, 255, "LFO delay");
  }
  long long value = 0;
  switch (ch) {
    case 'o':
      Advance(c);
      if (!ReadArg(c, t, 0, 8, "octave", value)) return false;
      t.octave = static_cast<int>(value);
      return true;
    case '>':
      Advance(c);
      // '>' and '<' keep the same 0-8 octave bounds as 'o', failing instead of clamping.
      if (t.octave == 8) return Fail(*t.error, start, "octave above 8");
      ++t.octave;
      return true;
    case '<':
      Advance(c);
      if (t.octave == 0) return Fail(*t.error, start, "octave below 0");
      --t.octave;
      return true;
    case 'v': Advance(c); return OneByteArg(c, t, kMdxVolume, 0, 15, "volume");
    case 'q': Advance(c); return OneByteArg(c, t, kMdxGate, 1, 8, "gate q");
    case 'p': Advance(c); return OneByteArg(c, t, kMdxPan, 0, 3, "pan");
    case 'k': Advance(c); return OneByteArg(c, t, kMdxKeyOnDelay, 0, 255, "key-on delay");
    case 'W':
      Advance(c);
      Put(t, kMdxSyncWait);
      return true;
    case '(':
      Advance(c);
      Put(t, kMdxSofter);
      return true;
    case ')':
      Advance(c);
      Put(t, kMdxLouder);
      return true;
    case 'D':
      Advance(c);
      if (!ReadArg(c, t, -32768, 32767, "detune", value)) return false;
      Put(t, kMdxDetune);
      // A negative detune is masked to 16 bits: -1 is written as FF FF.
      PutWord(t, static_cast<int>(value & 0xFFFF));
      return true;
    case 'y': {
      Advance(c);
      long long reg = 0;
      if (!ReadArg(c, t, 0, 255, "register", reg) || !ReadComma(c, t) ||
          !ReadArg(c, t, 0, 255, "register value", value)) {
        return false;
      }
      Put(t, kMdxRegisterWrite);
      Put(t, static_cast<uint8_t>(reg));
      Put(t, static_cast<uint8_t>(value));
      return true;
    }
    case 'w':
      Advance(c);
      if (!t.rules->hasNoise) return Fail(*t.error, start, "noise ('w') exists only on track H");
      SkipBlanks(c);
      Put(t, kMdxNoise);
      // A digit after 'w' turns noise on with that frequency ORed into `kMdxNoiseOn`; a bare 'w'
      // writes a 0 operand.
      if (std::isdigit(static_cast<unsigned char>(Peek(c)))) {
        if (!ReadNumberIn(c, 0, 31, "noise frequency", value, *t.error)) return false;
        Put(t, static_cast<uint8_t>(kMdxNoiseOn | value));
      } else {
        Put(t, 0);  // plain 'w': noise off
      }
      return true;
    default: handled = false; return true;
  }
}

bool FinishTrack(TrackCompiler& t, const SourceChar& end, MmlTrackInfo& info) {
  // The error is reported at the innermost '[' still open.
  if (!t.repeats.empty()) return Fail(*t.error, t.repeats.back().where, "repeat '[' is never closed");
  if (t.hasLoop) {
    // A loop point with no time after it is rejected. For example, "c4 L" leaves `clocks ==
    // loopClocks == 48`.
    if (t.clocks == t.loopClocks) return Fail(*t.error, t.loopWhere, "nothing to play after the loop point 'L'");
    int word = 0;
    // The jump runs from the current end of the track back to `loopAt`. A distance that is too
    // long is reported at `end`, since no single command is to blame.
    if (!JumpWord(t, t.out->size(), t.loopAt, end, word)) return false;
    Put(t, kMdxLoop);
    PutWord(t, word);
  } else {
    Put(t, kMdxLoop);
    Put(t, kMdxTrackEnd);
  }
  info.clocks = t.clocks;
  info.loops = t.hasLoop;
  // A track without a loop reports a loop start of 0.
  info.loopClocks = t.hasLoop ? t.loopClocks : 0;
  info.startTimerB = t.startTimerB;
  return true;
}
