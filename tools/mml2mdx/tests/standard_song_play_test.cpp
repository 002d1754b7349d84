// Whole songs written in the standard dialect, compiled and run through our
// driver's sequencer: the notes sound at the pitches written (key codes), start
// and stop on the clocks the lengths, gates, repeats and loop point give them,
// the tempo command sets Timer B, and the software LFOs swing as deep and as
// fast as written; a sixteen-track song plays each of its PCM tracks P-W on its
// own channel.
#include "mml_compiler.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

#include "driver.h"
#include "opm_chip.h"
#include "pcm_fixture.h"
#include "sequencer_recorder.h"

namespace {

using Ticks = std::vector<uint64_t>;
using Codes = std::vector<int>;

// A plain sine: operator 1 alone (CON 7, the others silent), instant attack and release.
constexpr char kSineVoice[] =
    "@0 = {\n"
    "/* AR D1R D2R RR D1L  TL KS MUL DT1 DT2 AME */\n"
    "   31,  0,  0, 15,  0,   0, 0,  1,  0,  0,  0,\n"
    "   31,  0,  0, 15,  0, 127, 0,  1,  0,  0,  0,\n"
    "   31,  0,  0, 15,  0, 127, 0,  1,  0,  0,  0,\n"
    "   31,  0,  0, 15,  0, 127, 0,  1,  0,  0,  0,\n"
    "/* CON FL MASK */\n"
    "    7,  0, 15\n"
    "}\n";

std::unique_ptr<Recorder> Play(const std::string& body, int clocks) {
  const std::string source = std::string("#title \"test\"\n") + kSineVoice + body;
  MmlResult r = CompileMml(source, MmlDialect::kStandard);
  EXPECT_TRUE(r.ok) << FormatMmlError(r.error, "song.mml");
  auto recorder = StartRecording(FileSongBuffer(r.mdx, false));
  Clocks(*recorder, clocks);
  return recorder;
}

// The key codes a channel moved through, each change once.
Codes Pitches(const Recorder& r, int channel) {
  Codes out;
  for (int code : KeyCodes(r, channel))
    if (out.empty() || out.back() != code) out.push_back(code);
  return out;
}

// OPM key codes: octave above the note's (o4c is 0x3C), then the note's code.
constexpr int kO3C = 0x2C, kO3D = 0x2E, kO3E = 0x31, kO3G = 0x35;
constexpr int kO4C = 0x3C, kO4D = 0x3E, kO4Ds = 0x40, kO4E = 0x41, kO4F = 0x42, kO4G = 0x45, kO4A = 0x48, kO4B = 0x4A,
              kO5C = 0x4C;

TEST(StandardSongPlay, ScaleWithDotsRepeatsAndALoopingSecondTrack) {
  auto r = Play(
      "A t120 @0 v12 o4 l8 c d e f g4 a4. r8\n"
      "A [b16 >c16<]2 >c2\n"
      "B @0 v10 o3 l4 r2 [c e]2 L g1\n",
      700);
  EXPECT_EQ(r->seq.timerB, 216);  // t120: 256 − ⌊78125 ⁄ 1920⌋
  EXPECT_EQ(Keys(*r, 0, true), (Ticks{0, 24, 48, 72, 96, 144, 240, 252, 264, 276, 288}));
  EXPECT_EQ(Pitches(*r, 0), (Codes{kO4C, kO4D, kO4E, kO4F, kO4G, kO4A, kO4B, kO5C, kO4B, kO5C}));
  // Track A ends at 384; B plays its loop, a whole note each time round.
  EXPECT_EQ(Keys(*r, 0, false).back(), 384u);
  EXPECT_EQ(Keys(*r, 1, true), (Ticks{96, 144, 192, 240, 288, 480, 672}));
  EXPECT_EQ(Pitches(*r, 1), (Codes{kO3C, kO3E, kO3C, kO3E, kO3G}));
}

TEST(StandardSongPlay, GlideGatesAndKeyOnDelay) {
  auto r = Play("A t100 @0 o4 d_e4 f4 q4 g4 @q12 a4 k6 b4\n", 300);
  EXPECT_EQ(r->seq.timerB, 208);  // t100: 256 − ⌊78125 ⁄ 1600⌋
  // The glide from d rises about two semitones in its 48 clocks without a new
  // key-on; q4 keys g off halfway, @q12 keys a and b off 12 clocks early, k6
  // delays b's key-on.
  EXPECT_EQ(Keys(*r, 0, true), (Ticks{0, 48, 96, 144, 198}));
  EXPECT_EQ(Keys(*r, 0, false), (Ticks{48, 96, 120, 180, 228}));
  EXPECT_EQ(Pitches(*r, 0), (Codes{kO4D, kO4Ds, kO4F, kO4G, kO4A, kO4B}));
}

TEST(StandardSongPlay, TiedNotesHoldTheKeyAndChangeOnlyThePitch) {
  auto r = Play(
      "A t120 @0 o4 l8 c d&e f c4&c4 r4 c%300 r8 g\n"
      "B @0 o3 q4 c4&d4 e4\n",
      600);
  // d&e: d is keyed on and e follows it legato, without a key-off or key-on; c4&c4
  // sounds as one half note; c%300 (pieces of 256 and 44 clocks) as one note.
  EXPECT_EQ(Keys(*r, 0, true), (Ticks{0, 24, 72, 96, 240, 564}));
  EXPECT_EQ(Keys(*r, 0, false), (Ticks{24, 72, 96, 192, 540, 588}));
  EXPECT_EQ(Pitches(*r, 0), (Codes{kO4C, kO4D, kO4E, kO4F, kO4C, kO4G}));
  // q4 does not cut the tied c short; it cuts d, the note c runs on into, at half
  // its length, and e as usual.
  EXPECT_EQ(Keys(*r, 1, true), (Ticks{0, 96}));
  EXPECT_EQ(Keys(*r, 1, false), (Ticks{72, 120}));
  EXPECT_EQ(Pitches(*r, 1), (Codes{kO3C, kO3D, kO3E}));
}

TEST(StandardSongPlay, RepeatWithEscapeThenLoopAndAStoppedTrack) {
  auto r = Play(
      "A t150 @0 o5 [c8 d8 / e4]3 L c2\n"
      "B @0 o3 c ! d\n"
      "B e\n",
      500);
  EXPECT_EQ(r->seq.timerB, 224);  // t150: 256 − ⌊78125 ⁄ 2400⌋
  // Three passes, the last leaving at '/', then the loop of one half note.
  EXPECT_EQ(Keys(*r, 0, true), (Ticks{0, 24, 48, 96, 120, 144, 192, 216, 240, 336, 432}));
  // '!' ends track B after its first note, later lines included.
  EXPECT_EQ(Keys(*r, 1, true), (Ticks{0}));
  EXPECT_EQ(Pitches(*r, 1), (Codes{kO3C}));
}

// A channel's last register value at each clock (carried over clocks without a write).
std::vector<int> RegisterByClock(const Recorder& r, int reg, int clocks) {
  std::vector<int> out(static_cast<size_t>(clocks), -1);
  for (const Write& w : r.writes)
    if (w.reg == reg && w.tick < out.size()) out[w.tick] = w.value;
  for (size_t i = 1; i < out.size(); ++i)
    if (out[i] < 0) out[i] = out[i - 1];
  return out;
}

// Channel 0's pitch at each clock in 1/64 semitone, from its key code and fraction.
std::vector<int> PitchByClock(const Recorder& r, int clocks) {
  constexpr int kSemitoneOfCode[16] = {0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1};
  const std::vector<int> kc = RegisterByClock(r, kRegKeyCode, clocks);
  const std::vector<int> kf = RegisterByClock(r, kRegKeyFraction, clocks);
  std::vector<int> out;
  for (int i = 0; i < clocks; ++i) out.push_back(((kc[i] >> 4) * 12 + kSemitoneOfCode[kc[i] & 15]) * 64 + (kf[i] >> 2));
  return out;
}

TEST(StandardSongPlay, PitchLfoSwingsAsDeepAndAsFastAsWritten) {
  // MP2,12,64: a triangle with a quarter cycle of 12 clocks and a depth of 64/64
  // semitone, so one cycle every 48 clocks between +64 and -64 (the stored step,
  // 64 * 256 / 12, rounds down: the peaks may fall one unit short).
  constexpr int kClocks = 150;
  auto r = Play("A t120 @0 o4 MP2,12,64 c1\n", kClocks);
  std::vector<int> offset = PitchByClock(*r, kClocks);
  const int centre = offset[0];
  for (int& p : offset) p -= centre;
  for (int clock : {0, 24, 48, 72, 96, 120, 144}) EXPECT_EQ(offset[clock], 0) << "clock " << clock;
  for (int clock : {12, 60, 108}) EXPECT_GE(offset[clock], 63) << "clock " << clock;
  for (int clock : {36, 84, 132}) EXPECT_LE(offset[clock], -63) << "clock " << clock;
  EXPECT_LE(*std::max_element(offset.begin(), offset.end()), 64);
  EXPECT_GE(*std::min_element(offset.begin(), offset.end()), -64);
  for (int clock = 0; clock + 48 < kClocks; ++clock) EXPECT_EQ(offset[clock + 48], offset[clock]) << "clock " << clock;
}

TEST(StandardSongPlay, VolumeLfoSwingsAsDeepAndAsFastAsWritten) {
  // MA2,12,16 from @v20: a triangle of 48 clocks swinging 16 @v units peak to
  // peak, as attenuation: from the set volume down and back, never louder.
  constexpr int kClocks = 150;
  auto r = Play("A t120 @0 @v20 o4 MA2,12,16 c1\n", kClocks);
  const std::vector<int> tl = RegisterByClock(*r, kRegTotalLevel, kClocks);  // M1, a carrier in CON 7, TL 0
  for (int clock : {0, 48, 96, 144}) EXPECT_EQ(tl[clock], 20) << "clock " << clock;
  for (int clock : {24, 72, 120}) {
    EXPECT_GE(tl[clock], 20 + 15) << "clock " << clock;
    EXPECT_LE(tl[clock], 20 + 16) << "clock " << clock;
  }
  EXPECT_EQ(*std::min_element(tl.begin(), tl.end()), 20);
  for (int clock = 0; clock + 48 < kClocks; ++clock) EXPECT_EQ(tl[clock + 48], tl[clock]) << "clock " << clock;
}

TEST(StandardSongPlay, SixteenTrackSongPlaysEachPcmTrackOnItsOwnChannel) {
  // One sample on one of P-W (W holds a rest, so every song has sixteen tracks):
  // the song sounds, and is silent when that track's PCM channel is masked.
  const Bytes bank = PdxDriverBuffer({AdpcmSine(0.05, 900, 4688)});
  const std::string letters = "PQRSTUVW";
  for (int channel = 0; channel < 8; ++channel) {
    const std::string source = std::string("W r%1\n") + letters[channel] + " @0 F4 v8 n0,1\n";
    const MmlResult r = CompileMml(source, MmlDialect::kStandard);
    ASSERT_TRUE(r.ok) << FormatMmlError(r.error, "song.mml");
    for (const bool masked : {false, true}) {
      DriverPtr d = StartPcmSong(FileSongBuffer(r.mdx, true), bank, 44100, true);
      ASSERT_NE(d, nullptr);
      if (masked) SetWorkChannelMask(*d, static_cast<uint16_t>(0x100 << channel));
      const std::vector<int16_t> out = Render(*d, 8820);
      const double level = Rms(Channel(out, 0)) + Rms(Channel(out, 1));
      if (masked) {
        EXPECT_EQ(level, 0.0) << "track " << letters[channel];
      } else {
        EXPECT_GT(level, 100.0) << "track " << letters[channel];
      }
    }
  }
}

}  // namespace
