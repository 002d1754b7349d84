// The demo song as a listener gets it: demo/demo.mdx with its drum bank
// demo/drums.pdx, framed as the plug-in frames them, rendered to a WAV file in the
// build folder (demo_render.wav) and checked: it sounds, the sampled drums carry
// real weight in the mix and fall on the beat, and the mix does not clip.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "signal_analysis.h"
#include "song_builder.h"
#include "vector_paths.h"

namespace {

constexpr int kRate = 44100;
constexpr int kSeconds = 24;

Bytes ReadFile(const std::string& path) {
  Bytes bytes;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    uint8_t buffer[4096];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.insert(bytes.end(), buffer, buffer + got);
    std::fclose(f);
  }
  return bytes;
}

void PutBe16(Bytes& b, size_t at, size_t v) {
  b[at] = static_cast<uint8_t>(v >> 8);
  b[at + 1] = static_cast<uint8_t>(v);
}

// 10-byte header whose bytes 4-5 point at the bank, then the file.
Bytes BankBuffer(const Bytes& pdx) {
  Bytes buffer(10, 0);
  PutBe16(buffer, 4, 10);
  buffer.insert(buffer.end(), pdx.begin(), pdx.end());
  return buffer;
}

std::vector<int16_t> RenderDemo(uint16_t mask, int rate = kRate, int seconds = kSeconds) {
  const Bytes song = FileSongBuffer(ReadFile(std::string(QUELLON_DEMO_DIR) + "/demo.mdx"), true);
  const Bytes bank = BankBuffer(ReadFile(std::string(QUELLON_DEMO_DIR) + "/drums.pdx"));
  DriverPtr d(new DriverInstance);
  DriverInit(*d);
  EXPECT_EQ(DriverStart(*d, rate, 65536, 1 << 20), kStartOk);
  *DriverGetWork(*d, kWorkSelectPcm8Flag) = 1;
  DriverPlay(*d, song.data(), static_cast<uint32_t>(song.size()), bank.data(), static_cast<uint32_t>(bank.size()));
  SetWorkChannelMask(*d, mask);
  return Render(*d, static_cast<size_t>(seconds) * static_cast<size_t>(rate));
}

void WriteWav(const std::string& path, const std::vector<int16_t>& pcm) {
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr) << path;
  const uint32_t data = static_cast<uint32_t>(pcm.size() * 2);
  auto u32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) std::fputc(static_cast<int>((v >> (8 * i)) & 0xFF), f);
  };
  auto u16 = [&](uint32_t v) {
    for (int i = 0; i < 2; ++i) std::fputc(static_cast<int>((v >> (8 * i)) & 0xFF), f);
  };
  std::fputs("RIFF", f);
  u32(36 + data);
  std::fputs("WAVEfmt ", f);
  u32(16);
  u16(1);
  u16(2);
  u32(kRate);
  u32(kRate * 4);
  u16(4);
  u16(16);
  std::fputs("data", f);
  u32(data);
  std::fwrite(pcm.data(), 2, pcm.size(), f);
  std::fclose(f);
}

}  // namespace

TEST(DemoRender, SoundsWithAudibleSampledDrumsOnTheBeat) {
  const std::vector<int16_t> mix = RenderDemo(0);
  ASSERT_EQ(mix.size(), 2u * kSeconds * kRate);
  WriteWav(std::string(QUELLON_BUILD_DIR) + "/demo_render.wav", mix);
  const std::vector<int16_t> drums = RenderDemo(0x00FF);  // FM channels masked: the samples alone
  const std::vector<int16_t> fm = RenderDemo(0xFF00);     // and without them

  const double mixRms = Rms(Channel(mix, 0)), drumsRms = Rms(Channel(drums, 0)), fmRms = Rms(Channel(fm, 0));
  size_t clipped = 0;
  int16_t peak = 0;
  for (int16_t v : mix) {
    if (v == INT16_MAX || v == INT16_MIN) ++clipped;
    peak = std::max<int16_t>(peak, static_cast<int16_t>(std::abs(std::max<int>(v, -32767))));
  }
  std::printf("demo: mix %.0f RMS (peak %d, %zu clipped samples), drums alone %.0f RMS, FM alone %.0f RMS\n", mixRms,
              peak, clipped, drumsRms, fmRms);
  EXPECT_GT(mixRms, 1000.0);
  EXPECT_GT(drumsRms, 0.25 * fmRms);  // the drums are no whisper under the FM
  EXPECT_LT(drumsRms, 1.5 * fmRms);   // nor do they drown it
  EXPECT_LT(clipped, mix.size() / 10000);
  EXPECT_NE(mix, fm);

  // Eighth notes at Timer B 212: 24 clocks of 704 chip samples. Every eighth of the
  // first bar starts a sample: the drums' energy rises at each one.
  const double eighth = 24.0 * 704 * kRate / 62500;
  const std::vector<double> left = Channel(drums, 0);
  for (int k = 0; k < 8; ++k) {
    const size_t onset = static_cast<size_t>(std::ceil(k * eighth));
    const double attack = Rms(std::vector<double>(left.begin() + onset, left.begin() + onset + 1500));
    const double tail = Rms(std::vector<double>(left.begin() + onset + static_cast<size_t>(eighth) - 1500,
                                                left.begin() + onset + static_cast<size_t>(eighth)));
    EXPECT_GT(attack, 2.0 * tail) << "eighth " << k;
    EXPECT_GT(attack, 300.0) << "eighth " << k;
  }
}

// Every vector path the machine has renders the demo alike, sample for sample, at
// rates whose filters take the unrolled loops and the one that counts groups
// (vector_paths.h). A machine without AVX2 has only the SSE2 path and says so.
TEST(DemoRender, EveryVectorPathRendersTheDemoAlike) {
  ForceVectorPathSse2(true);
  const bool avx2 = [] {
    ForceVectorPathSse2(false);
    return VectorPathAvx2();
  }();
  if (!avx2) std::printf("this machine has no AVX2: the SSE2 path alone was rendered\n");
  for (const int rate : {44100, 22050, 11025, 96000}) {
    ForceVectorPathSse2(true);
    const std::vector<int16_t> sse2 = RenderDemo(0, rate, 6);
    ForceVectorPathSse2(false);
    const std::vector<int16_t> chosen = RenderDemo(0, rate, 6);
    ASSERT_EQ(chosen.size(), sse2.size()) << rate;
    EXPECT_TRUE(chosen == sse2) << rate << " Hz: the " << (avx2 ? "AVX2" : "SSE2") << " path differs from SSE2";
    EXPECT_GT(Rms(Channel(sse2, 0)), 100.0) << rate;
  }
}
