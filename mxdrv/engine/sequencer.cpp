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
  if (seq.out.write_fm) seq.out.write_fm(seq.out.context, reg, value);
}

int16_t Signed16(const uint8_t* p) { return static_cast<int16_t>((p[0] << 8) | p[1]); }

// ---- Software LFOs -----------------------------------------------------------

// The value at the LFO's step, in whole units: the stored amplitude is the change
// per clock in 1/256 unit, so the peak is amplitude · period / 256; a wide LFO
// (the pitch LFO with bit 2 of its wave) counts the amplitude in whole units.
int32_t SoftLfoValue(const SoftLfo& lfo, bool wide) {
  if (!lfo.enabled) return 0;
  const int64_t p = std::max<int>(1, lfo.period);
  const int64_t m = lfo.step % (4 * p);
  const int64_t a = lfo.amplitude;
  int64_t v = 0;
  switch (static_cast<SoftLfoWave>(lfo.wave & 3)) {
    case SoftLfoWave::Saw: v = a * (((m + 2 * p) % (4 * p)) - 2 * p); break;
    case SoftLfoWave::Square: v = m < 2 * p ? a * p : -a * p; break;
    case SoftLfoWave::Triangle: v = m < p ? a * m : m < 3 * p ? a * (2 * p - m) : a * (m - 4 * p); break;
    case SoftLfoWave::Random: v = lfo.random_value; break;
  }
  if (!wide) v /= 256;
  // Far past any pitch or attenuation it can move, and within 32 bits.
  constexpr int64_t kLimit = int64_t{1} << 24;
  return static_cast<int32_t>(std::clamp(v, -kLimit, kLimit));
}

// The random wave holds a value for a period, then draws the next one.
void DrawSoftLfoValue(SoftLfo& lfo) {
  if (static_cast<SoftLfoWave>(lfo.wave & 3) != SoftLfoWave::Random) return;
  const int64_t p = std::max<int>(1, lfo.period);
  if (lfo.step % p != 0) return;
  uint32_t x = lfo.random_state;  // xorshift32
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 5;
  lfo.random_state = x;
  const int64_t unit = static_cast<int64_t>(x >> 16) - 32768;  // −32768…32767
  lfo.random_value = static_cast<int32_t>(lfo.amplitude * p * unit / 32768);
}

// ---- FM channel writes ----------------------------------------------------------

uint8_t SlotMask(const TrackState& tr) { return tr.has_voice ? (tr.voice[kVoiceSlotMask] & 15) : 15; }

void WritePitch(Sequencer& seq, int t) {
  TrackState& tr = seq.track[t];
  if (tr.note < 0) return;
  int64_t p = int64_t{64} * tr.note + tr.detune + (tr.portamento_offset >> 8) +
                SoftLfoValue(tr.pitch_lfo, (tr.pitch_lfo.wave & kSoftLfoWideBit) != 0);
  p = std::clamp<int64_t>(p, 0, kNotes * 64 - 1);
  if (p == tr.written_pitch) return;
  tr.written_pitch = static_cast<int32_t>(p);
  const int n = static_cast<int>(p >> 6);
  WriteFm(seq, static_cast<uint8_t>(kRegKeyCode + t), static_cast<uint8_t>(((n / 12) << 4) | kKeyCodeOfNote[n % 12]));
  WriteFm(seq, static_cast<uint8_t>(kRegKeyFraction + t), static_cast<uint8_t>((p & 63) << 2));
}

void WriteLevels(Sequencer& seq, int t) {
  TrackState& tr = seq.track[t];
  if (!tr.has_voice) return;
  const uint8_t carriers = kCarrierMask[tr.voice[kVoiceFbCon] & 7];
  // The volume LFO moves the attenuation in @v units.
  const int32_t attenuation = VolumeAttenuation(tr.volume) + SoftLfoValue(tr.volume_lfo, false);
  for (int o = 0; o < 4; ++o) {
    int32_t tl = tr.voice[kVoiceTl + o] & 0x7F;
    if (carriers & (1 << o)) tl = std::clamp(tl + attenuation, 0, kMaxAttenuation);
    if (tl == tr.written_tl[o]) continue;
    tr.written_tl[o] = tl;
    WriteFm(seq, static_cast<uint8_t>(kRegTotalLevel + 8 * o + t), static_cast<uint8_t>(tl));
  }
}

void WritePanFbCon(Sequencer& seq, int t) {
  const TrackState& tr = seq.track[t];
  const uint8_t fbcon = tr.has_voice ? (tr.voice[kVoiceFbCon] & 0x3F) : 0;
  WriteFm(seq, static_cast<uint8_t>(kRegPanFbCon + t), static_cast<uint8_t>(((tr.pan & 3) << 6) | fbcon));
}

void LoadVoice(Sequencer& seq, int t, const uint8_t* v) {
  TrackState& tr = seq.track[t];
  std::copy(v, v + kVoiceRecordSize, tr.voice);
  tr.has_voice = true;
  WritePanFbCon(seq, t);
  for (int o = 0; o < 4; ++o) {
    const int s = t + 8 * o;
    WriteFm(seq, static_cast<uint8_t>(kRegDt1Mul + s), v[kVoiceDt1Mul + o]);
    WriteFm(seq, static_cast<uint8_t>(kRegKsAr + s), v[kVoiceKsAr + o]);
    WriteFm(seq, static_cast<uint8_t>(kRegAmeD1r + s), v[kVoiceAmeD1r + o]);
    WriteFm(seq, static_cast<uint8_t>(kRegDt2D2r + s), v[kVoiceDt2D2r + o]);
    WriteFm(seq, static_cast<uint8_t>(kRegD1lRr + s), v[kVoiceD1lRr + o]);
    tr.written_tl[o] = -1;
  }
  WriteLevels(seq, t);
}

// The single ADPCM voice of a nine-track song has no volume control: its volume
// commands are read and ignored, and samples play at their own level.
void SetVolume(Sequencer& seq, int t, uint8_t operand) {
  seq.track[t].volume = operand;
  if (IsFm(t)) WriteLevels(seq, t);
  else if (seq.track_count == kMaxTracks && seq.out.pcm_volume)
    seq.out.pcm_volume(seq.out.context, PcmChannel(t), operand);
}

void KeyOn(Sequencer& seq, int t) {
  TrackState& tr = seq.track[t];
  tr.keyed = true;
  if (IsFm(t)) {
    if (tr.forced_key_off) WriteFm(seq, kRegKeyOn, static_cast<uint8_t>(t));
    if (tr.chip_lfo_sync) {
      WriteFm(seq, kRegTest, 0x02);
      WriteFm(seq, kRegTest, 0x00);
    }
    WriteFm(seq, kRegKeyOn, static_cast<uint8_t>((SlotMask(tr) << 3) | t));
  } else if (seq.out.pcm_note) {
    seq.out.pcm_note(seq.out.context, PcmChannel(t), tr.pcm_bank * kPcmBankSize + tr.note);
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
  tr.tied = tr.tie_next;
  tr.tie_next = false;
  if (!legato) KeyOff(seq, t);
  tr.note = note;
  tr.wait = length;
  tr.elapsed = 0;
  tr.portamento_step = tr.portamento_next;
  tr.portamento_next = 0;
  tr.portamento_offset = 0;
  // The key-on delay is taken out of the note, whose length stays as written.
  tr.key_on_at = legato || tr.key_on_delay >= length ? kNever : tr.key_on_delay;
  tr.key_off_at = tr.tied ? kNever : GateKeyOff(tr.gate, length);
  // A gate that would close before the delayed key-on closes one clock after it.
  if (tr.key_off_at != kNever && tr.key_on_at != kNever && tr.key_off_at <= tr.key_on_at)
    tr.key_off_at = tr.key_on_at + 1;
  if (!legato) {
    tr.pitch_lfo.step = tr.volume_lfo.step = 0;
    DrawSoftLfoValue(tr.pitch_lfo);
    DrawSoftLfoValue(tr.volume_lfo);
    tr.lfo_delay_left = tr.lfo_delay;
  }
}

void StartRest(Sequencer& seq, int t, uint32_t length) {
  TrackState& tr = seq.track[t];
  KeyOff(seq, t);
  tr.note = -1;
  tr.wait = length;
  tr.elapsed = 0;
  // A rest ends a tie: the tied note and a tie waiting for a note are dropped.
  tr.tied = tr.tie_next = false;
  tr.portamento_next = 0;
}

// The per-clock work of a running note: key events, portamento, LFOs.
void NoteClock(Sequencer& seq, int t) {
  TrackState& tr = seq.track[t];
  if (tr.note >= 0) {
    if (tr.elapsed > 0) tr.portamento_offset += tr.portamento_step;
    if (tr.elapsed > 0) {
      if (tr.lfo_delay_left > 0) {
        --tr.lfo_delay_left;
      } else {
        ++tr.pitch_lfo.step;
        ++tr.volume_lfo.step;
        DrawSoftLfoValue(tr.pitch_lfo);
        DrawSoftLfoValue(tr.volume_lfo);
      }
    }
    if (IsFm(t)) {
      WritePitch(seq, t);
      WriteLevels(seq, t);
    }
    if (tr.elapsed == tr.key_on_at) {
      KeyOn(seq, t);
    }
    if (tr.elapsed == tr.key_off_at) KeyOff(seq, t);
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
bool RepeatBody(const Sequencer& seq, uint32_t end_operand, uint32_t& body) {
  return JumpTarget(seq, end_operand + 2, Signed16(seq.song.data + end_operand), body) && body > 0;
}

// A repeat's counter lives at the F6's counter byte, just before the repeat's first
// command, so nested and re-entered repeats each keep their own.
uint8_t& RepeatCounter(Sequencer& seq, uint32_t body) { return seq.repeat_counters[body - 1]; }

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
      uint32_t end_operand, body;
      if (!JumpTarget(seq, next, Signed16(c + 1), end_operand)) return false;
      if (seq.song.size - end_operand < 2 || !RepeatBody(seq, end_operand, body)) return false;
      uint8_t& counter = RepeatCounter(seq, body);
      if (counter == 1) {
        counter = 0;
        tr.pos = end_operand + 2;  // the command after the F5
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
  ++tr.loop_jumps;
  if (tr.loop_jumps == 1) tr.first_jump_sample = seq.tick_sample;
  if (tr.loop_jumps == 2) tr.second_jump_sample = seq.tick_sample;
  if (t == seq.loop_reference && seq.loops < 0xFFFF) ++seq.loops;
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
    if (IsFm(t)) WriteFm(seq, static_cast<uint8_t>(kRegPmsAms + t), c[1] == kMdxLfoOn ? tr.pms_ams : 0);
    return;
  }
  tr.chip_lfo_sync = (c[1] & 0x40) != 0;
  tr.pms_ams = c[5];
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
      case kMdxTempo: seq.timer_b = c[1]; break;
      case kMdxRegisterWrite: WriteFm(seq, c[1], c[2]); break;
      case kMdxVoice:
        if (IsFm(t)) {
          if (const uint8_t* v = FindVoice(seq.song, c[1])) LoadVoice(seq, t, v);
        } else {
          tr.pcm_bank = c[1];
        }
        break;
      case kMdxPan:
        tr.pan = c[1] & 3;
        if (IsFm(t)) WritePanFbCon(seq, t);
        else if (seq.out.pcm_pan) seq.out.pcm_pan(seq.out.context, PcmChannel(t), tr.pan);
        break;
      case kMdxVolume: SetVolume(seq, t, c[1]); break;
      case kMdxSofter: SetVolume(seq, t, VolumeStepped(tr.volume, -1)); break;
      case kMdxLouder: SetVolume(seq, t, VolumeStepped(tr.volume, 1)); break;
      case kMdxGate: tr.gate = c[1]; break;
      case kMdxTie: tr.tie_next = true; break;
      case kMdxRepeatStart:
      case kMdxRepeatEnd:
      case kMdxRepeatEscape:
        if (!RepeatCommand(seq, tr, c, next)) return EndTrack(seq, t);
        continue;
      case kMdxDetune: tr.detune = Signed16(c + 1); break;
      case kMdxPortamento: tr.portamento_next = Signed16(c + 1); break;  // for the next note
      case kMdxLoop:
        if (!LoopCommand(seq, t, c, next)) return EndTrack(seq, t);
        continue;
      case kMdxKeyOnDelay: tr.key_on_delay = c[1]; break;
      case kMdxSyncSend:
        if (c[1] < seq.track_count) seq.track[c[1]].sync_pending = true;
        break;
      case kMdxSyncWait:
        tr.pos = next;
        if (tr.sync_pending) {
          tr.sync_pending = false;
          continue;
        }
        tr.waiting_sync = true;
        return;
      case kMdxNoise:  // noise (FM) or sample rate (PCM)
        if (IsFm(t)) WriteFm(seq, kRegNoise, c[1]);
        else if (seq.out.pcm_rate) seq.out.pcm_rate(seq.out.context, PcmChannel(t), c[1]);
        break;
      case kMdxPitchLfo: SoftLfoCommand(tr.pitch_lfo, c); break;
      case kMdxVolumeLfo: SoftLfoCommand(tr.volume_lfo, c); break;
      case kMdxChipLfo: ChipLfoCommand(seq, t, c); break;
      case kMdxLfoDelay: tr.lfo_delay = c[1]; break;
      case kMdxPcm8Mode: seq.pcm8_mode = true; break;
      case kMdxExtended:  // the table leaves only E7 00, E7 01 n and E7 03 n
        if (c[1] == kMdxTrackEnd) return EndTrack(seq, t);
        if (c[1] == kMdxFadeOut) seq.fade_request = c[2];
        else tr.forced_key_off = c[2] != 0;
        break;
    }
    tr.pos = next;
  }
  // Ran off the data, or too many commands without taking time.
  EndTrack(seq, t);
}

}  // namespace

uint32_t SamplesPerTick(uint8_t timer_b) { return kSamplesPerTimerBStep * (256u - timer_b); }

void SequencerInit(Sequencer& seq, uint32_t max_song_bytes) {
  seq.repeat_counters.assign(max_song_bytes, 0);
}

void SequencerStart(Sequencer& seq, const SongLayout& song, const SequencerOutput& out, int loop_reference) {
  seq.song = song;
  if (seq.repeat_counters.size() < song.size) seq.song.size = static_cast<uint32_t>(seq.repeat_counters.size());
  std::fill(seq.repeat_counters.begin(), seq.repeat_counters.end(), 0);
  seq.track_count = song.data ? song.track_count : 0;
  seq.out = out;
  seq.timer_b = kDefaultTimerB;
  seq.tick_sample = 0;
  seq.next_tick_sample = 0;
  seq.loop_reference = loop_reference;
  seq.loops = 0;
  seq.fade_request = -1;
  seq.pcm8_mode = false;
  for (int t = 0; t < kMaxTracks; ++t) {
    seq.track[t] = TrackState{};
    if (t < seq.track_count) {
      seq.track[t].pos = song.track_offset[t];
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
  seq.tick_sample = seq.next_tick_sample;
  for (int t = 0; t < seq.track_count; ++t) {
    TrackState& tr = seq.track[t];
    if (!tr.active) continue;
    if (tr.waiting_sync) {
      if (!tr.sync_pending) continue;
      tr.sync_pending = false;
      tr.waiting_sync = false;
    }
    if (tr.wait == 0) ReadCommands(seq, t);
    if (tr.active && tr.wait > 0) NoteClock(seq, t);
  }
  seq.next_tick_sample = seq.tick_sample + SamplesPerTick(seq.timer_b);
}

bool SequencerDone(const Sequencer& seq) {
  for (int t = 0; t < seq.track_count; ++t) {
    const TrackState& tr = seq.track[t];
    if (!tr.active) continue;
    // A waiting track with no running track left to wake it never resumes.
    if (tr.waiting_sync && !tr.sync_pending) continue;
    return false;
  }
  return true;
}

int FindLoopReference(Sequencer& seq, const SongLayout& song) {
  SequencerStart(seq, song, SequencerOutput{}, -1);
  auto settled = [&] {
    for (int t = 0; t < seq.track_count; ++t) {
      const TrackState& tr = seq.track[t];
      if (tr.active && tr.loop_jumps < 2) return false;
    }
    return true;
  };
  while (!SequencerDone(seq) && !settled() && seq.next_tick_sample < kLoopAnalysisSamples) SequencerTick(seq);
  int best = -1;
  uint64_t best_length = 0;
  for (int t = 0; t < seq.track_count; ++t) {
    const TrackState& tr = seq.track[t];
    if (tr.loop_jumps == 0) continue;
    const uint64_t end = tr.loop_jumps >= 2 ? tr.second_jump_sample : seq.next_tick_sample;
    const uint64_t length = end - tr.first_jump_sample;
    if (best < 0 || length > best_length) {
      best = t;
      best_length = length;
    }
  }
  return best;
}

MeasureResult MeasureSong(Sequencer& seq, const SongLayout& song, int loops, bool fade, int fade_speed) {
  const int reference = FindLoopReference(seq, song);
  SequencerStart(seq, song, SequencerOutput{}, reference);
  if (loops <= 0) return {0, fade, fade_speed};
  while (seq.next_tick_sample < kMeasureCapSamples) {
    SequencerTick(seq);
    if (seq.fade_request >= 0) return {seq.tick_sample, true, seq.fade_request};
    if (seq.loops >= static_cast<uint32_t>(loops)) return {seq.tick_sample, fade, fade_speed};
    if (SequencerDone(seq)) return {seq.tick_sample, false, 0};
  }
  return {kMeasureCapSamples, fade, fade_speed};
}
