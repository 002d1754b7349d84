// quellon-render --stems as a program on real songs: a nine-track song with its
// ADPCM voice (the demo) and a sixteen-track one with eight PCM channels. The
// mix is the plain render's file, byte for byte; the stems line up with it and
// add up to it; FLAC, -j, refusing to overwrite and a failed write.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "file_io.h"
#include "tool_run.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

struct Sound {
  int rate = 0, channels = 0;
  std::vector<int16_t> samples;
};

Sound ReadSound(const fs::path& path) {
  SF_INFO info{};
  Sound sound;
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (file == nullptr) return sound;
  sound.rate = info.samplerate;
  sound.channels = info.channels;
  sound.samples.resize(static_cast<size_t>(info.frames * info.channels));
  sf_readf_short(file, sound.samples.data(), info.frames);
  sf_close(file);
  return sound;
}

std::set<std::string> FilesIn(const fs::path& folder) {
  std::set<std::string> names;
  std::error_code failure;
  for (const auto& entry : fs::directory_iterator(folder, failure)) names.insert(entry.path().filename().string());
  return names;
}

class StemRender : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = ScratchFolder("stem_render_test");
    const Bytes drums = ReadWholeFileOrEmpty(fs::path(QUELLON_DEMO_DIR) / "drums.pdx");
    WriteBytes(dir_ / "nine/demo.mdx", ReadWholeFileOrEmpty(fs::path(QUELLON_DEMO_DIR) / "demo.mdx"));
    WriteBytes(dir_ / "nine/drums.pdx", drums);
    WriteBytes(dir_ / "sixteen/sixteen.mdx", ReadWholeFileOrEmpty(fs::path(QUELLON_RENDER_TEST_DATA) / "sixteen.mdx"));
    WriteBytes(dir_ / "sixteen/drums.pdx", drums);
  }
  void TearDown() override { fs::remove_all(dir_); }

  ToolRun Run(const std::string& args) const { return RunTool(std::string(QUELLON_RENDER_PATH) + " " + args, dir_); }
  std::string At(const std::string& relative) const { return (dir_ / relative).string(); }

  fs::path dir_;
};

std::set<std::string> Names(std::initializer_list<const char*> stems, const std::string& extension) {
  std::set<std::string> names{"mix" + extension};
  for (const char* stem : stems) names.insert(stem + extension);
  return names;
}

// Short renders: the fade (1.28 s) starts at once; --max-time 1 starts it after a
// minute instead.
constexpr const char* kSettings = "-q --rate 44100 --max-time 0 --fade-time 4 --loops 99";

struct SongCase {
  const char* song;    // under the scratch folder
  const char* folder;  // the stems folder, under out/
  std::set<std::string> files;
  const char* settings;  // besides kSettings
};

// Per song and settings: mix.wav is the plain render's file; every stem has the
// mix's rate and length, sounds, and the stems add up to the mix: exactly where
// the gain is unity (100 % before the fade), else within one unit per stem.
TEST_F(StemRender, TheMixIsThePlainRenderAndTheStemsAddUpToIt) {
  const auto nineFiles = Names({"fm1", "fm2", "fm3", "fm4", "fm5", "fm6", "fm7", "fm8", "adpcm"}, ".wav");
  const auto sixteenFiles = Names({"fm1", "fm2", "fm3", "fm4", "fm5", "fm6", "fm7", "fm8", "pcm1", "pcm2", "pcm3",
                                   "pcm4", "pcm5", "pcm6", "pcm7", "pcm8"},
                                  ".wav");
  const SongCase cases[] = {
      {"nine/demo.mdx", "demo", nineFiles, "--max-time 1"},
      {"nine/demo.mdx", "demo", nineFiles, "--max-time 1 --volume 170 --rate 22050"},
      {"sixteen/sixteen.mdx", "sixteen", sixteenFiles, "--max-time 1"},
      {"sixteen/sixteen.mdx", "sixteen", sixteenFiles, "--max-time 1 --volume 60 --rate 48000"},
  };
  for (const SongCase& c : cases) {
    SCOPED_TRACE(std::string(c.song) + " " + c.settings);
    const std::string settings = std::string(kSettings) + " " + c.settings + " --force ";
    ToolRun run = Run(settings + At(c.song) + " -o " + At("plain"));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    run = Run(settings + "--stems " + At(c.song) + " -o " + At("out"));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const fs::path folder = dir_ / "out" / c.folder;
    EXPECT_EQ(FilesIn(folder), c.files);
    EXPECT_EQ(ReadWholeFileOrEmpty(folder / "mix.wav"),
              ReadWholeFileOrEmpty(dir_ / "plain" / (std::string(c.folder) + ".wav")));

    const Sound mix = ReadSound(folder / "mix.wav");
    ASSERT_FALSE(mix.samples.empty());
    std::vector<int64_t> sum(mix.samples.size(), 0);
    int stems = 0;
    for (const std::string& name : c.files) {
      if (name == "mix.wav") continue;
      const Sound stem = ReadSound(folder / name);
      ASSERT_EQ(stem.samples.size(), mix.samples.size()) << name;
      EXPECT_EQ(stem.rate, mix.rate) << name;
      EXPECT_TRUE(std::any_of(stem.samples.begin(), stem.samples.end(), [](int16_t v) { return v != 0; })) << name;
      for (size_t i = 0; i < sum.size(); ++i) sum[i] += stem.samples[i];
      ++stems;
    }
    const bool unity = std::string(c.settings).find("--volume") == std::string::npos;
    const size_t fadeStart = static_cast<size_t>(mix.rate) * 60 * 2;  // samples, both sides
    size_t checked = 0, exact = 0;
    int64_t worst = 0;
    for (size_t i = 0; i < sum.size(); ++i) {
      if (mix.samples[i] == INT16_MAX || mix.samples[i] == INT16_MIN) continue;  // the mix clips here
      const int64_t off = std::llabs(sum[i] - mix.samples[i]);
      worst = std::max(worst, off);
      ++checked;
      if (off == 0) ++exact;
      if (unity && i < fadeStart) {
        ASSERT_EQ(sum[i], mix.samples[i]) << "sample " << i;
      }
    }
    EXPECT_LE(worst, stems);
    EXPECT_GT(checked, sum.size() * 9 / 10);
    EXPECT_GT(exact, 0u);
  }
}

// A channel the mask silences gets no file, nor does one that never keys a note
// on; with --pcm8 0 a sixteen-track song voices track P alone.
TEST_F(StemRender, OnlyChannelsThatSoundGetAFile) {
  ToolRun run = Run(std::string(kSettings) + " --stems --mask 0x0104 " + At("sixteen/sixteen.mdx") + " " +
                    At("nine/demo.mdx") + " -o " + At("out"));
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(FilesIn(dir_ / "out/sixteen"), Names({"fm1", "fm2", "fm4", "fm5", "fm6", "fm7", "fm8", "pcm2", "pcm3",
                                                  "pcm4", "pcm5", "pcm6", "pcm7", "pcm8"},
                                                 ".wav"));
  EXPECT_EQ(FilesIn(dir_ / "out/demo"), Names({"fm1", "fm2", "fm4", "fm5", "fm6", "fm7", "fm8"}, ".wav"));
  run = Run(std::string(kSettings) + " --stems --pcm8 0 " + At("sixteen/sixteen.mdx") + " -o " + At("one"));
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(FilesIn(dir_ / "one/sixteen"),
            Names({"fm1", "fm2", "fm3", "fm4", "fm5", "fm6", "fm7", "fm8", "pcm1"}, ".wav"));

  // Tracks B and D only rest, E sets a volume; H has no music at all.
  const std::string mml =
      "#title \"sparse\"\n#pcmfile \"drums.pdx\"\n"
      "@1 = { 31,0,0,15,0,0,0,1,0,0,0, 31,0,0,15,0,127,0,1,0,0,0, 31,0,0,15,0,127,0,1,0,0,0,"
      " 31,0,0,15,0,127,0,1,0,0,0, 7,0,15 }\n"
      "A @1 v15 o4 l8 c d e f\nB @1 v15 r1\nC @1 v12 o3 l4 c g\nD r2 r2\nE v10 r4\nF @1 o5 l16 c\n"
      "P o0 l8 d+ r e r\n";
  WriteBytes(dir_ / "sparse/sparse.mml", Bytes(mml.begin(), mml.end()));
  WriteBytes(dir_ / "sparse/drums.pdx", ReadWholeFileOrEmpty(fs::path(QUELLON_DEMO_DIR) / "drums.pdx"));
  run =
      RunTool(std::string(QUELLON_MML2MDX_PATH) + " " + At("sparse/sparse.mml") + " " + At("sparse/sparse.mdx"), dir_);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  run = Run(std::string(kSettings) + " --stems " + At("sparse/sparse.mdx") + " -o " + At("sparse"));
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(FilesIn(dir_ / "sparse/sparse"), Names({"fm1", "fm3", "fm6", "adpcm"}, ".wav"));
}

// FLAC stems hold the WAV stems' frames; two songs at once on two workers.
TEST_F(StemRender, FlacStemsWithTwoJobsHoldTheWavFrames) {
  const std::string songs = At("nine/demo.mdx") + " " + At("sixteen/sixteen.mdx");
  ToolRun run = Run(std::string(kSettings) + " --stems -j 2 " + songs + " -o " + At("wav"));
  ASSERT_EQ(run.exitCode, 0) << run.err;
  run = Run(std::string(kSettings) + " --stems -j 2 --format flac " + songs + " -o " + At("flac"));
  ASSERT_EQ(run.exitCode, 0) << run.err;
  for (const char* song : {"demo", "sixteen"}) {
    const std::set<std::string> wavs = FilesIn(dir_ / "wav" / song);
    ASSERT_GT(wavs.size(), 2u) << song;
    std::set<std::string> flacs;
    for (const std::string& name : wavs) {
      const std::string stem = name.substr(0, name.size() - 4);
      flacs.insert(stem + ".flac");
      const Sound wav = ReadSound(dir_ / "wav" / song / name);
      const Sound flac = ReadSound(dir_ / "flac" / song / (stem + ".flac"));
      EXPECT_EQ(flac.samples, wav.samples) << song << "/" << stem;
    }
    EXPECT_EQ(FilesIn(dir_ / "flac" / song), flacs) << song;
  }
}

// Files that exist stay unless --force; a write that fails (past a file-size
// limit) names the reason and leaves none of the song's files, staged or not.
TEST_F(StemRender, RefusesToOverwriteAndAFailedWriteLeavesNothing) {
  WriteBytes(dir_ / "out/demo/fm2.wav", {'o', 'l', 'd'});
  ToolRun run = Run(std::string(kSettings) + " --stems " + At("nine/demo.mdx") + " -o " + At("out"));
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.err, "quellon-render: " + At("nine/demo.mdx") + ": " + At("out/demo/fm2.wav") +
                         " exists (--force replaces it)\n");
  EXPECT_EQ(FilesIn(dir_ / "out/demo"), std::set<std::string>{"fm2.wav"});

  for (const std::string format : {"wav", "flac"}) {
    run =
        RunTool("ulimit -f 64; " + std::string(QUELLON_RENDER_PATH) + " " + kSettings +
                    " --max-time 1 --force --stems --format " + format + " " + At("nine/demo.mdx") + " -o " + At("out"),
                dir_);
    EXPECT_EQ(run.exitCode, 1) << format;
    EXPECT_NE(run.err.find("failed: File too large\n"), std::string::npos) << format << ": " << run.err;
    EXPECT_EQ(FilesIn(dir_ / "out/demo"), std::set<std::string>{"fm2.wav"}) << format;
  }
  EXPECT_EQ(ReadWholeFileOrEmpty(dir_ / "out/demo/fm2.wav"), (Bytes{'o', 'l', 'd'}));

  // A new folder that a failed render made goes again.
  run = RunTool("ulimit -f 64; " + std::string(QUELLON_RENDER_PATH) + " " + kSettings + " --max-time 1 --stems " +
                    At("sixteen/sixteen.mdx") + " -o " + At("out"),
                dir_);
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_FALSE(fs::exists(dir_ / "out/sixteen"));

  run = Run(std::string(kSettings) + " --stems --force " + At("nine/demo.mdx") + " -o " + At("out"));
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_GT(fs::file_size(dir_ / "out/demo/fm2.wav"), 3u);
}

TEST_F(StemRender, StemsWithInfoOrVgmIsBadUsage) {
  const ToolRun run = Run("--stems --info " + At("nine/demo.mdx"));
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_NE(run.err.find("--stems goes without --info"), std::string::npos) << run.err;
  const ToolRun vgm = Run("--stems --format vgm " + At("nine/demo.mdx"));
  EXPECT_EQ(vgm.exitCode, 2);
  EXPECT_NE(vgm.err.find("--stems writes audio"), std::string::npos) << vgm.err;
  EXPECT_NE(Run("--help").out.find("--stems"), std::string::npos);
}

}  // namespace
