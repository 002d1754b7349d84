#include "sequencer.h"

#include <algorithm>
#include <climits>

#include "mdx_commands.h"
#include "opm_chip.h"

namespace {

constexpr uint32_t kNever = UINT32_MAX;
constexpr int kNotes = 96;
constexpr int kKeyCodeOfNote[12] = {0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14};
// Carriers per connection, as a mask of M1, M2, C1, C2 (register order).
constexpr uint8_t kCarrierMask[8] = {0x8, 0x8, 0x8, 0x8, 0xC, 0xE, 0xE, 0xF};

bool IsFm(int t) { return t < kFmTracks; }
int PcmChannel(int t) { return t - kFmTracks; }

void WriteFm(Sequencer& seq, uint8_t reg, uint8_t value) {
  if (seq.out.OnFmWrite) seq.out.OnFmWrite(seq.out.context, reg, value);
}

int16_t Signed16(const uint8_t* p) { return static_cast<int16_t>((p[0] << 8) | p[1]); }

// ---- Software LFOs -----------------------------------------------------------
//
// The stored word is the number of clocks in half a cycle and the stored
// amplitude the change per clock in 1/256 unit (1/64 semitone for pitch, @v for
// volume): a song's MPw,q,a is written as word 2q and amplitude a·256/q. Shapes
// are computed in half-clock steps, so an odd word keeps its exact cycle.
//
// Pitch, centred on the note, peak A = amplitude · word / 2 / 256, cycle 2 · word:
//   triangle  from the centre up to +A after word/2 clocks, down to −A, back
//   saw       from the centre up to +A at half a cycle, a jump to −A, up again
//             (half the triangle's slope, so both have the same depth and cycle)
//   square    +A for the first half cycle, −A for the second
//   random    a new draw in ±amplitude · word / 256 every word clocks
// Volume, as attenuation only: the same waves lifted so that they start at the
// set volume and never play louder, swinging |amplitude| · word / 256 @v units
// peak to peak per cycle (the triangle rises for a half cycle and falls back;
// the saw rises over the whole cycle; the square is 0, then the swing; a random
// draw falls in 0 … the swing).

// Twice the centred wave at the LFO's step, in clocks of amplitude (−word … word).
int64_t CentredShapeTwice(SoftLfoWave wave, int64_t step, int64_t word) {
  const int64_t m = step % (2 * word);
  switch (wave) {
    case SoftLfoWave::kSaw: return ((m + word) % (2 * word)) - word;
    case SoftLfoWave::kSquare: return m < word ? word : -word;
    case SoftLfoWave::kTriangle: return 2 * m <= word ? 2 * m : 2 * m <= 3 * word ? 2 * word - 2 * m : 2 * m - 4 * word;
    case SoftLfoWave::kRandom: break;
  }
  return 0;
}

// Twice the attenuating wave at the LFO's step, in clocks of amplitude (0 … 2 · word).
int64_t AttenuationShapeTwice(SoftLfoWave wave, int64_t step, int64_t word) {
  const int64_t m = step % (2 * word);
  switch (wave) {
    case SoftLfoWave::kSaw: return m;
    case SoftLfoWave::kSquare: return m < word ? 0 : 2 * word;
    case SoftLfoWave::kTriangle: return m <= word ? 2 * m : 4 * word - 2 * m;
    case SoftLfoWave::kRandom: break;
  }
  return 0;
}

SoftLfoWave WaveOf(const SoftLfo& lfo) { return static_cast<SoftLfoWave>(lfo.wave & 3); }
int64_t WordOf(const SoftLfo& lfo) { return std::max<int>(1, lfo.period); }

// Far past any pitch or attenuation an LFO can move, and within 32 bits.
int32_t ClampLfo(int64_t v) {
  constexpr int64_t kLimit = int64_t{1} << 24;
  return static_cast<int32_t>(std::clamp(v, -kLimit, kLimit));
}

// The pitch LFO's offset in 1/64 semitone; bit 2 of the wave counts the
// amplitude in whole units instead of 1/256.
int32_t PitchLfoOffset(const SoftLfo& lfo) {
  if (!lfo.enabled) return 0;
  const int64_t word = WordOf(lfo);
  int64_t v = WaveOf(lfo) == SoftLfoWave::kRandom ? lfo.amplitude * word * lfo.randomDraw / 32768
                                                  : lfo.amplitude * CentredShapeTwice(WaveOf(lfo), lfo.step, word) / 2;
  if (!(lfo.wave & kSoftLfoWideBit)) v /= 256;
  return ClampLfo(v);
}

// The volume LFO's added attenuation in @v units, never below 0.
int32_t VolumeLfoAttenuation(const SoftLfo& lfo) {
  if (!lfo.enabled) return 0;
  const int64_t word = WordOf(lfo);
  const int64_t depth = lfo.amplitude < 0 ? -int64_t{lfo.amplitude} : lfo.amplitude;
  const int64_t v = WaveOf(lfo) == SoftLfoWave::kRandom
                        ? depth * word * (lfo.randomDraw + 32768) / 65536
                        : depth * AttenuationShapeTwice(WaveOf(lfo), lfo.step, word) / 2;
  return ClampLfo(v / 256);
}

// The random wave holds a draw for a word of clocks, then draws the next one.
void DrawSoftLfoValue(SoftLfo& lfo) {
  if (WaveOf(lfo) != SoftLfoWave::kRandom) return;
  if (lfo.step % WordOf(lfo) != 0) return;
  uint32_t x = lfo.randomState;  // xorshift32
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 5;
  lfo.randomState = x;
  lfo.randomDraw = static_cast<int32_t>(x >> 16) - 32768;  // −32768…32767
}

// ---- FM channel writes ----------------------------------------------------------

uint8_t SlotMask(const TrackState& tr) { return tr.hasVoice ? (tr.voice[kVoiceSlotMask] & 15) : 15; }

void WritePitch(Sequencer& seq, int t) {
  TrackState& tr = seq.track[t];
  if (tr.note < 0 || !seq.out.OnFmWrite) return;  // without a chip, nobody hears the pitch
  int64_t p = int64_t{64} * tr.note + tr.detune + (tr.portamentoOffset >> 8) + PitchLfoOffset(tr.pitchLfo);
  p = std::clamp<int64_t>(p, 0, kNotes * 64 - 1);
  if (p == tr.writtenPitch) return;
  tr.writtenPitch = static_cast<int32_t>(p);
  const int n = static_cast<int>(p >> 6);
  WriteFm(seq, static_cast<uint8_t>(kRegKeyCode + t), static_cast<uint8_t>(((n / 12) << 4) | kKeyCodeOfNote[n % 12]));
  WriteFm(seq, static_cast<uint8_t>(kRegKeyFraction + t), static_cast<uint8_t>((p & 63) << 2));
}

void WriteLevels(Sequencer& seq, int t) {
  TrackState& tr = seq.track[t];
  if (!tr.hasVoice || !seq.out.OnFmWrite) return;
  const uint8_t carriers = kCarrierMask[tr.voice[kVoiceFbCon] & 7];
  const int32_t attenuation = VolumeAttenuation(tr.volume) + VolumeLfoAttenuation(tr.volumeLfo);
  for (int o = 0; o < 4; ++o) {
    int32_t tl = tr.voice[kVoiceTl + o] & 0x7F;
    if (carriers & (1 << o)) tl = std::clamp(tl + attenuation, 0, kMaxAttenuation);
    if (tl == tr.writtenTl[o]) continue;
    tr.writtenTl[o] = tl;
    WriteFm(seq, static_cast<uint8_t>(kRegTotalLevel + 8 * o + t), static_cast<uint8_t>(tl));
  }
}

void WritePanFbCon(Sequencer& seq, int t) {
  const TrackState& tr = seq.track[t];
  const uint8_t fbcon = tr.hasVoice ? (tr.voice[kVoiceFbCon] & 0x3F) : 0;
  WriteFm(seq, static_cast<uint8_t>(kRegPanFbCon + t), static_cast<uint8_t>(((tr.pan & 3) << 6) | fbcon));
}

void LoadVoice(Sequencer& seq, int t, const uint8_t* v) {
  TrackState& tr = seq.track[t];
  std::copy(v, v + kVoiceRecordSize, tr.voice);
  tr.hasVoice = true;
  WritePanFbCon(seq, t);
  for (int o = 0; o < 4; ++o) {
    const int s = t + 8 * o;
    WriteFm(seq, static_cast<uint8_t>(kRegDt1Mul + s), v[kVoiceDt1Mul + o]);
    WriteFm(seq, static_cast<uint8_t>(kRegKsAr + s), v[kVoiceKsAr + o]);
    WriteFm(seq, static_cast<uint8_t>(kRegAmeD1r + s), v[kVoiceAmeD1r + o]);
    WriteFm(seq, static_cast<uint8_t>(kRegDt2D2r + s), v[kVoiceDt2D2r + o]);
    WriteFm(seq, static_cast<uint8_t>(kRegD1lRr + s), v[kVoiceD1lRr + o]);
    tr.writtenTl[o] = -1;
  }
  WriteLevels(seq, t);
}

// The single ADPCM voice of a nine-track song has no volume control: its volume
// commands are read and ignored, and samples play at their own level.
void SetVolume(Sequencer& seq, int t, uint8_t operand) {
  seq.track[t].volume = operand;
  if (IsFm(t)) WriteLevels(seq, t);
  else if (seq.trackCount == kMaxTracks && seq.out.OnPcmVolume)
    seq.out.OnPcmVolume(seq.out.context, PcmChannel(t), operand);
}

// The clock being processed keys the running note on.
bool KeysOnNow(const TrackState& tr) { return tr.note >= 0 && tr.elapsed == tr.keyOnAt; }

void MarkSounded(Sequencer& seq, int t) { seq.soundedTracks = static_cast<uint16_t>(seq.soundedTracks | (1u << t)); }

void KeyOn(Sequencer& seq, int t) {
  TrackState& tr = seq.track[t];
  tr.keyed = true;
  MarkSounded(seq, t);
  if (IsFm(t)) {
    if (tr.forcedKeyOff) WriteFm(seq, kRegKeyOn, static_cast<uint8_t>(t));
    if (tr.chipLfoSync) {
      WriteFm(seq, kRegTest, 0x02);
      WriteFm(seq, kRegTest, 0x00);
    }
    WriteFm(seq, kRegKeyOn, static_cast<uint8_t>((SlotMask(tr) << 3) | t));
  } else if (seq.out.OnPcmNote) {
    seq.out.OnPcmNote(seq.out.context, PcmChannel(t), tr.pcmBank * kPcmBankSize + tr.note);
  }
}

// A PCM sample plays to its end: only FM channels are keyed off.
void KeyOff(Sequencer& seq, int t) {
  TrackState& tr = seq.track[t];
  if (!tr.keyed) return;
  tr.keyed = false;
  if (IsFm(t)) WriteFm(seq, kRegKeyOn, static_cast<uint8_t>(t));
}

void EndTrack(Sequencer& seq, int t) {
  KeyOff(seq, t);
  TrackState& tr = seq.track[t];
  tr.active = false;
  tr.wait = 0;
}

// ---- Notes and rests -------------------------------------------------------------

// The clock of the note at which the gate keys it off (kNever: the note's whole
// length). q n (01–08): after ((n · b) >> 3) + 1 clocks, b the length byte, so q8
// is the whole note; @q (80–FF): 256 − operand clocks before the end, at least one
// clock in; any other operand: the whole length.
uint32_t GateKeyOff(uint8_t gate, uint32_t length) {
  if (gate >= 0x80) return static_cast<uint32_t>(std::max<int64_t>(1, int64_t{length} - (256 - gate)));
  if (gate >= 1 && gate <= 8) {
    const uint32_t at = ((gate * (length - 1)) >> 3) + 1;
    return at >= length ? kNever : at;
  }
  return kNever;
}

void StartNote(Sequencer& seq, int t, int note, uint32_t length) {
  TrackState& tr = seq.track[t];
  // After a tied note that sounds, this one is legato: the key stays down and only
  // the pitch changes. A tie stands before the note it marks: F7 just read keeps
  // this note sounding into the next one.
  const bool legato = tr.tied && tr.keyed;
  tr.tied = tr.tieNext;
  tr.tieNext = false;
  if (!legato) KeyOff(seq, t);
  tr.note = note;
  tr.wait = length;
  tr.elapsed = 0;
  tr.portamentoStep = tr.portamentoNext;
  tr.portamentoNext = 0;
  tr.portamentoOffset = 0;
  // The key-on delay is taken out of the note, whose length stays as written.
  tr.keyOnAt = legato || tr.keyOnDelay >= length ? kNever : tr.keyOnDelay;
  tr.keyOffAt = tr.tied ? kNever : GateKeyOff(tr.gate, length);
  // A gate that would close before the delayed key-on closes one clock after it.
  if (tr.keyOffAt != kNever && tr.keyOnAt != kNever && tr.keyOffAt <= tr.keyOnAt) tr.keyOffAt = tr.keyOnAt + 1;
  if (!legato) {
    tr.pitchLfo.step = tr.volumeLfo.step = 0;
    DrawSoftLfoValue(tr.pitchLfo);
    DrawSoftLfoValue(tr.volumeLfo);
    tr.lfoDelayLeft = tr.lfoDelay;
  }
}

void StartRest(Sequencer& seq, int t, uint32_t length) {
  TrackState& tr = seq.track[t];
  KeyOff(seq, t);
  tr.note = -1;
  tr.wait = length;
  tr.elapsed = 0;
  // A rest ends a tie: the tied note and a tie waiting for a note are dropped.
  tr.tied = tr.tieNext = false;
  tr.portamentoNext = 0;
}

// The per-clock work of a running note: key events, portamento, LFOs.
void NoteClock(Sequencer& seq, int t) {
  TrackState& tr = seq.track[t];
  if (tr.note >= 0) {
    if (tr.elapsed > 0) tr.portamentoOffset += tr.portamentoStep;
    if (tr.elapsed > 0) {
      if (tr.lfoDelayLeft > 0) {
        --tr.lfoDelayLeft;
      } else {
        ++tr.pitchLfo.step;
        ++tr.volumeLfo.step;
        DrawSoftLfoValue(tr.pitchLfo);
        DrawSoftLfoValue(tr.volumeLfo);
      }
    }
    if (IsFm(t)) {
      WritePitch(seq, t);
      WriteLevels(seq, t);
    }
    if (KeysOnNow(tr)) KeyOn(seq, t);
    if (tr.elapsed == tr.keyOffAt) KeyOff(seq, t);
  }
  ++tr.elapsed;
  --tr.wait;
}

// ---- Commands --------------------------------------------------------------------

// Where a jump word leads: `next` (the command after the jump) plus the word; false
// when that lies outside the song.
bool JumpTarget(const Sequencer& seq, uint32_t next, int16_t word, uint32_t& target) {
  const int64_t to = static_cast<int64_t>(next) + word;
  if (to < 0 || to >= static_cast<int64_t>(seq.song.size)) return false;
  target = static_cast<uint32_t>(to);
  return true;
}

// The first command of a repeat, from the operand of its F5 (a jump back to it);
// false when it lies outside the song or has no counter byte before it.
bool RepeatBody(const Sequencer& seq, uint32_t endOperand, uint32_t& body) {
  return JumpTarget(seq, endOperand + 2, Signed16(seq.song.data + endOperand), body) && body > 0;
}

// A repeat's counter lives at the F6's counter byte, just before the repeat's first
// command, so nested and re-entered repeats each keep their own.
uint8_t& RepeatCounter(Sequencer& seq, uint32_t body) { return seq.repeatCounters[body - 1]; }

// F6 repeat start, F5 repeat end, F4 repeat escape: moves the track on or back into
// the repeat; false ends the track (a jump outside the song).
bool RepeatCommand(Sequencer& seq, TrackState& tr, const uint8_t* c, uint32_t next) {
  switch (c[0]) {
    case kMdxRepeatStart:  // its counter byte is the last before the repeat's first command
      RepeatCounter(seq, next) = c[1];
      tr.pos = next;
      return true;
    case kMdxRepeatEnd: {
      uint32_t body;
      if (!RepeatBody(seq, tr.pos + 1, body)) return false;
      uint8_t& counter = RepeatCounter(seq, body);
      if (counter > 1) {
        --counter;
        tr.pos = body;
      } else {
        counter = 0;
        tr.pos = next;
      }
      return true;
    }
    default: {  // escape: on the last pass, continue after the matching F5
      uint32_t endOperand, body;
      if (!JumpTarget(seq, next, Signed16(c + 1), endOperand)) return false;
      if (seq.song.size - endOperand < 2 || !RepeatBody(seq, endOperand, body)) return false;
      uint8_t& counter = RepeatCounter(seq, body);
      if (counter == 1) {
        counter = 0;
        tr.pos = endOperand + 2;  // the command after the F5
      } else {
        tr.pos = next;
      }
      return true;
    }
  }
}

// F1 word: back to the loop point, counting the jump; false ends the track (F1 00,
// or a jump outside the song).
bool LoopCommand(Sequencer& seq, int t, const uint8_t* c, uint32_t next) {
  TrackState& tr = seq.track[t];
  uint32_t target;
  if (c[1] == kMdxTrackEnd || !JumpTarget(seq, next, Signed16(c + 1), target)) return false;
  tr.pos = target;
  ++tr.loopJumps;
  if (tr.loopJumps == 1) tr.firstJumpSample = seq.tickSample;
  if (tr.loopJumps == 2) tr.secondJumpSample = seq.tickSample;
  if (t == seq.loopReference && seq.loops < 0xFFFF) ++seq.loops;
  return true;
}

// EC pitch LFO, EB volume LFO: a switch (81 on, any other off) or a new shape,
// which switches the LFO on.
void SoftLfoCommand(SoftLfo& lfo, const uint8_t* c) {
  if (c[1] >= kMdxLfoOff) {
    lfo.enabled = c[1] == kMdxLfoOn;
    return;
  }
  lfo.wave = c[1];
  lfo.period = static_cast<uint16_t>((c[2] << 8) | c[3]);
  lfo.amplitude = Signed16(c + 4);
  lfo.enabled = true;
}

// EA chip LFO: a switch of the channel's PMS/AMS (81 on, any other off), or new
// settings for the chip's one LFO and this channel's depths.
void ChipLfoCommand(Sequencer& seq, int t, const uint8_t* c) {
  TrackState& tr = seq.track[t];
  if (c[1] >= kMdxLfoOff) {
    if (IsFm(t)) WriteFm(seq, static_cast<uint8_t>(kRegPmsAms + t), c[1] == kMdxLfoOn ? tr.pmsAms : 0);
    return;
  }
  tr.chipLfoSync = (c[1] & 0x40) != 0;
  tr.pmsAms = c[5];
  if (IsFm(t)) {
    WriteFm(seq, kRegLfoWave, c[1] & 3);
    WriteFm(seq, kRegLfoRate, c[2]);
    WriteFm(seq, kRegLfoDepth, static_cast<uint8_t>(c[3] | 0x80));
    WriteFm(seq, kRegLfoDepth, static_cast<uint8_t>(c[4] & 0x7F));
    WriteFm(seq, static_cast<uint8_t>(kRegPmsAms + t), c[5]);
  }
}

// Reads commands until one takes time, the track ends, or it waits for a sync.
void ReadCommands(Sequencer& seq, int t) {
  TrackState& tr = seq.track[t];
  const uint32_t size = seq.song.size;
  for (int count = 0; count < kMaxCommandsPerClock && tr.pos < size; ++count) {
    ++seq.work;
    const uint8_t* c = seq.song.data + tr.pos;
    const uint32_t length = MdxCommandLength(c, size - tr.pos);
    // A byte that is no command, or a command cut by the end of the data.
    if (length == 0 || length > size - tr.pos) return EndTrack(seq, t);
    const uint32_t next = tr.pos + length;
    if (c[0] <= kMdxRestLast) {
      tr.pos = next;
      StartRest(seq, t, c[0] + 1u);
      return;
    }
    if (c[0] <= kMdxNoteLast) {
      tr.pos = next;
      StartNote(seq, t, c[0] - kMdxNoteFirst, c[1] + 1u);
      return;
    }
    switch (c[0]) {
      case kMdxTempo: seq.timerB = c[1]; break;
      case kMdxRegisterWrite: WriteFm(seq, c[1], c[2]); break;
      case kMdxVoice:
        if (IsFm(t)) {
          if (const uint8_t* v = FindVoice(seq.song, c[1])) LoadVoice(seq, t, v);
        } else {
          tr.pcmBank = c[1];
        }
        break;
      case kMdxPan:
        tr.pan = c[1] & 3;
        if (IsFm(t)) WritePanFbCon(seq, t);
        else if (seq.out.OnPcmPan) seq.out.OnPcmPan(seq.out.context, PcmChannel(t), tr.pan);
        break;
      case kMdxVolume: SetVolume(seq, t, c[1]); break;
      case kMdxSofter: SetVolume(seq, t, VolumeStepped(tr.volume, -1)); break;
      case kMdxLouder: SetVolume(seq, t, VolumeStepped(tr.volume, 1)); break;
      case kMdxGate: tr.gate = c[1]; break;
      case kMdxTie: tr.tieNext = true; break;
      case kMdxRepeatStart:
      case kMdxRepeatEnd:
      case kMdxRepeatEscape:
        if (!RepeatCommand(seq, tr, c, next)) return EndTrack(seq, t);
        continue;
      case kMdxDetune: tr.detune = Signed16(c + 1); break;
      case kMdxPortamento: tr.portamentoNext = Signed16(c + 1); break;  // for the next note
      case kMdxLoop:
        if (!LoopCommand(seq, t, c, next)) return EndTrack(seq, t);
        continue;
      case kMdxKeyOnDelay: tr.keyOnDelay = c[1]; break;
      case kMdxSyncSend:
        if (c[1] < seq.trackCount) seq.track[c[1]].syncPending = true;
        break;
      case kMdxSyncWait:
        tr.pos = next;
        if (tr.syncPending) {
          tr.syncPending = false;
          continue;
        }
        tr.waitingSync = true;
        return;
      case kMdxNoise:  // noise (FM) or sample rate (PCM)
        if (IsFm(t)) WriteFm(seq, kRegNoise, c[1]);
        else if (seq.out.OnPcmRate) seq.out.OnPcmRate(seq.out.context, PcmChannel(t), c[1]);
        break;
      case kMdxPitchLfo: SoftLfoCommand(tr.pitchLfo, c); break;
      case kMdxVolumeLfo: SoftLfoCommand(tr.volumeLfo, c); break;
      case kMdxChipLfo: ChipLfoCommand(seq, t, c); break;
      case kMdxLfoDelay: tr.lfoDelay = c[1]; break;
      case kMdxPcm8Mode: seq.pcm8Mode = true; break;
      case kMdxExtended:  // the table leaves only E7 00, E7 01 n and E7 03 n
        if (c[1] == kMdxTrackEnd) return EndTrack(seq, t);
        if (c[1] == kMdxFadeOut) seq.fadeRequest = c[2];
        else tr.forcedKeyOff = c[2] != 0;
        break;
    }
    tr.pos = next;
  }
  // Ran off the data, or too many commands without taking time.
  EndTrack(seq, t);
}

}  // namespace

uint32_t SamplesPerTick(uint8_t timerB) { return kSamplesPerTimerBStep * (256u - timerB); }

void SequencerInit(Sequencer& seq, uint32_t maxSongBytes) { seq.repeatCounters.assign(maxSongBytes, 0); }

void SequencerStart(Sequencer& seq, const SongLayout& song, const SequencerOutput& out, int loopReference) {
  seq.song = song;
  if (seq.repeatCounters.size() < song.size) seq.song.size = static_cast<uint32_t>(seq.repeatCounters.size());
  // Only the song's own bytes can hold a counter: a large buffer costs nothing here.
  std::fill_n(seq.repeatCounters.begin(), seq.song.size, 0);
  seq.trackCount = song.data ? song.trackCount : 0;
  seq.out = out;
  seq.timerB = kDefaultTimerB;
  seq.tickSample = 0;
  seq.nextTickSample = 0;
  seq.loopReference = loopReference;
  seq.loops = 0;
  seq.fadeRequest = -1;
  seq.pcm8Mode = false;
  seq.work = 0;
  seq.soundedTracks = 0;
  for (int t = 0; t < kMaxTracks; ++t) {
    seq.track[t] = TrackState{};
    if (t < seq.trackCount) {
      seq.track[t].pos = song.trackOffset[t];
      seq.track[t].active = true;
    }
  }
  // Chip start-up: everything keyed off and silent, both sides open.
  for (int ch = 0; ch < kFmTracks; ++ch) {
    WriteFm(seq, kRegKeyOn, static_cast<uint8_t>(ch));
    WritePanFbCon(seq, ch);
    WriteFm(seq, static_cast<uint8_t>(kRegPmsAms + ch), 0);
  }
  WriteFm(seq, kRegNoise, 0);
  WriteFm(seq, kRegLfoDepth, 0x00);
  WriteFm(seq, kRegLfoDepth, 0x80);
}

void SequencerTick(Sequencer& seq) {
  ++seq.work;
  // Without outputs the notes' sound (pitch, levels, LFOs, key events) goes
  // nowhere: only time is kept.
  const SequencerOutput& o = seq.out;
  const bool sounds = o.OnFmWrite || o.OnPcmNote || o.OnPcmVolume || o.OnPcmPan || o.OnPcmRate;
  seq.tickSample = seq.nextTickSample;
  for (int t = 0; t < seq.trackCount; ++t) {
    TrackState& tr = seq.track[t];
    if (!tr.active) continue;
    if (tr.waitingSync) {
      if (!tr.syncPending) continue;
      tr.syncPending = false;
      tr.waitingSync = false;
    }
    if (tr.wait == 0) ReadCommands(seq, t);
    if (!tr.active || tr.wait == 0) continue;
    if (sounds) {
      NoteClock(seq, t);
    } else {
      if (KeysOnNow(tr)) MarkSounded(seq, t);
      ++tr.elapsed;
      --tr.wait;
    }
  }
  seq.nextTickSample = seq.tickSample + SamplesPerTick(seq.timerB);
}

bool SequencerDone(const Sequencer& seq) {
  for (int t = 0; t < seq.trackCount; ++t) {
    const TrackState& tr = seq.track[t];
    if (!tr.active) continue;
    // A waiting track with no running track left to wake it never resumes.
    if (tr.waitingSync && !tr.syncPending) continue;
    return false;
  }
  return true;
}

namespace {

// Passes the clocks before the next one at which a track reads commands (or
// wakes from a sync), as SequencerTick would, but only as far as the walks look:
// the tracks' waits and the time. Stops at the first clock due at or after
// `capSample`, where the walk would stop.
void PassQuietClocks(Sequencer& seq, uint64_t capSample) {
  uint32_t quiet = UINT32_MAX;
  for (int t = 0; t < seq.trackCount; ++t) {
    const TrackState& tr = seq.track[t];
    if (!tr.active || (tr.waitingSync && !tr.syncPending)) continue;
    if (tr.waitingSync || tr.wait == 0) return;
    quiet = std::min(quiet, tr.wait);
    // A delayed key-on is a clock that does something.
    if (tr.note >= 0 && tr.keyOnAt != kNever && tr.keyOnAt >= tr.elapsed) {
      if (tr.keyOnAt == tr.elapsed) return;
      quiet = std::min(quiet, tr.keyOnAt - tr.elapsed);
    }
  }
  if (quiet == UINT32_MAX || seq.nextTickSample >= capSample) return;
  const uint64_t perClock = SamplesPerTick(seq.timerB);
  const uint64_t clocks = std::min<uint64_t>(quiet, (capSample - seq.nextTickSample + perClock - 1) / perClock);
  for (int t = 0; t < seq.trackCount; ++t) {
    TrackState& tr = seq.track[t];
    if (!tr.active || tr.waitingSync) continue;
    tr.wait -= static_cast<uint32_t>(clocks);
    tr.elapsed += static_cast<uint32_t>(clocks);
  }
  seq.tickSample = seq.nextTickSample + (clocks - 1) * perClock;
  seq.nextTickSample += clocks * perClock;
}

}  // namespace

int FindLoopReference(Sequencer& seq, const SongLayout& song, const WalkLimits& limits) {
  SequencerStart(seq, song, SequencerOutput{}, -1);
  auto settled = [&] {
    for (int t = 0; t < seq.trackCount; ++t) {
      const TrackState& tr = seq.track[t];
      if (tr.active && tr.loopJumps < 2) return false;
    }
    return true;
  };
  while (!SequencerDone(seq) && !settled() && seq.nextTickSample < limits.capSamples && seq.work < limits.work) {
    SequencerTick(seq);
    PassQuietClocks(seq, limits.capSamples);
  }
  int best = -1;
  uint64_t bestLength = 0;
  for (int t = 0; t < seq.trackCount; ++t) {
    const TrackState& tr = seq.track[t];
    if (tr.loopJumps == 0) continue;
    const uint64_t end = tr.loopJumps >= 2 ? tr.secondJumpSample : seq.nextTickSample;
    const uint64_t length = end - tr.firstJumpSample;
    if (best < 0 || length > bestLength) {
      best = t;
      bestLength = length;
    }
  }
  return best;
}

MeasureResult MeasureSong(Sequencer& seq, const SongLayout& song, int loops, bool fade, int fadeSpeed,
                          const WalkLimits& limits) {
  const WalkLimits analysis{std::min(kLoopAnalysisSamples, limits.capSamples),
                            std::min(kLoopAnalysisWork, limits.work)};
  const int reference = FindLoopReference(seq, song, analysis);
  SequencerStart(seq, song, SequencerOutput{}, reference);
  if (loops <= 0) return {0, fade, fadeSpeed};
  while (seq.nextTickSample < limits.capSamples && seq.work < limits.work) {
    SequencerTick(seq);
    if (seq.fadeRequest >= 0) return {seq.tickSample, true, seq.fadeRequest};
    if (seq.loops >= static_cast<uint32_t>(loops)) return {seq.tickSample, fade, fadeSpeed};
    if (SequencerDone(seq)) return {seq.tickSample, false, 0};
    PassQuietClocks(seq, limits.capSamples);
  }
  return {std::min(seq.nextTickSample, limits.capSamples), fade, fadeSpeed};
}

uint16_t SoundingTracks(Sequencer& seq, const SongLayout& song) {
  MeasureSong(seq, song, 1, false, 0);
  return seq.soundedTracks;
}

SongLoop FindSongLoop(Sequencer& seq, const SongLayout& song) {
  SongLoop loop;
  const int reference = FindLoopReference(seq, song);
  if (reference < 0) return loop;
  const TrackState& tr = seq.track[reference];
  loop.loops = true;
  loop.startSample = tr.firstJumpSample;
  if (tr.loopJumps >= 2) loop.lengthSamples = tr.secondJumpSample - tr.firstJumpSample;
  return loop;
}
