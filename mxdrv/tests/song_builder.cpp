/*
 * Encodes test songs as byte buffers: each command helper returns the bytes of one track command,
 * Cat joins them into a track, and BuildSongBuffer lays out the track offset table, tracks and
 * voice records behind an 8-byte header and a 7-byte title. FileSongBuffer instead wraps a whole
 * file's bytes in such a header, pointing past its title and the zero-terminated string after it.
 * The jump helpers compute relative offsets from where the command itself will sit, so callers
 * must pass the track offset at which it lands.
 */
#include "song_builder.h"

#include <algorithm>

#include "mdx_commands.h"
#include "song_format.h"

namespace {

// Writes the low 16 bits of v big-endian; higher bits are dropped.
void PutBe16(Bytes& b, size_t at, uint32_t v) {
  b[at] = static_cast<uint8_t>(v >> 8);
  b[at + 1] = static_cast<uint8_t>(v);
}

// Negative operands come out in two's complement, e.g. -32 gives 0xFF, 0xE0.
Bytes Word(uint8_t command, int v) {
  return {command, static_cast<uint8_t>((v >> 8) & 0xFF), static_cast<uint8_t>(v & 0xFF)};
}

}  // namespace

TestVoice SineVoice(uint8_t id) {
  TestVoice v;
  v.id = id;
  return v;
}

Bytes FileSongBuffer(const Bytes& mdx, bool withBank) {
  size_t at = 0;
  while (at + 2 < mdx.size() && !(mdx[at] == 0x0D && mdx[at + 1] == 0x0A && mdx[at + 2] == 0x1A)) ++at;
  at += 3;
  while (at < mdx.size() && mdx[at] != 0) ++at;
  Bytes buffer(8, 0);
  if (!withBank) buffer[2] = buffer[3] = 0xFF;
  // With "Odd\r\n\x1a\0" the marker sits at 3, the zero at 6, so the data part lies at 8 + 6 + 1 =
  // 15.
  PutBe16(buffer, 4, static_cast<uint32_t>(8 + at + 1));
  PutBe16(buffer, 6, 8);
  buffer.insert(buffer.end(), mdx.begin(), mdx.end());
  return buffer;
}

Bytes BuildSongBuffer(const TestSong& song) {
  const size_t count = song.sixteenTracks ? 16 : 9;
  // Data part: word 0 is the voice offset, then one word per track; 9 tracks give a 20-byte (0x14)
  // table, 16 give 0x22.
  Bytes data(2 + 2 * count, 0);
  for (size_t t = 0; t < count; ++t) {
    PutBe16(data, 2 + 2 * t, static_cast<uint32_t>(data.size()));
    // Tracks the song leaves out are filled with End, so every table entry points at a valid
    // track.
    Bytes track = t < song.tracks.size() ? song.tracks[t] : End();
    data.insert(data.end(), track.begin(), track.end());
  }
  // The voices start right after the last track, so word 0 can only be written once all tracks are
  // in.
  PutBe16(data, 0, static_cast<uint32_t>(data.size()));
  for (const TestVoice& v : song.voices) {
    uint8_t record[kVoiceRecordSize] = {};
    record[kVoiceId] = v.id;
    record[kVoiceFbCon] = v.fbCon;
    record[kVoiceSlotMask] = v.slotMask;
    std::copy(v.dt1Mul, v.dt1Mul + 4, record + kVoiceDt1Mul);
    std::copy(v.tl, v.tl + 4, record + kVoiceTl);
    std::copy(v.ksAr, v.ksAr + 4, record + kVoiceKsAr);
    std::copy(v.ameD1r, v.ameD1r + 4, record + kVoiceAmeD1r);
    std::copy(v.dt2D2r, v.dt2D2r + 4, record + kVoiceDt2D2r);
    std::copy(v.d1lRr, v.d1lRr + 4, record + kVoiceD1lRr);
    data.insert(data.end(), record, record + kVoiceRecordSize);
  }
  constexpr uint8_t kFileHead[] = {'O', 'd', 'd', 0x0D, 0x0A, 0x1A, 0x00};
  // The 7-byte title puts the data part at the odd offset 15.
  Bytes buffer(8 + sizeof kFileHead + data.size(), 0);
  buffer[2] = buffer[3] = 0xFF;  // no bank
  PutBe16(buffer, 4, static_cast<uint32_t>(8 + sizeof kFileHead));
  PutBe16(buffer, 6, 8);
  for (size_t i = 0; i < sizeof kFileHead; ++i) buffer[8 + i] = kFileHead[i];
  for (size_t i = 0; i < data.size(); ++i) buffer[8 + sizeof kFileHead + i] = data[i];
  return buffer;
}

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

Bytes Note(int note, int clocks) {
  // The length byte holds clocks − 1, so clocks must lie in 1..256.
  return {static_cast<uint8_t>(kMdxNoteFirst + note), static_cast<uint8_t>(clocks - 1)};
}

// Splits long rests into bytes of at most 128 clocks each: 300 gives 0x7F, 0x7F, 0x2B; zero or
// negative clocks give no bytes.
Bytes Rest(int clocks) {
  Bytes out;
  while (clocks > 0) {
    const int n = clocks > 128 ? 128 : clocks;
    out.push_back(static_cast<uint8_t>(n - 1));
    clocks -= n;
  }
  return out;
}

Bytes Tempo(int timerB) { return {kMdxTempo, static_cast<uint8_t>(timerB)}; }
Bytes Voice(int id) { return {kMdxVoice, static_cast<uint8_t>(id)}; }
Bytes Volume(int operand) { return {kMdxVolume, static_cast<uint8_t>(operand)}; }
Bytes Pan(int pan) { return {kMdxPan, static_cast<uint8_t>(pan)}; }
Bytes Gate(int operand) { return {kMdxGate, static_cast<uint8_t>(operand)}; }
Bytes Detune(int units) { return Word(kMdxDetune, units); }
Bytes Portamento(int step) { return Word(kMdxPortamento, step); }
Bytes KeyOnDelay(int clocks) { return {kMdxKeyOnDelay, static_cast<uint8_t>(clocks)}; }
Bytes Tie() { return {kMdxTie}; }
Bytes RepeatStart(int count) { return {kMdxRepeatStart, static_cast<uint8_t>(count), 0x00}; }
Bytes RepeatEnd(size_t at, size_t body) {
  // The offset is taken from at + kMdxJumpLength, so `at` must be where this command starts in its
  // track.
  return Word(kMdxRepeatEnd, static_cast<int>(body) - static_cast<int>(at + kMdxJumpLength));
}
Bytes RepeatEscape(size_t at, size_t repeatEndAt) {
  // The target is one byte past the start of the repeat-end command at `repeatEndAt`.
  return Word(kMdxRepeatEscape, static_cast<int>(repeatEndAt + 1) - static_cast<int>(at + kMdxJumpLength));
}
Bytes LoopTo(size_t at, size_t target) {
  return Word(kMdxLoop, static_cast<int>(target) - static_cast<int>(at + kMdxJumpLength));
}
Bytes End() { return {kMdxLoop, kMdxTrackEnd}; }
Bytes SyncSend(int track) { return {kMdxSyncSend, static_cast<uint8_t>(track)}; }
Bytes SyncWait() { return {kMdxSyncWait}; }
Bytes RegisterWrite(int reg, int value) {
  return {kMdxRegisterWrite, static_cast<uint8_t>(reg), static_cast<uint8_t>(value)};
}
Bytes PitchLfo(int wave, int period, int amplitude) {
  // Keeps only the command byte from Word and replaces the rest with wave, then period and
  // amplitude as big-endian words: six bytes in all.
  Bytes b = Word(kMdxPitchLfo, 0);
  b[1] = static_cast<uint8_t>(wave);
  b.pop_back();
  Bytes p = Word(0, period), a = Word(0, amplitude);
  b.insert(b.end(), {p[1], p[2], a[1], a[2]});
  return b;
}
Bytes VolumeLfo(int wave, int period, int amplitude) {
  Bytes b = PitchLfo(wave, period, amplitude);
  // Same layout as PitchLfo; only the command byte differs.
  b[0] = kMdxVolumeLfo;
  return b;
}
Bytes LfoDelay(int clocks) { return {kMdxLfoDelay, static_cast<uint8_t>(clocks)}; }
Bytes ChipLfo(int syncWave, int lfrq, int pmd, int amd, int pmsAms) {
  return {kMdxChipLfo,
          static_cast<uint8_t>(syncWave),
          static_cast<uint8_t>(lfrq),
          static_cast<uint8_t>(pmd),
          static_cast<uint8_t>(amd),
          static_cast<uint8_t>(pmsAms)};
}
Bytes Noise(int operand) { return {kMdxNoise, static_cast<uint8_t>(operand)}; }
Bytes FadeOut(int speed) { return {kMdxExtended, kMdxFadeOut, static_cast<uint8_t>(speed)}; }

TestSong EightFmTrackSong() {
  TestSong s;
  for (int ch = 0; ch < 8; ++ch) {
    TestVoice v;
    v.id = static_cast<uint8_t>(ch);
    // Feedback and algorithm are both the channel number, so the eight channels cover every
    // algorithm.
    v.fbCon = static_cast<uint8_t>((ch % 8) << 3 | ch);  // algorithm = channel, some feedback
    for (int o = 0; o < 4; ++o) {
      // DT1 cycles through 0–3 in the high nibble; MUL stays within 1–6.
      v.dt1Mul[o] = static_cast<uint8_t>(((o + ch) % 4) << 4 | (1 + (o * 3 + ch) % 6));
      v.tl[o] = static_cast<uint8_t>(o == 3 ? 8 : 20 + 4 * o);
      v.ksAr[o] = static_cast<uint8_t>(1 << 6 | (24 + o));
      v.ameD1r[o] = static_cast<uint8_t>(0x80 | 6);
      v.dt2D2r[o] = 3;
      v.d1lRr[o] = 0x37;
    }
    s.voices.push_back(v);
    Bytes t = Cat({Voice(ch), Volume(12), Pan(1 + ch % 3), PitchLfo(2, 6, 40), LfoDelay(8)});
    // Only channel 0 sets the chip LFO, which then affects the whole chip.
    if (ch == 0) t = Cat({t, ChipLfo(0x02, 0xC8, 40, 30, 0x21)});
    // The loop target lies after the setup commands, so each pass replays only the notes.
    const size_t loop = t.size();
    for (int bar = 0; bar < 8; ++bar)
      for (int step = 0; step < 4; ++step) t = Cat({t, Note(30 + ch * 5 + (bar * 7 + step * 3) % 12, 12)});
    // The loop command sits at the current end of the track, which is the offset LoopTo needs.
    t = Cat({t, LoopTo(t.size(), loop)});
    s.tracks.push_back(t);
  }
  return s;
}
