// FM synthesis, checked by what comes out of the driver: pitch, timing,
// envelopes, levels, algorithms, panning, the channel mask, LFOs and noise.
#include <gtest/gtest.h>

#include <cmath>

#include "opm_chip.h"
#include "signal_analysis.h"

namespace {

constexpr int kChipRate = 62500;
constexpr size_t kFftSize = 65536;

// A song of one FM track with one voice.
Bytes OneVoiceSong(const TestVoice& v, const Bytes& track) {
  TestSong s;
  s.voices = {v};
  s.tracks = {Cat({Voice(v.id), Volume(0x80), track})};  // @v0: the voice's own level
  return BuildSongBuffer(s);
}

// The left channel of a song rendered at a rate, from frame `from`.
std::vector<double> RenderLeft(const Bytes& song, int rate, size_t frames, size_t from = 0) {
  DriverPtr d = StartSong(song, rate);
  if (!d) return {};
  const std::vector<int16_t> pcm = Render(*d, from + frames);
  return Channel(pcm, 0, from, frames);
}

double PitchOf(const Bytes& song, int rate = kChipRate) {
  return PeakFrequency(RenderLeft(song, rate, kFftSize, 2048), rate, 20, 20000);
}

}  // namespace

TEST(Synthesis, Note54SoundsAt438Hz) {
  const TestVoice v = SineVoice(1);
  EXPECT_NEAR(Cents(PitchOf(OneVoiceSong(v, Note(54, 255))), 438.0), 0.0, 2.0);
  // The output rate does not move the pitch.
  EXPECT_NEAR(Cents(PitchOf(OneVoiceSong(v, Note(54, 255)), 44100), 438.0), 0.0, 2.0);
}

TEST(Synthesis, OctavesDoubleAndDetune64IsOneSemitone) {
  const TestVoice v = SineVoice(1);
  double previous = 0;
  for (int note : {18, 30, 42, 54, 66, 78}) {
    const double f = PitchOf(OneVoiceSong(v, Note(note, 255)));
    if (previous > 0) {
      EXPECT_NEAR(Cents(f, 2 * previous), 0.0, 1.0) << "note " << note;
    }
    previous = f;
  }
  const double plain = PitchOf(OneVoiceSong(v, Note(54, 255)));
  const double detuned = PitchOf(OneVoiceSong(v, Cat({Detune(64), Note(54, 255)})));
  const double next = PitchOf(OneVoiceSong(v, Note(55, 255)));
  EXPECT_NEAR(Cents(detuned, plain), 100.0, 1.0);
  EXPECT_NEAR(Cents(detuned, next), 0.0, 0.5);
  const double down = PitchOf(OneVoiceSong(v, Cat({Detune(-32), Note(54, 255)})));
  EXPECT_NEAR(Cents(down, plain), -50.0, 1.0);
}

TEST(Synthesis, QuarterNoteAtTimerB200Lasts48Clocks) {
  // Short notes (q1) with a fast release, so each onset rises out of silence.
  const Bytes song = OneVoiceSong(SineVoice(1), Cat({Gate(1), Note(54, 48), Note(54, 48), Note(54, 48), End()}));
  const std::vector<double> chip = RenderLeft(song, kChipRate, 3 * 43008 + 1000);
  const long first = FirstAbove(chip, 0.5);
  const long second = FirstAbove(chip, 0.5, 43008 - 100);
  const long third = FirstAbove(chip, 0.5, 2 * 43008 - 100);
  EXPECT_EQ(first, 0);
  EXPECT_EQ(second - first, 48 * 896);  // 48 × 14.336 ms = 688.128 ms at 62 500 Hz
  EXPECT_EQ(third - second, 48 * 896);

  // At 44 100 Hz the same 688.128 ms is 30 346.44 frames.
  const std::vector<double> out = RenderLeft(song, 44100, 3 * 30347 + 1000);
  const long a = FirstAbove(out, 20.0);
  const long b = FirstAbove(out, 20.0, 30346 - 200);
  const long c = FirstAbove(out, 20.0, 2 * 30346 - 200);
  EXPECT_NEAR(static_cast<double>(b - a), 30346.44, 1.0);
  EXPECT_NEAR(static_cast<double>(c - a), 2 * 30346.44, 1.0);
}

namespace {

// Peak magnitude in consecutive windows of `window` samples.
std::vector<double> PeakEnvelope(const std::vector<double>& x, size_t window) {
  std::vector<double> out;
  for (size_t i = 0; i + window <= x.size(); i += window) {
    double m = 0;
    for (size_t k = i; k < i + window; ++k) m = std::max(m, std::fabs(x[k]));
    out.push_back(m);
  }
  return out;
}

double Db(double ratio) { return 20.0 * std::log10(ratio); }

// Samples until the peak envelope first falls below `db` relative to `reference`
// (firstWindow onwards), or reaches it from below when `rising`.
long WindowsUntil(const std::vector<double>& env, double reference, double db, size_t firstWindow, bool rising) {
  for (size_t i = firstWindow; i < env.size(); ++i) {
    const double level = Db(env[i] / reference + 1e-12);
    if (rising ? level >= db : level <= db) return static_cast<long>(i - firstWindow);
  }
  return -1;
}

}  // namespace

TEST(Synthesis, AttackRate31ReachesFullLevelAtOnceAndLowerRatesTakeTime) {
  const std::vector<double> x = RenderLeft(OneVoiceSong(SineVoice(1), Note(54, 255)), kChipRate, 20000);
  const std::vector<double> env = PeakEnvelope(x, 143);  // one period of 438 Hz
  EXPECT_GT(env[0], 0.99 * env[100]);
  EXPECT_GT(env[100], 8000.0);  // a full-level sine from one operator: 8180 of 32767

  // Each step of 2 in AR (4 in the rate) halves the attack time.
  std::vector<long> attack;
  for (int ar : {16, 18, 20}) {
    TestVoice v = SineVoice(1);
    v.ksAr[0] = static_cast<uint8_t>(ar);
    const std::vector<double> y = RenderLeft(OneVoiceSong(v, Note(54, 255)), kChipRate, 62500);
    const std::vector<double> e = PeakEnvelope(y, 64);
    attack.push_back(WindowsUntil(e, env[100], -6.0, 0, true));
  }
  ASSERT_GT(attack[2], 4);
  EXPECT_NEAR(static_cast<double>(attack[0]) / attack[1], 2.0, 0.3);
  EXPECT_NEAR(static_cast<double>(attack[1]) / attack[2], 2.0, 0.3);
}

TEST(Synthesis, ReleaseTimeHalvesWithEachStepOfReleaseRate) {
  // Key off after one clock (q1 of 8 clocks); time the fall by 40 dB.
  std::vector<long> release;
  for (int rr : {4, 5, 6}) {
    TestVoice v = SineVoice(1);
    v.d1lRr[0] = static_cast<uint8_t>(rr);
    const Bytes song = OneVoiceSong(v, Cat({Gate(1), Note(54, 255), End()}));
    const std::vector<double> x = RenderLeft(song, kChipRate, 4 * 62500);
    const std::vector<double> env = PeakEnvelope(x, 64);
    // Key-off at clock 31 (255 / 8): sample 31 · 896 = 27776, window 434.
    const double full = env[400];
    release.push_back(WindowsUntil(env, full, -40.0, 434, false));
  }
  ASSERT_GT(release[2], 4);
  EXPECT_NEAR(static_cast<double>(release[1]) / release[0], 0.5, 0.05);
  EXPECT_NEAR(static_cast<double>(release[2]) / release[1], 0.5, 0.05);
}

TEST(Synthesis, DecayFallsToTheSustainLevel) {
  // D1L 4 = 4 · 3 dB below the peak, reached by D1R and held (D2R 0).
  TestVoice v = SineVoice(1);
  v.ameD1r[0] = 20;
  v.d1lRr[0] = 0x4F;
  const std::vector<double> x = RenderLeft(OneVoiceSong(v, Note(54, 255)), kChipRate, 62500);
  const std::vector<double> env = PeakEnvelope(x, 143);
  EXPECT_NEAR(Db(env[400] / 8180.0), -12.04, 0.25);  // 8180: one operator at full level
  EXPECT_NEAR(Db(env[300] / env[400]), 0.0, 0.1);
}

TEST(Synthesis, AnAttackEndingAtD1l0HoldsItsLevelWhateverTheDecay1Rate) {
  // With D1L 0 the attack ends at the sustain level: the envelope goes straight on
  // to decay 2, so D1R changes nothing (no decay-1 step, no 0.75 dB dip at D1R 31).
  struct Case {
    int ar, d2r;
  };
  for (const Case c : {Case{31, 0}, Case{24, 0}, Case{20, 0}, Case{31, 4}, Case{24, 4}}) {
    std::vector<double> render[2];
    for (int k = 0; k < 2; ++k) {
      TestVoice v = SineVoice(1);
      v.ksAr[0] = static_cast<uint8_t>(c.ar);
      v.ameD1r[0] = static_cast<uint8_t>(k == 0 ? 0 : 31);
      v.dt2D2r[0] = static_cast<uint8_t>(c.d2r);
      render[k] = RenderLeft(OneVoiceSong(v, Note(54, 255)), kChipRate, 31250);
    }
    ASSERT_EQ(render[0].size(), 31250u);
    EXPECT_TRUE(render[0] == render[1]) << "AR " << c.ar << ", D2R " << c.d2r;
    if (c.d2r == 0) {
      EXPECT_NEAR(Db(PeakEnvelope(render[1], 143).back() / 8180.0), 0.0, 0.05) << "AR " << c.ar;  // one full operator
    }
  }
}

namespace {

// The steps of a swell, as sample positions: the windows whose peak is above
// `floor` and at least 0.5 % (0.04 dB) above the one before. A step in the middle
// of a window may show in the next one too: rises within `merge` windows of the
// last count once.
std::vector<long> LevelRises(const std::vector<double>& env, size_t window, double floor, size_t merge) {
  std::vector<long> rises;
  size_t last = 0;
  for (size_t w = 1; w < env.size(); ++w) {
    if (env[w] <= floor || env[w] < 1.005 * env[w - 1]) continue;
    if (rises.empty() || w > last + merge) rises.push_back(static_cast<long>(w * window));
    last = w;
  }
  return rises;
}

}  // namespace

TEST(Synthesis, SlowAttacksStepWhereTheChipsPatternsPutThem) {
  // The envelope ticks every 3 samples. Below rate 48 a rate may step only on the
  // ticks that are multiples of 2^(11 − rate / 4), and does where its pattern of
  // eight has a 1: the pattern of rate & 3, the slowest rates included (a row of
  // their own ran rates 2, 3, 5 and 7 up to 1.75 times too slow). Notes 18 and 30
  // with KS 0 add 0 and 1 to 2 · AR; MUL 8 and 4 take both to 438 Hz.
  constexpr uint8_t kSparse[8] = {0, 1, 0, 1, 0, 1, 0, 1};
  constexpr uint8_t kFiveInEight[8] = {0, 1, 0, 1, 1, 1, 0, 1};
  constexpr uint8_t kThreeInFour[8] = {0, 1, 1, 1, 0, 1, 1, 1};
  constexpr uint8_t kSevenInEight[8] = {0, 1, 1, 1, 1, 1, 1, 1};
  struct Case {
    int ar, note, mul, rate;
    const uint8_t* pattern;
  };
  const Case cases[] = {
      {1, 18, 8, 2, kThreeInFour}, {1, 30, 4, 3, kSevenInEight}, {2, 18, 8, 4, kSparse},
      {2, 30, 4, 5, kFiveInEight}, {3, 18, 8, 6, kThreeInFour},  {3, 30, 4, 7, kSevenInEight},
  };
  constexpr size_t kWindow = 143;  // one period of 438 Hz
  for (const Case& c : cases) {
    const long period = 3L << (11 - c.rate / 4);  // samples between ticks that may step
    size_t ones = 0;
    for (int k = 0; k < 8; ++k) ones += c.pattern[k];
    const long cycle = 8 * period;
    const size_t intervals = ones * ((12 + ones - 1) / ones);  // whole cycles of the pattern, at least 12 steps
    // Where the pattern steps, from a tick whose counter is 0.
    std::vector<long> steps;
    for (long k = 0; steps.size() < 3 * intervals; ++k)
      if (c.pattern[k % 8]) steps.push_back(k * period);

    TestVoice v = SineVoice(1);
    v.dt1Mul[0] = static_cast<uint8_t>(c.mul);
    v.ksAr[0] = static_cast<uint8_t>(c.ar);
    // The attack passes 500 of 8180 after 21 steps. Timer B 0 makes the note
    // long enough for the slowest swell (255 clocks of 65.5 ms).
    const size_t frames = static_cast<size_t>((21 + intervals + 3) * cycle / ones);
    const std::vector<double> x = RenderLeft(OneVoiceSong(v, Cat({Tempo(0), Note(c.note, 255)})), kChipRate, frames);
    const std::vector<long> rises = LevelRises(PeakEnvelope(x, kWindow), kWindow, 500.0, 3);
    ASSERT_GT(rises.size(), intervals) << "rate " << c.rate;

    // The swell's time over those steps: whole cycles of the pattern.
    EXPECT_NEAR(static_cast<double>(rises[intervals] - rises[0]), static_cast<double>(intervals / ones * cycle),
                2.0 * kWindow)
        << "rate " << c.rate;
    // And each step where the pattern puts it, for one of its phases.
    bool matched = false;
    for (size_t phase = 0; phase < 8 && !matched; ++phase) {
      matched = true;
      for (size_t i = 1; i <= intervals && matched; ++i)
        matched =
            std::labs((rises[i] - rises[0]) - (steps[phase + i] - steps[phase])) <= static_cast<long>(2 * kWindow);
    }
    EXPECT_TRUE(matched) << "rate " << c.rate;
  }
}

TEST(Synthesis, EightStepsOfTotalLevelAreSixDecibels) {
  std::vector<double> level;
  for (int tl : {0, 8, 16, 40}) {
    TestVoice v = SineVoice(1);
    v.tl[0] = static_cast<uint8_t>(tl);
    level.push_back(LevelNear(RenderLeft(OneVoiceSong(v, Note(54, 255)), kChipRate, kFftSize, 2048), kChipRate, 438));
  }
  EXPECT_NEAR(level[0] - level[1], 6.02, 0.1);
  EXPECT_NEAR(level[1] - level[2], 6.02, 0.1);
  EXPECT_NEAR(level[0] - level[3], 30.1, 0.2);
  EXPECT_NEAR(level[0], -12.05, 0.2);  // one full operator: 8180 of 32767
}

TEST(Synthesis, AtV0OnEveryFmTrackEachChannelPlaysAtFullLevel) {
  // Real songs set @v0 once on every FM track: the loudest, not silence.
  // The voice sits 12 dB down (TL 16) so that eight channels cannot clip.
  TestVoice v = SineVoice(1);
  v.tl[0] = 16;
  TestSong s;
  s.voices = {v};
  const int notes[kFmTracks] = {30, 34, 38, 42, 46, 50, 54, 58};
  for (int ch = 0; ch < kFmTracks; ++ch) s.tracks.push_back(Cat({Voice(1), Volume(0x80), Note(notes[ch], 255)}));
  const std::vector<double> x = RenderLeft(BuildSongBuffer(s), kChipRate, kFftSize, 2048);
  for (int ch = 0; ch < kFmTracks; ++ch) {
    const double hz = 438.0 * std::pow(2.0, (notes[ch] - 54) / 12.0);
    EXPECT_NEAR(LevelNear(x, kChipRate, hz, 5.0), -12.05 - 12.04, 0.3) << "channel " << ch;
  }
}

TEST(Synthesis, RisingFineVolumesFadeAtSixDecibelsPerEightUnits) {
  const int volumes[] = {0, 8, 16, 24, 40, 127};
  Bytes track;
  for (int v : volumes) track = Cat({track, Volume(0x80 + v), Note(54, 48)});
  const size_t note = 48 * 896;
  const std::vector<double> x = RenderLeft(OneVoiceSong(SineVoice(1), track), kChipRate, std::size(volumes) * note);
  std::vector<double> db;
  for (size_t i = 0; i < std::size(volumes); ++i) {
    const std::vector<double> middle(x.begin() + i * note + note / 4, x.begin() + i * note + 3 * note / 4);
    db.push_back(20 * std::log10(Rms(middle) + 1e-9));
  }
  for (size_t i = 1; i < 4; ++i) EXPECT_NEAR(db[i - 1] - db[i], 6.02, 0.1) << "@v" << volumes[i];
  EXPECT_NEAR(db[3] - db[4], 12.04, 0.15);
  EXPECT_LT(db[5], db[0] - 70);  // @v127: the carrier at TL 127
}

TEST(Synthesis, FourParallelSinesShowFourPartialsAtTheirLevels) {
  TestVoice v = SineVoice(1);
  v.fbCon = 7;
  for (int o = 0; o < 4; ++o) {
    v.dt1Mul[o] = static_cast<uint8_t>(o + 1);
    v.tl[o] = static_cast<uint8_t>(8 * o);
  }
  const std::vector<double> x = RenderLeft(OneVoiceSong(v, Note(42, 255)), kChipRate, kFftSize, 2048);
  const double f = PeakFrequency(x, kChipRate, 150, 300);
  EXPECT_NEAR(Cents(f, 219.0), 0.0, 2.0);
  const double base = LevelNear(x, kChipRate, f, 5);
  for (int k = 2; k <= 4; ++k)
    EXPECT_NEAR(LevelNear(x, kChipRate, k * f, 5) - base, -6.02 * (k - 1), 0.15) << "partial " << k;
  // Nothing between the partials.
  EXPECT_LT(LevelNear(x, kChipRate, 1.5 * f, 20) - base, -60.0);
}

TEST(Synthesis, FeedbackAddsHarmonicsToAPureSine) {
  TestVoice pure = SineVoice(1);
  TestVoice fed = SineVoice(1);
  fed.fbCon = 7 << 3 | 7;
  const std::vector<double> a = RenderLeft(OneVoiceSong(pure, Note(42, 255)), kChipRate, kFftSize, 2048);
  const std::vector<double> b = RenderLeft(OneVoiceSong(fed, Note(42, 255)), kChipRate, kFftSize, 2048);
  EXPECT_LT(LevelNear(a, kChipRate, 438, 5) - LevelNear(a, kChipRate, 219, 5), -60.0);
  EXPECT_GT(LevelNear(b, kChipRate, 438, 5) - LevelNear(b, kChipRate, 219, 5), -20.0);
}

TEST(Synthesis, PanSendsTheChannelLeftRightBothOrNowhere) {
  struct Case {
    int pan;
    bool left, right;
  };
  for (const Case c : {Case{1, true, false}, Case{2, false, true}, Case{3, true, true}, Case{0, false, false}}) {
    DriverPtr d = StartSong(OneVoiceSong(SineVoice(1), Cat({Pan(c.pan), Note(54, 255)})), 44100);
    const std::vector<int16_t> pcm = Render(*d, 8192);
    const double l = Rms(Channel(pcm, 0)), r = Rms(Channel(pcm, 1));
    EXPECT_EQ(l > 1000, c.left) << "pan " << c.pan;
    EXPECT_EQ(r > 1000, c.right) << "pan " << c.pan;
    if (!c.left) {
      EXPECT_EQ(l, 0.0) << "pan " << c.pan;
    }
    if (!c.right) {
      EXPECT_EQ(r, 0.0) << "pan " << c.pan;
    }
    if (c.left && c.right) {
      EXPECT_EQ(Channel(pcm, 0), Channel(pcm, 1));
    }
  }
}

TEST(Synthesis, MaskBitSilencesExactlyItsChannel) {
  // Channels 1 and 3 play; masking channel 3 leaves exactly the song with
  // channel 1 alone, and masking channel 2 (silent) changes nothing.
  auto song = [](bool withThird) {
    TestSong s;
    s.voices = {SineVoice(1)};
    s.tracks = {Cat({Voice(1), Note(54, 200)}), {}, withThird ? Cat({Voice(1), Note(61, 200)}) : End()};
    s.tracks[1] = End();
    return BuildSongBuffer(s);
  };
  auto render = [](const Bytes& b, uint16_t mask) {
    DriverPtr d = StartSong(b, 48000);
    SetWorkChannelMask(*d, mask);
    return Render(*d, 20000);
  };
  const std::vector<int16_t> both = render(song(true), 0);
  const std::vector<int16_t> alone = render(song(false), 0);
  EXPECT_NE(both, alone);
  EXPECT_EQ(render(song(true), 1u << 2), alone);
  EXPECT_EQ(render(song(true), 1u << 1), both);
  EXPECT_EQ(Rms(Channel(render(song(true), 0x05), 0)), 0.0);
  // Bits 8–15 belong to the PCM channels: they leave the FM channels alone.
  EXPECT_EQ(render(song(true), 0xFF00), both);
}

TEST(Synthesis, NoiseReplacesTheLastOperatorOfChannel8) {
  TestSong s;
  TestVoice v = SineVoice(1);
  v.tl[0] = 127;
  v.tl[3] = 0;  // C2 alone: with noise on it becomes noise
  s.voices = {v};
  s.tracks.assign(7, End());
  s.tracks.push_back(Cat({Voice(1), Noise(0x80 | 20), Note(54, 255)}));
  const std::vector<double> x = RenderLeft(BuildSongBuffer(s), kChipRate, kFftSize, 2048);
  ASSERT_GT(Rms(x), 1000.0);
  // Broad band: a tone would put nearly everything near 438 Hz.
  EXPECT_LT(LevelNear(x, kChipRate, 438, 5) - LevelNear(x, kChipRate, 5000, 2000), 10.0);
  s.tracks[7] = Cat({Voice(1), Note(54, 255)});
  const std::vector<double> tone = RenderLeft(BuildSongBuffer(s), kChipRate, kFftSize, 2048);
  EXPECT_GT(LevelNear(tone, kChipRate, 438, 5) - LevelNear(tone, kChipRate, 5000, 2000), 60.0);
}

TEST(Synthesis, NoiseIsLinearInTheAttenuation) {
  // The noise bypasses the log-to-linear conversion: ±(1023 − attenuation) · 2,
  // with TL · 8 and the envelope in the attenuation. At most 2046, 12 dB under a
  // full-scale operator (8180); TL 16 takes off 128 of 1023, 1.16 dB, not 12 dB;
  // even TL 127 leaves ±14. TL is written to the chip after the voice, so the
  // track's volume does not enter. The DAC keeps a 10-bit mantissa: from 512 up
  // the low bits go, rounding down (2046 comes out as 2044 and −2048).
  struct Case {
    int tl, d1l, high, low;
  };
  const Case cases[] = {
      {0, 0, 2044, -2048}, {16, 0, 1788, -1792}, {64, 0, 1022, -1022}, {127, 0, 14, -14}, {0, 4, 1788, -1792}};
  std::vector<double> rms;
  for (const Case& c : cases) {
    TestVoice v = SineVoice(1);
    v.tl[0] = 127;
    v.ameD1r[3] = 31;  // to the D1L at once, held there (D2R 0)
    v.d1lRr[3] = static_cast<uint8_t>(c.d1l << 4 | 15);
    TestSong s;
    s.voices = {v};
    s.tracks.assign(7, End());
    s.tracks.push_back(Cat({Voice(1), Noise(0x80 | 20),
                            RegisterWrite(kRegTotalLevel + SlotOf(kOpmNoiseChannel, kC2), c.tl), Note(54, 255)}));
    const std::vector<double> x = RenderLeft(BuildSongBuffer(s), kChipRate, 16384, 2048);
    ASSERT_FALSE(x.empty());
    EXPECT_EQ(*std::max_element(x.begin(), x.end()), c.high) << "TL " << c.tl << ", D1L " << c.d1l;
    EXPECT_EQ(*std::min_element(x.begin(), x.end()), c.low) << "TL " << c.tl << ", D1L " << c.d1l;
    // Nothing but the two values.
    EXPECT_EQ(std::count_if(x.begin(), x.end(), [&](double s) { return s != c.high && s != c.low; }), 0)
        << "TL " << c.tl << ", D1L " << c.d1l;
    rms.push_back(Rms(x));
  }
  EXPECT_NEAR(Db(rms[1] / rms[0]), -1.16, 0.01);
  EXPECT_NEAR(Db(rms[0] / 8180.0), -12.04, 0.01);
}

TEST(Synthesis, ChipLfoGivesVibratoAndTremoloOfTheChosenDepth) {
  // Triangle LFO at LFRQ 0xC0 (3.8 Hz), PMD 127, PMS 5: ±63 units (±98.4 cents).
  TestVoice v = SineVoice(1);
  const Bytes vib = OneVoiceSong(v, Cat({ChipLfo(0x02, 0xC0, 127, 0, 0x50), Note(54, 255)}));
  const std::vector<double> x = RenderLeft(vib, kChipRate, 62500);
  double lo = 1e9, hi = 0;
  double lastCross = -1;
  for (size_t i = 1; i < x.size(); ++i) {
    if (x[i - 1] < 0 && x[i] >= 0) {
      const double at = (i - 1) + (-x[i - 1]) / (x[i] - x[i - 1]);
      if (lastCross >= 0) {
        const double f = kChipRate / (at - lastCross);
        lo = std::min(lo, f);
        hi = std::max(hi, f);
      }
      lastCross = at;
    }
  }
  EXPECT_NEAR(Cents(hi, lo), 196.9, 20.0);
  EXPECT_NEAR(Cents(std::sqrt(hi * lo), 438.0), 0.0, 10.0);

  // AMS 1, AMD 127: the level swings by 23.9 dB; without AMS-EN nothing moves.
  TestVoice am = SineVoice(1);
  am.ameD1r[0] = 0x80;
  const std::vector<double> y =
      RenderLeft(OneVoiceSong(am, Cat({ChipLfo(0x02, 0xC0, 0, 127, 0x01), Note(54, 255)})), kChipRate, 62500);
  const std::vector<double> e = PeakEnvelope(y, 143);
  EXPECT_NEAR(Db(*std::max_element(e.begin(), e.end()) / *std::min_element(e.begin(), e.end())), 23.9, 1.0);
  const std::vector<double> z =
      RenderLeft(OneVoiceSong(v, Cat({ChipLfo(0x02, 0xC0, 0, 127, 0x01), Note(54, 255)})), kChipRate, 62500);
  const std::vector<double> f = PeakEnvelope(z, 143);
  EXPECT_NEAR(Db(*std::max_element(f.begin() + 1, f.end()) / *std::min_element(f.begin() + 1, f.end())), 0.0, 0.1);
}
