// The engine's per-channel taps: the chip's prefixes against its own output where
// the output stage is at its least linear (sums past 16 bits that it holds and
// wraps), and a driver with taps attached against one without.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "driver.h"
#include "song_builder.h"

namespace {

// Channel ch at full level on all four carriers (CON 7), at key code `kc`.
void LoudChannel(Opm& chip, int ch, uint8_t pan, uint8_t kc) {
  OpmWrite(chip, static_cast<uint8_t>(kRegPanFbCon + ch), static_cast<uint8_t>(pan | 7));
  OpmWrite(chip, static_cast<uint8_t>(kRegKeyCode + ch), kc);
  for (int o = 0; o < 4; ++o) {
    const int s = SlotOf(ch, o);
    OpmWrite(chip, static_cast<uint8_t>(kRegDt1Mul + s), static_cast<uint8_t>(1 + o));
    OpmWrite(chip, static_cast<uint8_t>(kRegTotalLevel + s), 0);
    OpmWrite(chip, static_cast<uint8_t>(kRegKsAr + s), 31);
    OpmWrite(chip, static_cast<uint8_t>(kRegD1lRr + s), 0x0F);
  }
  OpmWrite(chip, kRegKeyOn, static_cast<uint8_t>(0x78 | ch));
}

// Channels 1–7 loud (centred, left, right, unheard; 4 muted), channel 6 never
// keyed: the prefixes' last is the output (OpmRender's, bit for bit), a channel
// that adds nothing leaves its prefix as the one before, and the prefixes
// telescope, so the differences add up to the output.
TEST(StemTaps, ChipPrefixesTelescopeToTheOutput) {
  const uint8_t pans[kOpmChannels] = {0xC0, 0xC0, 0x40, 0x80, 0xC0, 0x00, 0xC0, 0xC0};
  auto plain = std::make_unique<Opm>();
  auto tapped = std::make_unique<Opm>();
  OpmReset(*plain);
  OpmReset(*tapped);
  for (Opm* chip : {plain.get(), tapped.get()}) {
    for (int ch = 0; ch < kOpmChannels; ++ch)
      if (ch != 6) LoudChannel(*chip, ch, pans[ch], static_cast<uint8_t>(0x20 + 9 * ch));
  }
  constexpr uint8_t kMute = 1 << 4;
  constexpr uint8_t kPrefixes = 0x7F;  // all but the last
  std::vector<int16_t> prefix[2][kOpmChannels];
  int16_t* prefixLeft[kOpmChannels];
  int16_t* prefixRight[kOpmChannels];
  for (int ch = 0; ch < kOpmChannels; ++ch) {
    prefix[0][ch].resize(kOpmMaxBlock);
    prefix[1][ch].resize(kOpmMaxBlock);
    prefixLeft[ch] = prefix[0][ch].data();
    prefixRight[ch] = prefix[1][ch].data();
  }
  int held = 0;
  for (int block = 0; block < 40; ++block) {
    const int n = block % 3 == 0 ? 7 : kOpmMaxBlock;  // also the plain loops after the eight-sample steps
    int16_t left[kOpmMaxBlock], right[kOpmMaxBlock], tappedLeft[kOpmMaxBlock], tappedRight[kOpmMaxBlock];
    OpmRender(*plain, left, right, n, kMute);
    OpmRenderPrefixes(*tapped, tappedLeft, tappedRight, n, kMute, kPrefixes, prefixLeft, prefixRight);
    for (int i = 0; i < n; ++i) {
      ASSERT_EQ(tappedLeft[i], left[i]) << block << ":" << i;
      ASSERT_EQ(tappedRight[i], right[i]) << block << ":" << i;
      for (int side = 0; side < 2; ++side) {
        const std::vector<int16_t>* p = prefix[side];
        const int out = side == 0 ? left[i] : right[i];
        int sum = 0, previous = 0;
        for (int ch = 0; ch < kOpmChannels; ++ch) {
          const int current = ch + 1 < kOpmChannels ? p[ch][i] : out;
          sum += current - previous;
          previous = current;
        }
        EXPECT_EQ(sum, out);
        EXPECT_EQ(p[4][i], p[3][i]);                // muted
        EXPECT_EQ(p[6][i], p[5][i]);                // never keyed
        if (out == 32704 || out == -32768) ++held;  // full scale after the DAC
      }
    }
  }
  EXPECT_GT(held, 0);  // where channels alone would not add up
}

// A driver with taps attached gives the mix it gives without them, and the FM
// stems (all at unity gain, no fade) add up to it exactly.
TEST(StemTaps, TheMixStaysAndTheStemsAddUpToIt) {
  TestSong s;
  s.voices = {SineVoice(1)};
  for (int t = 0; t < 4; ++t) {
    Bytes track = Cat({Voice(1), Volume(15), Pan(1 + t % 3)});
    for (int k = 0; k < 8; ++k) track = Cat({track, Note(40 + 5 * t + k, 12)});
    s.tracks.push_back(Cat({track, End()}));
  }
  s.tracks.push_back(Cat({Voice(1), Rest(96), End()}));  // track E sounds nothing
  const Bytes song = BuildSongBuffer(s);
  constexpr int kRate = 44100, kFrames = 3000;
  std::vector<int16_t> mix[2], stems[kMaxTracks];
  auto taps = std::make_unique<StemTaps>();
  const uint16_t tracks = StemTracks(0x0F, 1, 0);
  ASSERT_EQ(tracks, 0x0F);
  ASSERT_TRUE(StemTapsStart(*taps, kRate, tracks));
  for (int t = 0; t < 4; ++t) {
    stems[t].resize(2 * kFrames);
    taps->out[t] = stems[t].data();
  }
  for (int run = 0; run < 2; ++run) {
    auto d = std::make_unique<DriverInstance>();
    DriverInit(*d);
    ASSERT_EQ(DriverStart(*d, kRate, 65536, 0), kStartOk);
    if (run == 1) d->stems = taps.get();
    DriverPlay(*d, song.data(), static_cast<uint32_t>(song.size()), nullptr, 0);
    mix[run].resize(2 * kFrames);
    DriverGetPcm(*d, mix[run].data(), kFrames);
    DriverEnd(*d);
  }
  EXPECT_EQ(mix[1], mix[0]);
  int loud = 0;
  for (size_t i = 0; i < mix[0].size(); ++i) {
    int sum = 0;
    for (int t = 0; t < 4; ++t) sum += stems[t][i];
    ASSERT_EQ(sum, mix[0][i]) << i;
    loud += mix[0][i] != 0;
  }
  EXPECT_GT(loud, kFrames);
}

}  // namespace
