// The standard dialect's track commands: the ones it writes differently from ours
// (ties before the note, portamento, note numbers, floored tempo, wrapping @q, LFO
// words worked out from the written shape, sync by track letter, sample rate, `!`).
#include "mml_song.h"
#include "mml_track_writer.h"

#include <cctype>
#include <string>

#include "mdx_commands.h"

namespace {

constexpr int kLowestStandardBpm = 19;     // Timer B 0
constexpr int kHighestStandardBpm = 4882;  // Timer B 255
constexpr int kPortamentoUnitsPerSemitone = 16384;
constexpr int kMaxPortamentoClocks = 256;  // one note command
constexpr long long kPitchLfoStepScale = 256;
constexpr long long kVolumeLfoStepScale = 128;  // a volume LFO swings one way only
constexpr int kHighestPcmRate = 4;              // F4: 15.6 kHz

// 256 − ⌊78125 ⁄ (16 · bpm)⌋: floored, as the dialect's files have it (ours rounds).
int FlooredTimerB(int bpm) { return 256 - 78125 / (16 * bpm); }

bool FitsWord(long long value) { return value >= -32768 && value <= 32767; }

// The glide after "_": octave steps (they stay in force), then the target pitch
// and optionally the note's length, when the start note gave none. Writes the
// portamento command for a start note of `clocks`.
bool ReadPortamento(Cursor& c, TrackCompiler& t, int note, bool hasLength, uint64_t& clocks) {
  Advance(c);  // '_'
  for (;;) {
    SkipBlanks(c);
    if (Peek(c) == '>' && t.octave < 8) {
      ++t.octave;
    } else if (Peek(c) == '<' && t.octave > 0) {
      --t.octave;
    } else {
      break;
    }
    Advance(c);
  }
  SourceChar targetAt = Here(c);
  int target = 0;
  if (!ReadNotePitch(c, t, targetAt, target)) return false;
  const bool targetHasLength = Peek(c) == '%' || std::isdigit(static_cast<unsigned char>(Peek(c)));
  if (hasLength && targetHasLength) return Fail(*t.error, Here(c), "a second length: the glide's note has one already");
  if (targetHasLength && !ReadLength(c, t, targetAt, clocks)) return false;
  if (clocks > kMaxPortamentoClocks) {
    return Fail(*t.error, targetAt, "a glide lasts one note of at most 256 clocks, not " + std::to_string(clocks));
  }
  // The change per clock in 1/16384 semitone, rounded toward zero.
  const long long step =
      (target - note) * static_cast<long long>(kPortamentoUnitsPerSemitone) / static_cast<long long>(clocks);
  if (!FitsWord(step)) {
    return Fail(*t.error, targetAt,
                "glide of " + std::to_string(target - note) + " semitones in " + std::to_string(clocks) +
                    " clocks is too steep for one word");
  }
  Put(t, kMdxPortamento);
  PutWord(t, static_cast<int>(step & 0xFFFF));
  return true;
}

// A note: pitch, length, an optional glide "_target", an optional tie "&".
bool StandardNote(Cursor& c, TrackCompiler& t) {
  SourceChar start = Here(c);
  int note = 0;
  if (!ReadNotePitch(c, t, start, note)) return false;
  const bool hasLength = Peek(c) == '%' || std::isdigit(static_cast<unsigned char>(Peek(c)));
  uint64_t clocks = 0;
  if (!ReadLength(c, t, start, clocks)) return false;
  SkipBlanks(c);
  if (Peek(c) == '_' && !ReadPortamento(c, t, note, hasLength, clocks)) return false;
  PutNote(t, note, clocks, ReadTie(c, t));
  t.clocks += clocks;
  return true;
}

// n<number>[,length]: a note by its number, 0 (o0d+) to 95 (o8d).
bool NumberedNote(Cursor& c, TrackCompiler& t) {
  SourceChar start = Here(c);
  Advance(c);
  long long note = 0;
  if (!ReadArg(c, t, kLowestNote, kHighestNote, "note number", note)) return false;
  uint64_t clocks = t.defaultLength;
  SkipBlanks(c);
  if (Peek(c) == ',') {
    Advance(c);
    SkipBlanks(c);
    if (!ReadLength(c, t, start, clocks, false)) return false;
  }
  PutNote(t, static_cast<int>(note), clocks, ReadTie(c, t));
  t.clocks += clocks;
  return true;
}

// MP / MA: "ON", "OF", or wave,quarter,amplitude: the wave byte as written, then
// the half cycle (two quarters) and the change per clock of a ramp that reaches
// the amplitude in one quarter, in 1/256 of the amplitude's unit (a pitch swing),
// or 1/128 (a volume swing, one-sided).
bool SoftwareLfo(Cursor& c, TrackCompiler& t, uint8_t command, long long stepScale) {
  if (LfoSwitch(c, t, command)) return true;
  SourceChar start = Here(c);
  long long wave = 0, quarter = 0, amplitude = 0;
  if (!ReadArg(c, t, 0, 7, "LFO wave", wave) || !ReadComma(c, t) ||
      !ReadArg(c, t, 1, 16383, "LFO quarter period", quarter) || !ReadComma(c, t) ||
      !ReadArg(c, t, -32768, 32767, "LFO amplitude", amplitude)) {
    return false;
  }
  const long long step = amplitude * stepScale / quarter;
  if (!FitsWord(step)) return Fail(*t.error, start, "LFO amplitude too large for its period");
  Put(t, command);
  Put(t, static_cast<uint8_t>(wave));
  PutWord(t, static_cast<int>(2 * quarter));
  PutWord(t, static_cast<int>(step & 0xFFFF));
  return true;
}

// S<track>: a letter A-H or P-W (Q-W: the PCM tracks of a sixteen-track song), or a number 0-8.
bool SyncSend(Cursor& c, TrackCompiler& t) {
  SkipBlanks(c);
  if (const int track = TrackIndex(Peek(c)); track >= 0) {
    Advance(c);
    Put(t, kMdxSyncSend);
    Put(t, static_cast<uint8_t>(track));
    return true;
  }
  return OneByteArg(c, t, kMdxSyncSend, 0, 8, "sync track (A-H, P or 0-8)");
}

}  // namespace

bool ReadStandardCommand(Cursor& c, TrackCompiler& t) {
  SourceChar start = Here(c);
  char ch = Peek(c);
  if (ch >= 'a' && ch <= 'g') return StandardNote(c, t);
  if (ch == 'n') return NumberedNote(c, t);
  bool handled = false;
  if (!ReadCommonCommand(c, t, handled)) return false;
  if (handled) return true;
  if (ch == 'M') {
    Advance(c);
    char kind = Peek(c);
    Advance(c);
    if (kind == 'P') return SoftwareLfo(c, t, kMdxPitchLfo, kPitchLfoStepScale);
    if (kind == 'A') return SoftwareLfo(c, t, kMdxVolumeLfo, kVolumeLfoStepScale);
    if (kind == 'H') return ChipLfo(c, t, kMdxChipLfoPmd, 15, 15);  // PMS, AMS: any nibble
    return Fail(*t.error, start, "unknown command 'M" + std::string(1, kind ? kind : ' ') + "'");
  }
  Advance(c);
  long long value = 0;
  switch (ch) {
    case 'l': {
      SkipBlanks(c);
      uint64_t clocks = 0;
      if (!ReadLength(c, t, start, clocks, false)) return false;
      t.defaultLength = clocks;
      return true;
    }
    case '&': return Fail(*t.error, start, "'&' must follow a note");
    case '_': return Fail(*t.error, start, "'_' must follow a note");
    case '!':  // the rest of this track is not read
      t.stopped = true;
      return true;
    case 'S': return SyncSend(c, t);
    case 'F':
      if (t.rules->isFm) return Fail(*t.error, start, "the sample rate ('F') exists only on the PCM tracks P-W");
      return OneByteArg(c, t, kMdxNoise, 0, kHighestPcmRate, "sample rate");
    case '@':
      if (Peek(c) == 'q') {
        // Clocks before the end, wrapping past 256 as the dialect's files do.
        Advance(c);
        if (!ReadArg(c, t, 0, 255, "@q clocks", value)) return false;
        Put(t, kMdxGate);
        Put(t, static_cast<uint8_t>((256 - value) & 0xFF));
        return true;
      }
      return Fail(*t.error, start, "unknown command '@" + std::string(1, Peek(c) ? Peek(c) : ' ') + "'");
    case 't':
      if (!ReadArg(c, t, kLowestStandardBpm, kHighestStandardBpm, "tempo (quarter notes per minute)", value)) {
        return false;
      }
      PutTempo(t, FlooredTimerB(static_cast<int>(value)));
      return true;
    default: break;
  }
  return Fail(*t.error, start, "unknown command '" + std::string(1, ch) + "'");
}
