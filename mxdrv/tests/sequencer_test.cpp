// Sequencer: what each command does to the chip, clock by clock, without sound.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <string>

#include "opm_chip.h"
#include "sequencer.h"
#include "sequencer_recorder.h"
#include "song_builder.h"

namespace {

std::unique_ptr<Recorder> Start(const TestSong& s) { return StartRecording(BuildSongBuffer(s)); }

using Ticks = std::vector<uint64_t>;

TestSong OneTrack(const Bytes& track) {
  TestSong s;
  s.tracks = {Cat({Voice(1), track})};
  s.voices = {SineVoice(1)};
  return s;
}

// `body` played `count` times: F6 count, the body, F5 back to it.
Bytes Repeated(const Bytes& body, int count) {
  const Bytes start = RepeatStart(count);
  const Bytes t = Cat({start, body});
  return Cat({t, RepeatEnd(t.size(), start.size())});
}

// A one-track song at the fastest tempo (16 chip samples a clock) that plays
// `clock` 255³ times without a loop: far longer than the walks' caps.
Bytes FastestEndlessSong(const Bytes& clock) {
  return BuildSongBuffer(OneTrack(Cat({Tempo(255), Repeated(Repeated(Repeated(clock, 255), 255), 255), End()})));
}

// The most work one clock can do: every track reads its most commands.
constexpr uint64_t kMostWorkOfAClock = 1 + uint64_t{kMaxTracks} * kMaxCommandsPerClock;

}  // namespace

TEST(Sequencer, NoteKeysOnAtOnceAndGateDecidesTheKeyOff) {
  struct Case {
    const char* name;
    Bytes gate;
    int clocks;
    uint64_t keyOff;
  };
  // q n keys off after ((n · b) >> 3) + 1 clocks, b = clocks − 1 (the length byte).
  const Case cases[] = {
      {"q8 (default): at the next rest", {}, 8, 8},
      {"q4: half the length", Gate(4), 8, 4},
      {"q1: an eighth", Gate(1), 8, 1},
      {"q3 of 10: (3·9 >> 3) + 1", Gate(3), 10, 4},
      {"q5 of 3: (5·2 >> 3) + 1", Gate(5), 3, 2},
      {"q7 of 1: the whole note", Gate(7), 1, 1},
      {"F8 FE: two clocks before the end", Gate(0xFE), 8, 6},
      {"@q longer than the note: one clock in", Gate(0x80), 8, 1},
  };
  for (const Case& c : cases) {
    auto r = Start(OneTrack(Cat({c.gate, Note(54, c.clocks), Rest(8), End()})));
    Clocks(*r, 20);
    EXPECT_EQ(Keys(*r, 0, true), Ticks{0}) << c.name;
    ASSERT_FALSE(Keys(*r, 0, false).empty()) << c.name;
    EXPECT_EQ(Keys(*r, 0, false).front(), c.keyOff) << c.name;
  }
}

TEST(Sequencer, NoteNumberBecomesKeyCode) {
  auto r = Start(OneTrack(Cat({Note(54, 2), Note(0, 2), Note(95, 2), Note(13, 2), End()})));
  Clocks(*r, 8);
  EXPECT_EQ(KeyCodes(*r, 0), (std::vector<int>{0x48, 0x00, 0x7E, 0x11}));
}

TEST(Sequencer, TieKeepsTheKeyDownAndChangesPitchOnly) {
  auto r = Start(OneTrack(Cat({Tie(), Note(54, 4), Note(56, 4), Rest(4), End()})));
  Clocks(*r, 12);
  EXPECT_EQ(Keys(*r, 0, true), Ticks{0});
  EXPECT_EQ(Keys(*r, 0, false), Ticks{8});
  EXPECT_EQ(KeyCodes(*r, 0), (std::vector<int>{0x48, 0x4A}));
}

TEST(Sequencer, TieMarksTheNoteAfterIt) {
  struct Case {
    const char* name;
    Bytes track;
    Ticks on, off;
    std::vector<int> codes;
  };
  // Notes 54, 56, 58: key codes 48, 4A, 4D. F7 stands before the note it marks:
  // that note is not keyed off, the next one is not keyed on again.
  const Bytes forcedKeyOff = {0xE7, 0x03, 0x01};
  const Case cases[] = {
      {"F7 c d", Cat({Tie(), Note(54, 4), Note(56, 4), Rest(4)}), {0}, {8}, {0x48, 0x4A}},
      {"F7 c F7 d e",
       Cat({Tie(), Note(54, 4), Tie(), Note(56, 4), Note(58, 4), Rest(4)}),
       {0},
       {12},
       {0x48, 0x4A, 0x4D}},
      {"c F7 d e: d and e are joined, not c and d",
       Cat({Note(54, 4), Tie(), Note(56, 4), Note(58, 4), Rest(4)}),
       {0, 4},
       {4, 12},
       {0x48, 0x4A, 0x4D}},
      {"F7 c r d: the rest keys off",
       Cat({Tie(), Note(54, 4), Rest(4), Note(56, 4), Rest(4)}),
       {0, 8},
       {4, 12},
       {0x48, 0x4A}},
      {"F7 r c d: a tie before a rest is dropped",
       Cat({Tie(), Rest(4), Note(54, 4), Note(56, 4), Rest(4)}),
       {4, 8},
       {8, 12},
       {0x48, 0x4A}},
      {"F7 c, then the track ends", Cat({Tie(), Note(54, 4)}), {0}, {4}, {0x48}},
      {"a long note: F7 c(256) c(44)", Cat({Tie(), Note(54, 256), Note(54, 44), Rest(4)}), {0}, {300}, {0x48}},
      {"q4: no gate on the tied note, the gate on the legato one",
       Cat({Gate(4), Tie(), Note(54, 8), Note(56, 8), Rest(8)}),
       {0},
       {12},
       {0x48, 0x4A}},
      {"key-on delay: the tied note keys on late, the legato one not at all",
       Cat({KeyOnDelay(2), Tie(), Note(54, 8), Note(56, 8), Rest(4)}),
       {2},
       {16},
       {0x48, 0x4A}},
      {"a tied note that never keyed on leaves the next one keyed as usual",
       Cat({KeyOnDelay(5), Tie(), Note(54, 4), Note(56, 8), Rest(4)}),
       {9},
       {12},
       {0x48, 0x4A}},
      {"E7 03: the forced key-off comes with each key-on, so none on the legato note",
       Cat({forcedKeyOff, Tie(), Note(54, 4), Note(56, 4), Note(58, 4), Rest(4)}),
       {0, 8},
       {0, 8, 8, 12},
       {0x48, 0x4A, 0x4D}},
  };
  for (const Case& c : cases) {
    auto r = Start(OneTrack(Cat({c.track, End()})));
    Clocks(*r, 320);
    EXPECT_EQ(Keys(*r, 0, true), c.on) << c.name;
    EXPECT_EQ(Keys(*r, 0, false), c.off) << c.name;
    EXPECT_EQ(KeyCodes(*r, 0), c.codes) << c.name;
  }
}

TEST(Sequencer, KeyOnDelayIsTakenOutOfTheNote) {
  auto r = Start(OneTrack(Cat({KeyOnDelay(3), Note(54, 8), Note(54, 2), Rest(4), End()})));
  Clocks(*r, 14);
  // The delay does not lengthen the note: the next one starts on time (clock 8);
  // it is shorter than the delay, so it never sounds.
  EXPECT_EQ(Keys(*r, 0, true), Ticks{3});
  EXPECT_EQ(Keys(*r, 0, false).front(), 8u);
  EXPECT_EQ(KeyCodes(*r, 0).size(), 1u);
}

TEST(Sequencer, AGateThatClosesBeforeTheDelayedKeyOnClosesOneClockAfterIt) {
  for (const Bytes& gate : {Gate(1), Gate(0x80)}) {
    auto r = Start(OneTrack(Cat({KeyOnDelay(3), gate, Note(54, 8), Rest(8), End()})));
    Clocks(*r, 16);
    EXPECT_EQ(Keys(*r, 0, true), Ticks{3});
    EXPECT_EQ(Keys(*r, 0, false).front(), 4u);
  }
}

TEST(Sequencer, ExtendedCommands) {
  // E7 00 and any E7 but 01 and 03 end the track; E7 03 n forces a key-off
  // before every key-on while n is not 0.
  for (const Bytes& end : {Bytes{0xE7, 0x00}, Bytes{0xE7, 0x02, 0x01}, Bytes{0xE7, 0x7F}, Bytes{0xE7}}) {
    auto r = Start(OneTrack(Cat({end, Note(54, 4), End()})));
    Clocks(*r, 4);
    EXPECT_TRUE(SequencerDone(r->seq));
    EXPECT_TRUE(Keys(*r, 0, true).empty());
  }
  auto r = Start(OneTrack(Cat({Bytes{0xE7, 0x03, 0x01}, Note(54, 4), Bytes{0xE7, 0x03, 0x00}, Note(54, 4), End()})));
  Clocks(*r, 9);
  std::vector<std::pair<uint64_t, bool>> keys;
  for (const Write& w : r->writes)
    if (w.reg == kRegKeyOn && (w.value & 7) == 0) keys.push_back({w.tick, (w.value & 0x78) != 0});
  const std::vector<std::pair<uint64_t, bool>> expected = {{0, false}, {0, true}, {4, false}, {4, true}, {8, false}};
  EXPECT_EQ(keys, expected);
  EXPECT_EQ(r->seq.fadeRequest, -1);
}

TEST(Sequencer, RepeatsNestAndEscapeOnTheLastPass) {
  // |: a |: b :|3 :|2  → a b b b a b b b
  Bytes t = Cat({Voice(1), RepeatStart(2)});
  const size_t outer = t.size();
  t = Cat({t, Note(54, 1), RepeatStart(3)});
  const size_t inner = t.size();
  t = Cat({t, Note(56, 1)});
  t = Cat({t, RepeatEnd(t.size(), inner)});
  t = Cat({t, RepeatEnd(t.size(), outer), Rest(4), End()});
  TestSong s;
  s.tracks = {t};
  s.voices = {SineVoice(1)};
  auto r = Start(s);
  Clocks(*r, 12);
  EXPECT_EQ(KeyCodes(*r, 0), (std::vector<int>{0x48, 0x4A, 0x48, 0x4A}));  // writes only on change
  EXPECT_EQ(Keys(*r, 0, true).size(), 8u);

  // |: a / b :|3 → a b a b a
  Bytes e = Cat({Voice(1), RepeatStart(3)});
  const size_t body = e.size();
  e = Cat({e, Note(54, 1)});
  const size_t escapeAt = e.size();
  const size_t endAt = escapeAt + 3 + 2;
  e = Cat({e, RepeatEscape(escapeAt, endAt), Note(56, 1)});
  ASSERT_EQ(e.size(), endAt);
  e = Cat({e, RepeatEnd(endAt, body), Note(60, 1), Rest(4), End()});
  s.tracks = {e};
  r = Start(s);
  Clocks(*r, 10);
  EXPECT_EQ(KeyCodes(*r, 0), (std::vector<int>{0x48, 0x4A, 0x48, 0x4A, 0x48, 0x50}));
}

TEST(Sequencer, LoopCounterCountsTheLongestLoop) {
  TestSong s;
  const Bytes a = Cat({Note(54, 4)});
  const Bytes b = Cat({Note(54, 12)});
  s.tracks = {Cat({a, LoopTo(a.size(), 0)}), Cat({b, LoopTo(b.size(), 0)})};
  auto r = Start(s);
  EXPECT_EQ(r->seq.loopReference, 1);
  Clocks(*r, 12);
  EXPECT_EQ(r->seq.loops, 0u);
  Clocks(*r, 1);  // tick 12: track B jumps
  EXPECT_EQ(r->seq.loops, 1u);
  Clocks(*r, 36);
  EXPECT_EQ(r->seq.loops, 4u);
  EXPECT_FALSE(SequencerDone(r->seq));
}

TEST(Sequencer, TempoSetsTheClockSpacing) {
  auto r = Start(OneTrack(Cat({Note(54, 2), Tempo(100), Note(54, 2), End()})));
  Clocks(*r, 1);
  EXPECT_EQ(r->seq.nextTickSample, 16u * 56);  // Timer B 200
  Clocks(*r, 2);
  EXPECT_EQ(r->seq.tickSample, 2u * 16 * 56);
  EXPECT_EQ(r->seq.nextTickSample, 2u * 16 * 56 + 16 * 156);
  EXPECT_EQ(SamplesPerTick(200) * 1000000 / kOpmRate, 14336u);  // µs per clock
}

TEST(Sequencer, SyncWaitResumesWhenAnotherTrackSends) {
  TestSong s;
  s.voices = {SineVoice(1)};
  s.tracks = {Cat({Rest(5), SyncSend(1), Rest(10), End()}), Cat({Voice(1), SyncWait(), Note(54, 2), End()}),
              Cat({Voice(1), SyncWait(), Note(54, 2), End()})};
  auto r = Start(s);
  Clocks(*r, 8);
  EXPECT_EQ(Keys(*r, 1, true), Ticks{5});  // track A runs first in the clock
  EXPECT_TRUE(Keys(*r, 2, true).empty());
  Clocks(*r, 20);
  // Track C waits for ever, and nobody is left to wake it: the song is over.
  EXPECT_TRUE(SequencerDone(r->seq));
}

TEST(Sequencer, DetuneAndPortamentoMovePitchInSixtyFourthsOfASemitone) {
  auto r = Start(OneTrack(Cat({Detune(64 + 16), Note(54, 2), Detune(0), Portamento(256 * 8), Note(54, 5), End()})));
  Clocks(*r, 7);
  // (KC, KF) in force after each clock.
  std::vector<std::pair<int, int>> pitch(7, {-1, -1});
  for (const Write& w : r->writes) {
    if (w.reg == kRegKeyCode) pitch[w.tick].first = w.value;
    if (w.reg == kRegKeyFraction) pitch[w.tick].second = w.value >> 2;
  }
  for (size_t i = 1; i < pitch.size(); ++i) {
    if (pitch[i].first < 0) pitch[i].first = pitch[i - 1].first;
    if (pitch[i].second < 0) pitch[i].second = pitch[i - 1].second;
  }
  ASSERT_GE(pitch.size(), 6u);
  EXPECT_EQ(pitch[0], std::make_pair(0x49, 16));  // one semitone and a quarter up
  EXPECT_EQ(pitch[2], std::make_pair(0x48, 0));   // portamento note starts on its pitch
  EXPECT_EQ(pitch[3], std::make_pair(0x48, 8));   // and climbs 8/64 per clock
  EXPECT_EQ(pitch[6], std::make_pair(0x48, 32));
}

// The TL last written to operator `o` of channel 0 by clock `by`.
int LastTl(const Recorder& r, int o, uint64_t by) {
  int tl = -1;
  for (const Write& w : r.writes)
    if (w.reg == kRegTotalLevel + 8 * o && w.tick <= by) tl = w.value;
  return tl;
}

TEST(Sequencer, VolumeAttenuatesCarriersOnly) {
  TestVoice v = SineVoice(1);
  v.fbCon = 4;  // carriers C1 and C2
  v.tl[0] = 20;
  v.tl[1] = 10;
  v.tl[2] = 5;
  v.tl[3] = 0;
  TestSong s;
  s.voices = {v};
  s.tracks = {
      Cat({Voice(1), Volume(0x80 + 27), Note(54, 2), Volume(15), Note(54, 2), Volume(0x80 + 127), Note(54, 2), End()})};
  auto r = Start(s);
  Clocks(*r, 6);
  EXPECT_EQ(LastTl(*r, 0, 0), 20);
  EXPECT_EQ(LastTl(*r, 1, 0), 10);
  EXPECT_EQ(LastTl(*r, 2, 0), 5 + 27);  // @v27: 27 units softer
  EXPECT_EQ(LastTl(*r, 3, 0), 0 + 27);
  EXPECT_EQ(LastTl(*r, 3, 2), 2);    // v15: the loudest coarse volume
  EXPECT_EQ(LastTl(*r, 2, 4), 127);  // @v127: silent, clamped
  EXPECT_EQ(LastTl(*r, 0, 4), 20);
}

TEST(Sequencer, VolumeFormsAndTheirSteps) {
  struct Case {
    const char* name;
    Bytes commands;
    int attenuation;  // the carrier's TL over the voice's 0
  };
  const Bytes softer{0xFA}, louder{0xF9};
  const Case cases[] = {
      {"default: v8", {}, 21},
      {"@v0: the loudest", Volume(0x80), 0},
      {"@v33", Volume(0x80 + 33), 33},
      {"v0", Volume(0), 42},
      {"v15", Volume(15), 2},
      {"FB 20 counts as v15", Volume(0x20), 2},
      {"v8 then louder: v9", Cat({Volume(8), louder}), 18},
      {"v8 then softer: v7", Cat({Volume(8), softer}), 24},
      {"v15 then louder: stays v15", Cat({Volume(15), louder}), 2},
      {"v0 then softer: stays v0", Cat({Volume(0), softer}), 42},
      {"@v10 then louder: @v9", Cat({Volume(0x80 + 10), louder}), 9},
      {"@v10 then softer twice: @v12", Cat({Volume(0x80 + 10), softer, softer}), 12},
      {"@v0 then louder: stays @v0", Cat({Volume(0x80), louder}), 0},
      {"@v127 then softer: stays @v127", Cat({Volume(0x80 + 127), softer}), 127},
      {"default then louder: v9", louder, 18},
  };
  for (const Case& c : cases) {
    TestVoice v = SineVoice(1);
    v.tl[0] = 0;
    TestSong s;
    s.voices = {v};
    s.tracks = {Cat({Voice(1), c.commands, Note(54, 2), End()})};
    auto r = Start(s);
    Clocks(*r, 1);
    EXPECT_EQ(LastTl(*r, 0, 0), c.attenuation) << c.name;
  }
}

TEST(Sequencer, SoftwarePitchLfoStartsAfterItsDelay) {
  // Triangle, half cycle 4 clocks, 256/256 detune unit per clock: pitch moves
  // 0, 1, 2, 1, 0, -1, -2, -1, 0 units after a delay of 2 clocks.
  auto r = Start(OneTrack(Cat({LfoDelay(2), PitchLfo(2, 4, 256), Detune(32), Note(54, 16), End()})));
  Clocks(*r, 12);
  std::vector<int> kfByTick(12, -1);
  int kf = -1;
  for (const Write& w : r->writes) {
    if (w.reg == kRegKeyFraction) kf = w.value >> 2;
    kfByTick[w.tick] = kf;
  }
  for (size_t i = 1; i < kfByTick.size(); ++i)
    if (kfByTick[i] < 0) kfByTick[i] = kfByTick[i - 1];
  EXPECT_EQ(kfByTick, (std::vector<int>{32, 32, 32, 33, 34, 33, 32, 31, 30, 31, 32, 33}));
}

// Key fractions of channel 0 per clock, carried forward over clocks without a write.
std::vector<int> KeyFractionByTick(const Recorder& r, size_t ticks) {
  std::vector<int> kfByTick(ticks, -1);
  for (const Write& w : r.writes)
    if (w.reg == kRegKeyFraction && w.tick < ticks) kfByTick[w.tick] = w.value >> 2;
  for (size_t i = 1; i < ticks; ++i)
    if (kfByTick[i] < 0) kfByTick[i] = kfByTick[i - 1];
  return kfByTick;
}

TEST(Sequencer, RandomSoftwareLfoHoldsEachDrawForAPeriodWithinItsPeak) {
  // Wave 3, a draw every word (4 clocks), within ±1 unit per clock · 4 clocks = 4/64 semitone.
  const TestSong song = OneTrack(Cat({PitchLfo(3, 4, 256), Detune(32), Note(54, 200), End()}));
  auto r = Start(song);
  Clocks(*r, 80);
  const std::vector<int> kf = KeyFractionByTick(*r, 80);
  std::vector<int> draws;
  for (size_t i = 0; i < kf.size(); ++i) {
    EXPECT_GE(kf[i], 32 - 4) << "clock " << i;
    EXPECT_LE(kf[i], 32 + 4) << "clock " << i;
    if (i % 4 == 0) draws.push_back(kf[i]);
    else EXPECT_EQ(kf[i], kf[i - 1]) << "clock " << i;
  }
  std::sort(draws.begin(), draws.end());
  EXPECT_GE(std::unique(draws.begin(), draws.end()) - draws.begin(), 4);
  // The same song always draws the same values.
  auto again = Start(song);
  Clocks(*again, 80);
  EXPECT_EQ(KeyFractionByTick(*again, 80), kf);
}

TEST(Sequencer, RandomVolumeLfoDrawsOnlyAttenuationWithinItsSwing) {
  // Wave 3 on the volume, a draw every 4 clocks, swing 2 units per clock · 4 clocks
  // = 8 @v units: every draw lies in @v10 … @v18, never louder than the set volume,
  // and the draws spread over that range.
  auto r = Start(OneTrack(Cat({Volume(0x80 + 10), VolumeLfo(3, 4, 512), Note(54, 200), End()})));
  Clocks(*r, 120);
  std::vector<int> draws;
  for (uint64_t i = 0; i < 120; ++i) {
    const int tl = LastTl(*r, 0, i);
    EXPECT_GE(tl, 10) << "clock " << i;
    EXPECT_LE(tl, 18) << "clock " << i;
    if (i % 4 == 0) draws.push_back(tl);
    else EXPECT_EQ(tl, LastTl(*r, 0, i - 1)) << "clock " << i;
  }
  std::sort(draws.begin(), draws.end());
  EXPECT_LE(draws.front(), 12);
  EXPECT_GE(draws.back(), 16);
}

TEST(Sequencer, WaveBit2MultipliesThePitchLfoAmplitudeBy256) {
  auto pitch = [](int wave, int amplitude) {
    auto r = Start(OneTrack(Cat({PitchLfo(wave, 4, amplitude), Detune(32), Note(54, 16), End()})));
    Clocks(*r, 9);
    return KeyFractionByTick(*r, 9);
  };
  const std::vector<int> moving{32, 33, 34, 33, 32, 31, 30, 31, 32};
  EXPECT_EQ(pitch(2, 256), moving);
  EXPECT_EQ(pitch(6, 1), moving);
  EXPECT_EQ(pitch(2, 1), std::vector<int>(9, 32));  // 1/256 unit a clock: too little to move
}

TEST(Sequencer, VolumeLfoOnlyAttenuatesTheCarriersInVolumeUnits) {
  // Triangle, half cycle 4 clocks, 1 unit per clock, from @v10: it rises for half
  // a cycle and falls back, never louder than the set volume.
  auto r = Start(OneTrack(Cat({Volume(0x80 + 10), VolumeLfo(2, 4, 256), Note(54, 16), End()})));
  Clocks(*r, 9);
  std::vector<int> tl;
  for (uint64_t i = 0; i < 9; ++i) tl.push_back(LastTl(*r, 0, i));
  EXPECT_EQ(tl, (std::vector<int>{10, 11, 12, 13, 14, 13, 12, 11, 10}));
  // Bit 2 of the wave widens only the pitch LFO, and a negative step swings the
  // same way: the volume LFO never plays louder.
  for (const Bytes& other : {VolumeLfo(6, 4, 256), VolumeLfo(2, 4, -256)}) {
    auto r2 = Start(OneTrack(Cat({Volume(0x80 + 10), other, Note(54, 16), End()})));
    Clocks(*r2, 9);
    for (uint64_t i = 0; i < 9; ++i) EXPECT_EQ(LastTl(*r2, 0, i), tl[i]) << "clock " << i;
  }
}

// Every wave has the depth and the cycle the stored word gives: the word is the
// half cycle, so the cycle is 2 · word clocks and the pitch peak
// step · word / 2 / 256 units; the volume swing is step · word / 256 @v units.
TEST(Sequencer, SoftwareLfoWavesShareTheWordsDepthAndCycle) {
  struct Case {
    const char* name;
    bool volume;
    int wave, word, step;
    std::vector<int> offsetByClock;  // from the note's key-on, clocks 0–8
  };
  const Case cases[] = {
      // Word 4, 2 units per clock: pitch ±4, volume 0…8, every 8 clocks.
      {"pitch triangle", false, 2, 4, 512, {0, 2, 4, 2, 0, -2, -4, -2, 0}},
      {"pitch saw", false, 0, 4, 512, {0, 1, 2, 3, -4, -3, -2, -1, 0}},
      {"pitch square", false, 1, 4, 512, {4, 4, 4, 4, -4, -4, -4, -4, 4}},
      {"pitch triangle, negative step", false, 2, 4, -512, {0, -2, -4, -2, 0, 2, 4, 2, 0}},
      {"volume triangle", true, 2, 4, 512, {0, 2, 4, 6, 8, 6, 4, 2, 0}},
      {"volume saw", true, 0, 4, 512, {0, 1, 2, 3, 4, 5, 6, 7, 0}},
      {"volume square", true, 1, 4, 512, {0, 0, 0, 0, 8, 8, 8, 8, 0}},
      // An odd word keeps its cycle of 2 · word clocks.
      {"pitch triangle, word 3", false, 2, 3, 512, {0, 2, 2, 0, -2, -2, 0, 2, 2}},
  };
  for (const Case& c : cases) {
    const Bytes lfo = c.volume ? VolumeLfo(c.wave, c.word, c.step) : PitchLfo(c.wave, c.word, c.step);
    auto r = Start(OneTrack(Cat({Volume(0x80 + 10), lfo, Detune(32), Note(54, 100), End()})));
    Clocks(*r, 9);
    const std::vector<int> kf = KeyFractionByTick(*r, 9);
    std::vector<int> offsets;
    for (uint64_t i = 0; i < 9; ++i) offsets.push_back(c.volume ? LastTl(*r, 0, i) - 10 : kf[i] - 32);
    EXPECT_EQ(offsets, c.offsetByClock) << c.name;
  }
}

TEST(Sequencer, ChipLfoAndNoiseCommandsWriteTheirRegisters) {
  auto r = Start(OneTrack(Cat({ChipLfo(0x02, 200, 100, 50, 0x52), Noise(0x85), Note(54, 2), End()})));
  Clocks(*r, 2);
  auto has = [&](uint8_t reg, uint8_t value) {
    return std::any_of(r->writes.begin(), r->writes.end(),
                       [&](const Write& w) { return w.reg == reg && w.value == value; });
  };
  EXPECT_TRUE(has(kRegLfoWave, 2));
  EXPECT_TRUE(has(kRegLfoRate, 200));
  EXPECT_TRUE(has(kRegLfoDepth, 0x80 | 100));
  EXPECT_TRUE(has(kRegLfoDepth, 50));
  EXPECT_TRUE(has(kRegPmsAms, 0x52));
  EXPECT_TRUE(has(kRegNoise, 0x85));
}

TEST(Sequencer, HostileTracksEndInsteadOfHanging) {
  struct Case {
    const char* name;
    Bytes track;
  };
  Bytes deep;
  for (int i = 0; i < 3000; ++i) {
    const Bytes f6 = RepeatStart(255);
    deep.insert(deep.end(), f6.begin(), f6.end());
  }
  const Case cases[] = {
      {"loop that takes no time", LoopTo(0, 0)},
      {"repeat that takes no time", Cat({RepeatStart(255), RepeatEnd(3, 3)})},
      {"unknown command", {0xE0, 0x80, 0x10}},
      {"note cut by the end of the data", {0x80}},
      {"loop target before the data", LoopTo(0, 0) /* patched below */},
      {"deep nesting without time", deep},
      {"escape into nowhere", {0xF4, 0x7F, 0xF0}},
  };
  for (const Case& c : cases) {
    Bytes track = c.track;
    if (std::string(c.name) == "loop target before the data") track = {0xF1, 0x80, 0x00};
    // Track I's data is the last in the song: nothing follows it.
    TestSong s;
    s.tracks.assign(8, End());
    s.tracks.push_back(track);
    auto r = Start(s);
    Clocks(*r, 3);
    EXPECT_TRUE(SequencerDone(r->seq)) << c.name;
    EXPECT_FALSE(r->seq.track[8].active) << c.name;
  }
}

TEST(Sequencer, TrackOffsetsPastTheEndAreEmptyTracks) {
  TestSong s;
  s.tracks = {Note(54, 4)};
  Bytes buffer = BuildSongBuffer(s);
  buffer[15 + 4] = 0xFF;  // track B's offset far past the end
  buffer[15 + 5] = 0xF0;
  SongLayout song;
  ASSERT_EQ(ParseSongBuffer(buffer.data(), static_cast<uint32_t>(buffer.size()), song), SongError::kNone);
  Sequencer seq;
  SequencerInit(seq, static_cast<uint32_t>(buffer.size()));
  SequencerStart(seq, song, SequencerOutput{}, -1);
  SequencerTick(seq);
  EXPECT_FALSE(seq.track[1].active);
  EXPECT_TRUE(seq.track[0].active);
}

TEST(Sequencer, MeasuresTheNaturalEndLoopsAndFades) {
  Sequencer seq;
  SequencerInit(seq, 65536);
  TestSong plain = OneTrack(Cat({Note(54, 48), Note(54, 48), End()}));
  Bytes b = BuildSongBuffer(plain);
  SongLayout song;
  ASSERT_EQ(ParseSongBuffer(b.data(), static_cast<uint32_t>(b.size()), song), SongError::kNone);
  MeasureResult m = MeasureSong(seq, song, 3, true, 19);
  EXPECT_EQ(m.endSample, 96u * 896);  // 96 clocks of 14.336 ms
  EXPECT_FALSE(m.fades);

  const Bytes body = Cat({Voice(1), Note(54, 48)});
  TestSong looping;
  looping.voices = {SineVoice(1)};
  looping.tracks = {Cat({body, LoopTo(body.size(), 2)})};
  b = BuildSongBuffer(looping);
  ASSERT_EQ(ParseSongBuffer(b.data(), static_cast<uint32_t>(b.size()), song), SongError::kNone);
  m = MeasureSong(seq, song, 3, true, 7);
  EXPECT_EQ(m.endSample, 3u * 48 * 896);
  EXPECT_TRUE(m.fades);
  EXPECT_EQ(m.fadeSpeed, 7);

  TestSong inSongFade = OneTrack(Cat({Note(54, 10), FadeOut(3), Note(54, 48), Note(54, 48), End()}));
  b = BuildSongBuffer(inSongFade);
  ASSERT_EQ(ParseSongBuffer(b.data(), static_cast<uint32_t>(b.size()), song), SongError::kNone);
  m = MeasureSong(seq, song, 3, false, 19);
  EXPECT_EQ(m.endSample, 10u * 896);
  EXPECT_EQ(m.fadeSpeed, 3);
}

TEST(Sequencer, MeasureFollowsSyncsAndTempoChanges) {
  // A rests 100 clocks at Timer B 200 (896 samples), switches to Timer B 100
  // (2 496) and wakes B, whose 30-clock note ends the song at clock 130.
  TestSong s;
  s.voices = {SineVoice(1)};
  s.tracks = {Cat({Rest(100), Tempo(100), SyncSend(1), Rest(10), End()}),
              Cat({Voice(1), SyncWait(), Note(54, 30), End()})};
  const Bytes b = BuildSongBuffer(s);
  SongLayout song;
  ASSERT_EQ(ParseSongBuffer(b.data(), static_cast<uint32_t>(b.size()), song), SongError::kNone);
  Sequencer seq;
  SequencerInit(seq, static_cast<uint32_t>(b.size()));
  const MeasureResult m = MeasureSong(seq, song, 2, true, 19);
  EXPECT_EQ(m.endSample, 100u * 896 + 30 * 2496);
  EXPECT_FALSE(m.fades);
}

TEST(Sequencer, WalksCostTheSongsCommandsNotItsClocks) {
  // 128-clock rests at 16 samples a clock. Both walks reach their time caps
  // exactly, with three units of work per rest (a tick, the rest, its repeat's
  // end); walked clock by clock, each of the 128 clocks would count.
  const Bytes b = FastestEndlessSong(Rest(128));
  SongLayout song;
  ASSERT_EQ(ParseSongBuffer(b.data(), static_cast<uint32_t>(b.size()), song), SongError::kNone);
  Sequencer seq;
  SequencerInit(seq, static_cast<uint32_t>(b.size()));
  EXPECT_EQ(FindLoopReference(seq, song), -1);
  EXPECT_EQ(seq.nextTickSample, kLoopAnalysisSamples);
  EXPECT_LT(seq.work, 4 * kLoopAnalysisSamples / 16 / 128);

  const MeasureResult m = MeasureSong(seq, song, std::numeric_limits<int>::max(), true, 19);
  EXPECT_EQ(m.endSample, kMeasureCapSamples);
  EXPECT_TRUE(m.fades);
  EXPECT_LT(seq.work, 4 * kMeasureCapSamples / 16 / 128);
}

TEST(Sequencer, WalksStopAtTheirWorkBudgetWhenEveryClockReadsCommands) {
  // Sixteen commands a clock at 16 samples a clock: ten minutes would be 17 units
  // of work for each of 2 343 750 clocks, 56 times the loop analysis budget.
  Bytes clock;
  for (int i = 0; i < 15; ++i) clock = Cat({clock, Volume(8)});
  const Bytes b = FastestEndlessSong(Cat({clock, Note(54, 1)}));
  SongLayout song;
  ASSERT_EQ(ParseSongBuffer(b.data(), static_cast<uint32_t>(b.size()), song), SongError::kNone);
  Sequencer seq;
  SequencerInit(seq, static_cast<uint32_t>(b.size()));
  EXPECT_EQ(FindLoopReference(seq, song), -1);
  EXPECT_GE(seq.work, kLoopAnalysisWork);
  EXPECT_LE(seq.work, kLoopAnalysisWork + kMostWorkOfAClock);
  EXPECT_LT(seq.nextTickSample, kLoopAnalysisSamples);

  const MeasureResult m = MeasureSong(seq, song, std::numeric_limits<int>::max(), true, 19);
  EXPECT_LE(seq.work, kMeasureWork + kMostWorkOfAClock);
  EXPECT_EQ(m.endSample, seq.nextTickSample);  // cut where the walk stopped
  EXPECT_LT(m.endSample, kMeasureCapSamples);
  EXPECT_TRUE(m.fades);
}

TEST(Sequencer, WalksStopAtTheLimitsTheirCallerGives) {
  // The two songs above, walked within smaller limits: song time (a whole number
  // of 16-sample clocks) and work.
  Bytes clock;
  for (int i = 0; i < 15; ++i) clock = Cat({clock, Volume(8)});
  const Bytes rests = FastestEndlessSong(Rest(128));
  const Bytes flood = FastestEndlessSong(Cat({clock, Note(54, 1)}));
  constexpr WalkLimits kShortTime{64000, kLoopAnalysisWork};
  constexpr WalkLimits kLittleWork{kLoopAnalysisSamples, 1000};
  SongLayout song;
  Sequencer seq;
  SequencerInit(seq, 65536);

  ASSERT_EQ(ParseSongBuffer(rests.data(), static_cast<uint32_t>(rests.size()), song), SongError::kNone);
  EXPECT_EQ(FindLoopReference(seq, song, kShortTime), -1);
  EXPECT_EQ(seq.nextTickSample, kShortTime.capSamples);
  EXPECT_EQ(MeasureSong(seq, song, std::numeric_limits<int>::max(), true, 19, kShortTime).endSample,
            kShortTime.capSamples);

  ASSERT_EQ(ParseSongBuffer(flood.data(), static_cast<uint32_t>(flood.size()), song), SongError::kNone);
  EXPECT_EQ(FindLoopReference(seq, song, kLittleWork), -1);
  EXPECT_GE(seq.work, kLittleWork.work);
  EXPECT_LE(seq.work, kLittleWork.work + kMostWorkOfAClock);
  const MeasureResult m = MeasureSong(seq, song, std::numeric_limits<int>::max(), true, 19, kLittleWork);
  EXPECT_LE(seq.work, kLittleWork.work + kMostWorkOfAClock);
  EXPECT_EQ(m.endSample, seq.nextTickSample);
  EXPECT_LT(m.endSample, uint64_t{62500});
}

TEST(Sequencer, SoundingTracksAreThoseThatKeyANoteOn) {
  // A plays notes; B only rests; C's one note has its key-on delayed past a long
  // quiet stretch (the walk must not pass over it); D's delay outlasts its note,
  // so it never keys on.
  TestSong s;
  s.voices = {SineVoice(1)};
  s.tracks = {Cat({Voice(1), Note(54, 48), End()}), Cat({Rest(200), End()}),
              Cat({Voice(1), KeyOnDelay(150), Note(54, 200), End()}),
              Cat({Voice(1), KeyOnDelay(60), Note(54, 40), End()})};
  const Bytes b = BuildSongBuffer(s);
  SongLayout song;
  ASSERT_EQ(ParseSongBuffer(b.data(), static_cast<uint32_t>(b.size()), song), SongError::kNone);
  Sequencer seq;
  SequencerInit(seq, static_cast<uint32_t>(b.size()));
  EXPECT_EQ(SoundingTracks(seq, song), 0b0101);

  // Playing clock by clock marks the same tracks.
  SequencerStart(seq, song, SequencerOutput{}, -1);
  while (!SequencerDone(seq)) SequencerTick(seq);
  EXPECT_EQ(seq.soundedTracks, 0b0101);
}

TEST(Sequencer, TheSongsLoopRunsFromTheFirstJumpBackToTheSecond) {
  // A: a 24-clock intro, then a 48-clock body looped; B: a 16-clock body looped
  // (shorter: A's loop is the song's). C ends: it plays no part in the loop.
  TestSong s;
  s.voices = {SineVoice(1)};
  const Bytes introA = Cat({Voice(1), Note(50, 24)});
  const Bytes bodyA = Note(54, 48);
  const Bytes bodyB = Cat({Voice(1), Note(54, 16)});
  s.tracks = {Cat({introA, bodyA, LoopTo(introA.size() + bodyA.size(), introA.size())}),
              Cat({bodyB, LoopTo(bodyB.size(), 2)}), Cat({Rest(10), End()})};
  Bytes b = BuildSongBuffer(s);
  SongLayout song;
  ASSERT_EQ(ParseSongBuffer(b.data(), static_cast<uint32_t>(b.size()), song), SongError::kNone);
  Sequencer seq;
  SequencerInit(seq, static_cast<uint32_t>(b.size()));
  SongLoop loop = FindSongLoop(seq, song);
  EXPECT_TRUE(loop.loops);
  EXPECT_EQ(loop.startSample, (24u + 48) * 896);
  EXPECT_EQ(loop.lengthSamples, 48u * 896);

  b = BuildSongBuffer(OneTrack(Cat({Note(54, 48), End()})));
  ASSERT_EQ(ParseSongBuffer(b.data(), static_cast<uint32_t>(b.size()), song), SongError::kNone);
  loop = FindSongLoop(seq, song);
  EXPECT_FALSE(loop.loops);
}
