// Sample playback, checked by what comes out of the driver: the five rates (length
// and pitch), volume codes, mixing of the eight channels, the channel mask, the
// common pan, the eight-channel flag, hostile banks, total volume and fade, and
// seeking that matches playing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "pcm_fixture.h"
#include "pcm_tracks.h"
#include "pdx_bank.h"

namespace {

constexpr int kRate = 44100;
constexpr int kChipRate = 62500;
constexpr uint64_t kClock = 896;  // chip samples per clock at Timer B 200

std::vector<int16_t> RenderSong(const Bytes& song, const Bytes& bank, size_t frames, bool pcm8 = true,
                                uint16_t mask = 0, int rate = kRate) {
  DriverPtr d = StartPcmSong(song, bank, rate, pcm8);
  if (!d) return {};
  SetWorkChannelMask(*d, mask);
  return Render(*d, frames);
}

double PeakOf(const std::vector<double>& x) {
  double m = 0;
  for (double v : x) m = std::max(m, std::fabs(v));
  return m;
}

long LastAbove(const std::vector<double>& x, double threshold) {
  for (size_t i = x.size(); i-- > 0;)
    if (std::fabs(x[i]) > threshold) return static_cast<long>(i);
  return -1;
}

// Eight tones, one per entry: entry k is a sine at (k + 3) / 64 of the rate,
// 0.5 s at rate 4, peak 800 of 2048.
constexpr int kTones = 8;
double ToneHz(int k) { return kPcmRateHz[4] * (k + 3) / 64.0; }
const Bytes& EightToneBank() {
  static const Bytes bank = [] {
    std::vector<Bytes> samples;
    for (int k = 0; k < kTones; ++k) samples.push_back(AdpcmSine((k + 3) / 64.0, 800, 7812));
    return PdxDriverBuffer(samples);
  }();
  return bank;
}

// Tracks P–W, track k playing entry k at `volume`; `only` >= 0 keeps just that track.
Bytes EightToneSong(int volume, int only = -1) {
  std::vector<Bytes> tracks;
  for (int k = 0; k < kTones; ++k)
    tracks.push_back(only < 0 || only == k ? Cat({Volume(volume), Note(k, 100), End()}) : End());
  return SixteenTrackPcmSong(tracks);
}

// What a sample at peak a (12-bit) and volume code c reaches at the output.
double OutputPeak(double a, int code) { return a * 2 * 4 * std::pow(1.1, code - 0x80); }

}  // namespace

TEST(PcmPlayback, EachRateKeepsTheSampleLengthAndPitch) {
  for (int r = 0; r < kPcmRateCount; ++r) {
    const double rateHz = kPcmRateHz[r];
    const size_t values = static_cast<size_t>(rateHz * 0.75) & ~size_t{1};
    const Bytes bank = PdxDriverBuffer({AdpcmSine(1.0 / 8, 1024, values)});
    const Bytes song = NineTrackPcmSong(Cat({SampleRate(r), Note(0, 200), End()}));
    const std::vector<double> x = Channel(RenderSong(song, bank, kRate), 0);
    const double peak = PeakOf(x);
    const std::vector<double> steady(x.begin() + 4410, x.begin() + 4410 + 16384);
    // Unity volume: the sine's level, give or take the codec's error.
    EXPECT_NEAR(20 * std::log10(Rms(steady) * std::sqrt(2.0) / OutputPeak(1024, 0x80)), 0.0, 0.5) << "rate " << r;
    const long first = FirstAbove(x, peak / 2), last = LastAbove(x, peak / 2);
    const double expected = values / rateHz * kRate;
    // Eight PCM samples: the encoder's first few values climb from silence, and the
    // last half-level crossing lies up to half a period before the end.
    const double tolerance = 8 * kRate / rateHz;
    EXPECT_NEAR(static_cast<double>(last - first), expected, tolerance) << "rate " << r;
    // It starts at once (the filter's delay is 12 PCM samples).
    EXPECT_LT(first, 24 * kRate / rateHz) << "rate " << r;
    EXPECT_NEAR(Cents(PeakFrequency(steady, kRate, 50, 20000), rateHz / 8), 0.0, 1.0) << "rate " << r;
  }
}

TEST(PcmPlayback, RateChangeTakesEffectAtTheNextNote) {
  const Bytes bank = PdxDriverBuffer({AdpcmSine(1.0 / 8, 1024, 3000)});
  // The first note plays at rate 4 to its end although ED 0 follows it.
  const Bytes changed = NineTrackPcmSong(Cat({Note(0, 4), SampleRate(0), Rest(60), Note(0, 60), End()}));
  const Bytes plain = NineTrackPcmSong(Cat({Note(0, 4), Rest(60), End()}));
  const std::vector<int16_t> a = RenderSong(changed, bank, 64 * kClock, true, 0, kChipRate);
  const std::vector<int16_t> b = RenderSong(plain, bank, 64 * kClock, true, 0, kChipRate);
  EXPECT_EQ(a, b);
  // The second one plays at rate 0: four times as long as at rate 4.
  const std::vector<double> x = Channel(RenderSong(changed, bank, 160 * kClock, true, 0, kChipRate), 0, 64 * kClock);
  const double peak = PeakOf(x);
  EXPECT_NEAR(static_cast<double>(LastAbove(x, peak / 2) - FirstAbove(x, peak / 2)), 3000 * 16.0, 8 * 16.0);
}

TEST(PcmPlayback, RestLetsTheSampleRingAndANewNoteReplacesIt) {
  const Bytes bank = PdxDriverBuffer({AdpcmSine(1.0 / 8, 1024, 7000), AdpcmSine(1.0 / 5, 900, 7000)});
  const size_t frames = 100 * kClock;
  // A rest does not cut the sample short.
  EXPECT_EQ(RenderSong(NineTrackPcmSong(Cat({Note(0, 10), Rest(90), End()})), bank, frames, true, 0, kChipRate),
            RenderSong(NineTrackPcmSong(Cat({Note(0, 100), End()})), bank, frames, true, 0, kChipRate));
  // A new note replaces it: once the filter has forgotten the first sample, what
  // plays is the second one alone.
  const std::vector<int16_t> replaced =
      RenderSong(NineTrackPcmSong(Cat({Note(0, 10), Note(1, 90), End()})), bank, frames, true, 0, kChipRate);
  const std::vector<int16_t> alone =
      RenderSong(NineTrackPcmSong(Cat({Rest(10), Note(1, 90), End()})), bank, frames, true, 0, kChipRate);
  const size_t settled = 2 * (10 * kClock + 200);
  ASSERT_EQ(replaced.size(), alone.size());
  EXPECT_TRUE(std::equal(replaced.begin() + settled, replaced.end(), alone.begin() + settled));
  EXPECT_NE(replaced, alone);
}

TEST(PcmPlayback, EightChannelVolumesFollowTheGainTableAndTheFmLaw) {
  struct Case {
    const char* name;
    Bytes commands;
    double db;  // against no volume command (v8)
  };
  const Bytes softer{0xFA}, louder{0xF9};
  // v n by the mixing table, @v n at 0.75 dB per unit (so @v0 is unity).
  const Case cases[] = {
      {"v8", Volume(8), 0.0},
      {"v0", Volume(0), -17.4},
      {"v4", Volume(4), -8.3},
      {"v11", Volume(11), 5.8},
      {"v15", Volume(15), 14.1},
      {"@v0", Volume(0x80), 0.0},
      {"@v8", Volume(0x80 + 8), -6.0},
      {"@v32", Volume(0x80 + 32), -24.0},
      {"v8, louder twice: v10", Cat({Volume(8), louder, louder}), 3.3},
      {"v8, softer: v7", Cat({Volume(8), softer}), -2.5},
      {"@v8, louder: @v7", Cat({Volume(0x80 + 8), louder}), -5.25},
      {"@v8, softer: @v9", Cat({Volume(0x80 + 8), softer}), -6.75},
  };
  const Bytes bank = PdxDriverBuffer({AdpcmSine(1.0 / 8, 600, 8000)});
  auto levelOf = [&](const Bytes& commands) {
    const Bytes song = SixteenTrackPcmSong({Cat({commands, Note(0, 50), End()})});
    return Rms(Channel(RenderSong(song, bank, 16384), 0, 2000, 8192));
  };
  const double unity = levelOf({});
  ASSERT_GT(unity, 0);
  for (const Case& c : cases) EXPECT_NEAR(20 * std::log10(levelOf(c.commands) / unity), c.db, 0.06) << c.name;
}

TEST(PcmPlayback, TheOneAdpcmVoiceIgnoresVolumeCommands) {
  // The chip of nine-track songs has no volume control: samples play at their own
  // level whatever track P says.
  const Bytes bank = PdxDriverBuffer({AdpcmSine(1.0 / 8, 600, 8000)});
  const std::vector<int16_t> plain = RenderSong(NineTrackPcmSong(Cat({Note(0, 50), End()})), bank, 16384);
  ASSERT_GT(Rms(Channel(plain, 0)), 0);
  for (const Bytes& commands : {Volume(0), Volume(15), Volume(0x80), Volume(0x80 + 127), Cat({Volume(0), Bytes{0xFA}}),
                                Cat({Volume(15), Bytes{0xF9}})}) {
    EXPECT_EQ(RenderSong(NineTrackPcmSong(Cat({commands, Note(0, 50), End()})), bank, 16384), plain);
  }
}

TEST(PcmPlayback, EightChannelsAtSensibleVolumesMixLinearlyWithoutClipping) {
  // v4 on every channel: eight tones whose peaks add up to about 60 % of full scale.
  const size_t frames = 16384;
  const std::vector<int16_t> mix = RenderSong(EightToneSong(4), EightToneBank(), frames);
  std::vector<double> sum(2 * frames, 0.0);
  for (int k = 0; k < kTones; ++k) {
    const std::vector<int16_t> one = RenderSong(EightToneSong(4, k), EightToneBank(), frames);
    for (size_t i = 0; i < sum.size(); ++i) sum[i] += one[i];
  }
  double worst = 0, peak = 0;
  for (size_t i = 0; i < sum.size(); ++i) {
    worst = std::max(worst, std::fabs(mix[i] - sum[i]));
    peak = std::max(peak, std::fabs(static_cast<double>(mix[i])));
  }
  EXPECT_LT(worst, 48.0);  // rounding only
  EXPECT_LT(peak, 32767.0);
  EXPECT_GT(peak, 0.4 * 32767.0);
  std::printf("eight channels at v4: peak %.0f, largest difference from the sum of single channels %.0f\n", peak,
              worst);
  // Each tone at its level (the codec costs some tones up to a dB).
  const std::vector<double> left = Channel(mix, 0, 4000, 8192);
  for (int k = 0; k < kTones; ++k)
    EXPECT_NEAR(LevelNear(left, kRate, ToneHz(k), 30), 20 * std::log10(OutputPeak(800, 0x76) / 32767.0), 1.0)
        << "tone " << k;
}

TEST(PcmPlayback, EightLoudChannelsClipAndNeverWrap) {
  const size_t frames = 8192;
  const std::vector<int16_t> mix = RenderSong(EightToneSong(15), EightToneBank(), frames);
  std::vector<double> sum(2 * frames, 0.0);
  for (int k = 0; k < kTones; ++k) {
    const std::vector<int16_t> one = RenderSong(EightToneSong(15, k), EightToneBank(), frames);
    for (size_t i = 0; i < sum.size(); ++i) sum[i] += one[i];
  }
  size_t loud = 0;
  for (size_t i = 0; i < sum.size(); ++i) {
    if (sum[i] > 40000) {
      EXPECT_EQ(mix[i], INT16_MAX) << i;
    }
    if (sum[i] < -40000) {
      EXPECT_EQ(mix[i], INT16_MIN) << i;
    }
    if (std::fabs(sum[i]) > 40000) ++loud;
  }
  EXPECT_GT(loud, 100u);
}

TEST(PcmPlayback, MaskBitSilencesExactlyItsPcmChannel) {
  const size_t frames = 12000;
  for (int k = 0; k < kTones; ++k) {
    // Left out, but played on: as if that track had no note.
    const std::vector<int16_t> masked =
        RenderSong(EightToneSong(4), EightToneBank(), frames, true, static_cast<uint16_t>(1u << (8 + k)));
    std::vector<Bytes> others;
    for (int j = 0; j < kTones; ++j) others.push_back(j == k ? End() : Cat({Volume(4), Note(j, 100), End()}));
    EXPECT_EQ(masked, RenderSong(SixteenTrackPcmSong(others), EightToneBank(), frames)) << "channel " << k;
  }
  // FM bits leave PCM alone; all PCM bits silence it.
  const std::vector<int16_t> all = RenderSong(EightToneSong(4), EightToneBank(), frames);
  EXPECT_EQ(RenderSong(EightToneSong(4), EightToneBank(), frames, true, 0x00FF), all);
  EXPECT_EQ(Rms(Channel(RenderSong(EightToneSong(4), EightToneBank(), frames, true, 0xFF00), 0)), 0.0);

  // A channel masked for a while plays on: unmasked, it is where it would have been.
  DriverPtr d = StartPcmSong(EightToneSong(4), EightToneBank(), kRate, true);
  SetWorkChannelMask(*d, 0x0400);
  std::vector<int16_t> first = Render(*d, 8192);
  SetWorkChannelMask(*d, 0);
  std::vector<int16_t> rest = Render(*d, 8192);
  first.insert(first.end(), rest.begin(), rest.end());
  const std::vector<int16_t> plain = RenderSong(EightToneSong(4), EightToneBank(), 16384);
  EXPECT_TRUE(std::equal(first.begin() + 2 * (8192 + 512), first.end(), plain.begin() + 2 * (8192 + 512)));
  EXPECT_FALSE(std::equal(first.begin(), first.begin() + 2 * 8192, plain.begin()));
}

TEST(PcmPlayback, PanIsCommonToAllPcmChannelsAndZeroLeavesIt) {
  const Bytes bank = PdxDriverBuffer({AdpcmSine(1.0 / 8, 1000, 8000)});
  struct Case {
    Bytes pan;
    bool left, right;
  };
  const Case cases[] = {{Pan(1), true, false},
                        {Pan(2), false, true},
                        {Pan(3), true, true},
                        {Bytes{}, true, true},
                        {Cat({Pan(1), Pan(0)}), true, false},
                        {Cat({Pan(2), Pan(0)}), false, true}};
  for (const Case& c : cases) {
    const std::vector<int16_t> pcm = RenderSong(NineTrackPcmSong(Cat({c.pan, Note(0, 40), End()})), bank, 12000);
    const double l = Rms(Channel(pcm, 0)), r = Rms(Channel(pcm, 1));
    EXPECT_EQ(l > 1000, c.left) << l;
    EXPECT_EQ(l == 0, !c.left) << l;
    EXPECT_EQ(r > 1000, c.right) << r;
    EXPECT_EQ(r == 0, !c.right) << r;
    if (c.left && c.right) {
      EXPECT_EQ(Channel(pcm, 0), Channel(pcm, 1));
    }
  }
  // Track Q's pan moves the sample playing on track P.
  const Bytes song = SixteenTrackPcmSong({Cat({Pan(1), Note(0, 40), End()}), Cat({Rest(10), Pan(2), End()})});
  const std::vector<int16_t> pcm = RenderSong(song, bank, 12000);
  const size_t switchFrame = 10 * kClock * kRate / kChipRate;
  EXPECT_GT(Rms(Channel(pcm, 0, 0, switchFrame - 100)), 1000.0);
  EXPECT_EQ(Rms(Channel(pcm, 1, 0, switchFrame - 100)), 0.0);
  EXPECT_EQ(Rms(Channel(pcm, 0, switchFrame + 100)), 0.0);
  EXPECT_GT(Rms(Channel(pcm, 1, switchFrame + 100)), 1000.0);
}

TEST(PcmPlayback, EightChannelFlagDecidesWhetherTracksQToWSound) {
  const size_t frames = 12000;
  const std::vector<int16_t> on = RenderSong(EightToneSong(4), EightToneBank(), frames, true);
  const std::vector<int16_t> off = RenderSong(EightToneSong(4), EightToneBank(), frames, false);
  // On: all eight tones. Off: track P alone, as the one-voice hardware plays it.
  const std::vector<double> left = Channel(on, 0, 2000, 8192);
  for (int k = 0; k < kTones; ++k) EXPECT_GT(LevelNear(left, kRate, ToneHz(k), 30), -25.0) << "tone " << k;
  EXPECT_EQ(off, RenderSong(EightToneSong(4, 0), EightToneBank(), frames, true));
  const std::vector<double> offLeft = Channel(off, 0, 2000, 8192);
  EXPECT_GT(LevelNear(offLeft, kRate, ToneHz(0), 30), -25.0);
  for (int k = 1; k < kTones; ++k) EXPECT_LT(LevelNear(offLeft, kRate, ToneHz(k), 30), -60.0) << "tone " << k;

  // A nine-track song has its one voice either way.
  const Bytes bank = PdxDriverBuffer({AdpcmSine(1.0 / 8, 1000, 8000)});
  const Bytes nine = NineTrackPcmSong(Cat({Note(0, 40), End()}));
  EXPECT_EQ(RenderSong(nine, bank, frames, true), RenderSong(nine, bank, frames, false));
  EXPECT_GT(Rms(Channel(RenderSong(nine, bank, frames, false), 0)), 1000.0);

  // The flag counts from the next start of the song, as the plug-in sets it before playing.
  DriverPtr d = StartPcmSong(EightToneSong(4), EightToneBank(), kRate, false);
  *DriverGetWork(*d, kWorkSelectPcm8Flag) = 1;
  EXPECT_EQ(Render(*d, frames), off);
  DriverPlayAt(*d, 0, 1, 0);
  EXPECT_EQ(Render(*d, frames), on);
}

namespace {

// A bank handed over in a heap block of exactly its size, so the sanitizers see
// any read past it.
DriverPtr StartWithExactBank(const Bytes& song, const Bytes& bank, int bankCapacity = 1 << 20) {
  std::unique_ptr<uint8_t[]> exact(new uint8_t[bank.size() ? bank.size() : 1]);
  if (!bank.empty()) std::memcpy(exact.get(), bank.data(), bank.size());
  DriverPtr d(new DriverInstance);
  DriverInit(*d);
  if (DriverStart(*d, kRate, 65536, bankCapacity) != kStartOk) return nullptr;
  DriverPlay(*d, song.data(), static_cast<uint32_t>(song.size()), bank.empty() ? nullptr : exact.get(),
             static_cast<uint32_t>(bank.size()));
  return d;  // `exact` is freed here, as the plug-in frees its buffer
}

}  // namespace

TEST(PcmPlayback, HostileBanksPlayWhatIsValidAndReadNothingOutside) {
  const Bytes tone = AdpcmSine(1.0 / 8, 1000, 4000);
  const Bytes good = PdxDriverBuffer({tone, tone});
  const uint32_t dataAt = 0x300;
  // Notes 0 and 1 on track P, one after the other.
  const Bytes song = NineTrackPcmSong(Cat({Note(0, 30), Note(1, 30), SampleBank(3), Note(0, 30), End()}));
  const size_t frames = 95 * kClock * kRate / kChipRate;
  const size_t second = 30 * kClock * kRate / kChipRate + 300;

  struct Case {
    const char* name;
    Bytes bank;
    bool firstSounds, secondSounds;
  };
  std::vector<Case> cases;
  cases.push_back({"well formed", good, true, true});
  Bytes pastEnd = good;
  SetPdxEntry(pastEnd, 1, static_cast<uint32_t>(good.size()), 100);
  cases.push_back({"entry past the end", pastEnd, true, false});
  Bytes huge = good;
  SetPdxEntry(huge, 1, dataAt + static_cast<uint32_t>(tone.size()), 0xFFFFFFF0u);
  cases.push_back({"huge length", huge, true, true});
  Bytes wrapping = good;
  SetPdxEntry(wrapping, 1, 0xFFFFFFF0u, 0x20);
  cases.push_back({"offset near 4 GB", wrapping, true, false});
  Bytes overlapping = good;
  SetPdxEntry(overlapping, 1, dataAt + 100, static_cast<uint32_t>(tone.size()));
  cases.push_back({"overlapping", overlapping, true, true});
  Bytes inTable = good;
  SetPdxEntry(inTable, 1, 8, 0x200);
  cases.push_back({"sample inside the table", inTable, true, false});
  Bytes truncated(good.begin(), good.begin() + kPdxBufferHeader + 0x180);
  cases.push_back({"truncated table", truncated, false, false});
  Bytes badHeader = good;
  badHeader[4] = 0xFF;
  cases.push_back({"header offset past the end", badHeader, false, false});
  cases.push_back({"header only", Bytes(good.begin(), good.begin() + 3), false, false});

  for (const Case& c : cases) {
    DriverPtr d = StartWithExactBank(song, c.bank);
    ASSERT_TRUE(d) << c.name;
    const std::vector<int16_t> pcm = Render(*d, frames);
    EXPECT_EQ(Rms(Channel(pcm, 0, 0, second - 600)) > 500, c.firstSounds) << c.name;
    EXPECT_EQ(Rms(Channel(pcm, 0, second, second - 600)) > 500, c.secondSounds) << c.name;
    // Bank 3 does not exist: the third note is silent.
    EXPECT_EQ(Rms(Channel(pcm, 0, 2 * second + 300)), 0.0) << c.name;
  }

  // A huge length plays to the bank's end: exactly the bytes that are there.
  const Bytes exactSong = NineTrackPcmSong(Cat({Note(1, 60), End()}));
  EXPECT_EQ(Render(*StartWithExactBank(exactSong, huge), frames), Render(*StartWithExactBank(exactSong, good), frames));
  // A bank longer than the driver's buffer is cut to it, samples with it.
  const int capacity = static_cast<int>(good.size() - tone.size() / 2);
  const std::vector<int16_t> cut = Render(*StartWithExactBank(exactSong, good, capacity), frames);
  const std::vector<double> x = Channel(cut, 0);
  const double peak = PeakOf(x);
  EXPECT_NEAR(static_cast<double>(LastAbove(x, peak / 2) - FirstAbove(x, peak / 2)),
              tone.size() * kRate / kPcmRateHz[4], 8 * kRate / kPcmRateHz[4]);
}

TEST(PcmPlayback, TotalVolumeAndFadeScaleTheSamples) {
  const Bytes bank = PdxDriverBuffer({AdpcmSine(1.0 / 8, 1000, 31250)});
  const Bytes song = NineTrackPcmSong(Cat({Note(0, 200), End()}));
  const size_t frames = kRate;
  const std::vector<int16_t> full = RenderSong(song, bank, frames);
  DriverPtr half = StartPcmSong(song, bank, kRate, true);
  DriverTotalVolume(*half, 128);
  const std::vector<int16_t> halved = Render(*half, frames);
  for (size_t i = 0; i < full.size(); ++i) ASSERT_NEAR(halved[i], full[i] / 2.0, 1.0) << i;

  // A fade over 256 ms (speed 0) from frame 4410: falling, then silent.
  DriverPtr d = StartPcmSong(song, bank, kRate, true);
  std::vector<int16_t> faded = Render(*d, 4410);
  DriverRequest(*d, kRequestFadeOut, 0);
  const std::vector<int16_t> more = Render(*d, frames - 4410);
  faded.insert(faded.end(), more.begin(), more.end());
  const double before = Rms(Channel(faded, 0, 0, 4410));
  const double during = Rms(Channel(faded, 0, 4410 + 4000, 2000));
  const double fullDuring = Rms(Channel(full, 0, 4410 + 4000, 2000));
  EXPECT_NEAR(before, Rms(Channel(full, 0, 0, 4410)), 1e-9);
  EXPECT_LT(during, 0.5 * fullDuring);
  EXPECT_GT(during, 0.0);
  EXPECT_EQ(Rms(Channel(faded, 0, 4410 + 11290 + 10)), 0.0);
  EXPECT_EQ(WorkEndFlag(*d), 1);
}

TEST(PcmPlayback, SeekingEqualsPlayingAndRenderingIsDeterministic) {
  // Eight channels at several rates, banks, volumes and pans, looping.
  std::vector<Bytes> samples(100);
  for (int k = 0; k < 4; ++k) samples[k] = AdpcmSine((k + 2) / 40.0, 700, 3000 + 900 * k);
  samples[96] = AdpcmSine(0.21, 900, 2500);  // bank 1, note 0
  const Bytes bank = PdxDriverBuffer(samples);
  std::vector<Bytes> tracks;
  for (int k = 0; k < kTones; ++k) {
    Bytes t = Cat({SampleRate(k % 5), Volume(k % 2 ? 6 : 0x80 + 100), Rest(3 * k)});
    const size_t loop = t.size();
    t = Cat({t, Note(k % 4, 24 + 6 * k), k == 5 ? Pan(1) : Pan(3), SampleBank(k % 2), Note(0, 30), SampleBank(0),
             Rest(12)});
    tracks.push_back(Cat({t, LoopTo(t.size(), loop)}));
  }
  const Bytes song = SixteenTrackPcmSong(tracks);
  const size_t total = 3 * kRate;
  const std::vector<int16_t> played = RenderSong(song, bank, total);
  EXPECT_EQ(played, RenderSong(song, bank, total));
  EXPECT_GT(Rms(Channel(played, 0)), 500.0);
  for (uint32_t ms : {0u, 333u, 1000u, 2007u}) {
    DriverPtr d = StartPcmSong(song, bank, kRate, true);
    DriverPlayAt(*d, ms, 0, 0);
    const size_t from = static_cast<size_t>(ms) * kRate / 1000;
    const std::vector<int16_t> after = Render(*d, total - from, 1000);
    EXPECT_TRUE(std::equal(after.begin(), after.end(), played.begin() + 2 * from)) << ms << " ms";
  }
}

// The bus is zero from PcmQuietSince on, and not just before it: the driver
// stops resampling the PCM bus there. Checked after every block of a note that
// ends, in blocks of many lengths, panned to each side and to both.
TEST(PcmPlayback, TheBusIsQuietFromTheSampleAfterItsLastLoudOne) {
  const Bytes buffer = PdxDriverBuffer({AdpcmSine(1.0 / 8, 1000, 300)});
  const PdxOpenResult opened = OpenPdxDriverBuffer(buffer.data(), buffer.size());
  ASSERT_EQ(opened.status, PdxOpenStatus::kOk);
  for (const uint8_t pan : {1, 2, 3}) {
    PcmTracks pcm;
    PcmTracksReset(pcm, opened.bank, kPcmChannelsOneVoice);
    PcmPan(pcm, 0, pan);
    PcmNote(pcm, 0, 0);
    uint64_t rendered = 0, loudEnd = 0;
    for (int b = 0; rendered < 20000; ++b) {
      const int n = 1 + (b * 37) % kPcmMaxBlock;
      int16_t left[kPcmMaxBlock], right[kPcmMaxBlock];
      PcmRender(pcm, left, right, n, 0);
      for (int i = 0; i < n; ++i) {
        ++rendered;
        if (left[i] != 0 || right[i] != 0) loudEnd = rendered;
      }
      ASSERT_EQ(PcmQuietSince(pcm), loudEnd) << "pan " << int{pan} << ", after " << rendered << " chip samples";
    }
    EXPECT_GT(loudEnd, 1000u) << int{pan};  // the note sounded
    EXPECT_LT(loudEnd, 2000u) << int{pan};  // and ended: 1200 chip samples and the filter's tail
  }
}
