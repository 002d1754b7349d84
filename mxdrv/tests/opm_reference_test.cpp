// Reference output of the FM chip, pinned by checksum: any change to what the
// chip renders, however small, fails here. The chip is driven two ways: directly,
// by scripted register writes that reach every algorithm, the LFO waves, noise,
// key events in the middle of blocks and odd block sizes, on every vector path;
// and through the driver, with the eight-channel song the render benchmark plays.
//
// A deliberate change of the sound updates the checksums (the failure message
// prints the new one); a speed-up must leave them alone.
#include <gtest/gtest.h>

#include <cstdio>

#include "opm_chip.h"
#include "signal_analysis.h"
#include "vector_paths.h"

namespace {

uint32_t Crc32(const std::vector<int16_t>& samples) {
  uint32_t crc = 0xFFFFFFFFu;
  for (int16_t s : samples) {
    const uint16_t u = static_cast<uint16_t>(s);
    for (uint8_t byte : {static_cast<uint8_t>(u & 0xFF), static_cast<uint8_t>(u >> 8)}) {
      crc ^= byte;
      for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
  }
  return ~crc;
}

struct Random {
  uint32_t state;
  uint32_t Next() {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
  }
  int Below(int n) { return static_cast<int>(Next() % static_cast<uint32_t>(n)); }
  bool OneIn(int n) { return Below(n) == 0; }
};

struct ChipCase {
  const char* name;
  uint32_t seed;
  int lfoWave;   // -1: chip LFO off
  bool fastLfo;  // LFRQ F0–FF (its position moves every 4 to 8 samples), else C0–EF
  bool noise;    // noise on channel 8's C2
  bool storm;    // also random values to random registers
  uint32_t crc;
};

void Write(Opm& chip, int reg, int value) { OpmWrite(chip, static_cast<uint8_t>(reg), static_cast<uint8_t>(value)); }

void RandomVoice(Opm& chip, Random& rng, int ch, bool lfo) {
  Write(chip, kRegPanFbCon + ch, (rng.Below(4) == 0 ? rng.Below(4) : 3) << 6 | rng.Below(8) << 3 | rng.Below(8));
  Write(chip, kRegPmsAms + ch, lfo ? (rng.Below(8) << 4 | rng.Below(4)) : 0);
  for (int o = 0; o < 4; ++o) {
    const int s = SlotOf(ch, o);
    Write(chip, kRegDt1Mul + s, rng.Below(8) << 4 | rng.Below(16));
    Write(chip, kRegTotalLevel + s, o == kC2 ? rng.Below(24) : 8 + rng.Below(48));
    Write(chip, kRegKsAr + s, rng.Below(4) << 6 | (8 + rng.Below(24)));
    Write(chip, kRegAmeD1r + s, (rng.OneIn(2) ? 0x80 : 0) | rng.Below(32));
    Write(chip, kRegDt2D2r + s, rng.Below(4) << 6 | rng.Below(32));
    Write(chip, kRegD1lRr + s, rng.Below(16) << 4 | rng.Below(16));
  }
}

// The longest block a pinned session draws between its writes: part of the
// script, so that the checksums do not move with the chip's own block limit.
constexpr int kScriptMaxBlock = 256;

// Two seconds of chip output (interleaved stereo) for a scripted session, its
// blocks drawn up to maxBlock samples. With a pieceSeed, each block is rendered
// in random pieces (the writes still fall between the blocks), which must not
// change a sample.
std::vector<int16_t> RenderScript(const ChipCase& c, int maxBlock = kScriptMaxBlock, uint32_t pieceSeed = 0) {
  Random pieces{pieceSeed};
  Random rng{c.seed};
  Opm chip;
  OpmReset(chip);
  const bool lfo = c.lfoWave >= 0;
  if (lfo) {
    Write(chip, kRegLfoRate, c.fastLfo ? 0xF0 + rng.Below(16) : 0xC0 + rng.Below(48));
    Write(chip, kRegLfoDepth, 0x80 | (60 + rng.Below(68)));  // PMD
    Write(chip, kRegLfoDepth, 40 + rng.Below(88));           // AMD
    Write(chip, kRegLfoWave, c.lfoWave);
  }
  if (c.noise) Write(chip, kRegNoise, 0x80 | rng.Below(32));
  for (int ch = 0; ch < kOpmChannels; ++ch) {
    RandomVoice(chip, rng, ch, lfo);
    Write(chip, kRegPanFbCon + ch, 0xC0 | (ch & 7) << 3 | ch);  // every algorithm, with feedback
  }
  std::vector<int16_t> out;
  int16_t left[kOpmMaxBlock], right[kOpmMaxBlock];
  uint8_t mute = 0;
  for (int done = 0; done < 2 * kOpmRate;) {
    if (rng.OneIn(3)) {
      const int ch = rng.Below(8);
      if (rng.OneIn(8)) RandomVoice(chip, rng, ch, lfo);
      Write(chip, kRegKeyCode + ch, (1 + rng.Below(6)) << 4 | rng.Below(16));
      Write(chip, kRegKeyFraction + ch, rng.Below(64) << 2);
      const int slots = rng.OneIn(3) ? 0 : rng.OneIn(2) ? 0x78 : rng.Below(16) << 3;
      Write(chip, kRegKeyOn, slots | ch);
    }
    if (c.storm)
      for (int k = 0; k < 4; ++k) Write(chip, rng.Below(256), rng.Below(256));
    if (rng.OneIn(40)) mute = rng.OneIn(2) ? 0 : static_cast<uint8_t>(rng.Below(256));
    if (lfo && rng.OneIn(200)) Write(chip, kRegTest, 2), Write(chip, kRegTest, 0);  // LFO restart
    const int n = std::min(2 * kOpmRate - done, rng.OneIn(10) ? rng.Below(4) : rng.Below(maxBlock + 1));
    for (int at = 0; at < n;) {
      const int piece = pieceSeed == 0 ? n : std::min(n - at, 1 + pieces.Below(n));
      OpmRender(chip, left, right, piece, mute);
      for (int i = 0; i < piece; ++i) {
        out.push_back(left[i]);
        out.push_back(right[i]);
      }
      at += piece;
    }
    done += n;
  }
  return out;
}

size_t NonZero(const std::vector<int16_t>& pcm) {
  size_t count = 0;
  for (int16_t s : pcm) count += s != 0;
  return count;
}

// The render benchmark's song.
Bytes BenchSong() { return BuildSongBuffer(EightFmTrackSong()); }

}  // namespace

TEST(OpmReference, ScriptedRegisterSessionsRenderTheReferenceOutput) {
  const ChipCase cases[] = {
      {"algorithms, no LFO", 0x1234567u, -1, false, false, false, 0x741F91C9u},
      {"saw LFO", 0x2468ACEu, 0, false, false, false, 0x2451D483u},
      {"square LFO", 0x13579BDu, 1, false, false, false, 0xB78D6783u},
      {"triangle LFO and noise", 0xBADC0DEu, 2, false, true, false, 0xAB616904u},
      {"noise LFO and noise", 0x5EED5EEu, 3, false, true, false, 0xE31351D9u},
      {"register storm", 0xF00DF00u, 2, false, true, true, 0x68DD2E23u},
      // The noise wave draws from the noise generator even while the noise does
      // not play, at the sample where the LFO's position moves.
      {"noise LFO without the noise", 0x7E57AB1u, 3, false, false, false, 0x7F1E5711u},
      {"fastest noise LFO without the noise", 0x0DDBA11u, 3, true, false, false, 0xEFC949A9u},
      {"fastest saw LFO and noise", 0xC0FFEE1u, 0, true, true, false, 0x4D78E457u},
  };
  // On the SSE2 path and on the machine's best (vector_paths.h).
  for (const bool sse2Only : {true, false}) {
    ForceVectorPathSse2(sse2Only);
    for (const ChipCase& c : cases) {
      const std::vector<int16_t> pcm = RenderScript(c);
      ASSERT_EQ(pcm.size(), 4u * kOpmRate) << c.name;
      EXPECT_GT(NonZero(pcm), pcm.size() / 2) << c.name;  // a checksum of silence would pin little
      char got[16];
      std::snprintf(got, sizeof got, "0x%08Xu", Crc32(pcm));
      EXPECT_EQ(Crc32(pcm), c.crc) << c.name << ": renders " << got << (sse2Only ? " (SSE2)" : "");
    }
  }
  ForceVectorPathSse2(false);
}

// Blocks up to the chip's limit, each as one call and as random pieces: the
// same output, so a long block keeps every run of LFO values and every
// envelope step where the short ones put them.
TEST(OpmReference, LongBlocksRenderAsTheirPiecesDo) {
  const ChipCase cases[] = {
      {"saw LFO", 0x2468ACEu, 0, false, false, false, 0},
      {"fastest saw LFO and noise", 0xC0FFEE1u, 0, true, true, false, 0},
      {"register storm", 0xF00DF00u, 2, false, true, true, 0},
  };
  for (const ChipCase& c : cases) {
    const std::vector<int16_t> whole = RenderScript(c, kOpmMaxBlock);
    EXPECT_GT(NonZero(whole), whole.size() / 2) << c.name;
    EXPECT_TRUE(whole == RenderScript(c, kOpmMaxBlock, 0x9E3779B9u)) << c.name;
  }
}

TEST(OpmReference, BenchSongRendersTheReferenceOutput) {
  struct Case {
    int rate;
    uint32_t crc;
  };
  for (const Case c : {Case{44100, 0xE32B622Bu}, Case{62500, 0x6E1FEEAFu}}) {
    DriverPtr d = StartSong(BenchSong(), c.rate);
    ASSERT_TRUE(d);
    const std::vector<int16_t> pcm = Render(*d, static_cast<size_t>(10 * c.rate));
    EXPECT_GT(NonZero(pcm), pcm.size() / 2) << c.rate;
    char got[16];
    std::snprintf(got, sizeof got, "0x%08Xu", Crc32(pcm));
    EXPECT_EQ(Crc32(pcm), c.crc) << c.rate << " Hz: renders " << got;
  }
}
