// RenderSong against the engine driven block by block as the plug-in drives it:
// the same PCM up to the fade, the fade at the exact frame of the loop or the time
// limit, the file's end, and MeasureRender's figures for what a render lasts.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "mixer.h"
#include "song/song_start.h"
#include "song_builder.h"
#include "song_channels.h"
#include "song_reader.h"
#include "song_render.h"

namespace {

constexpr int kRate = 22050;

struct Collected {
  std::vector<int16_t> samples;
};

bool Collect(void* context, const int16_t* frames, int frameCount) {
  auto* into = static_cast<Collected*>(context);
  into->samples.insert(into->samples.end(), frames, frames + 2 * frameCount);
  return true;
}

const SongRead& Demo() {
  static const SongRead song = ReadSong(std::filesystem::path(QUELLON_DEMO_DIR) / "demo.mdx", {});
  return song;
}

// A song built by the tests as ReadSong would hand it over.
SongRead FromTestSong(const TestSong& test) {
  const Bytes buffer = BuildSongBuffer(test);
  SongRead song;
  song.mdx = ZeroedBytes(buffer.size() + 8192);
  std::copy(buffer.begin(), buffer.end(), song.mdx.begin());
  song.mdxDataLength = static_cast<uint32_t>(buffer.size() - 8);
  return song;
}

RenderSettings Settings(int loops, int minutes, int fadeTime) {
  RenderSettings settings;
  settings.sampleRate = kRate;
  settings.loops = loops;
  settings.maxMinutes = minutes;
  settings.fadeTime = fadeTime;
  return settings;
}

RenderOutcome Render(const SongRead& song, const RenderSettings& settings, Collected& out) {
  auto driver = std::make_unique<DriverInstance>();
  DriverInit(*driver);
  return RenderSong(*driver, song, settings, FrameSink{&out, Collect});
}

// The demo as the plug-in plays it before any fade: the same calls, 4096-frame
// blocks, and the loop counter as it reads it after each block.
struct PluginReference {
  std::vector<int16_t> samples;
  std::vector<uint16_t> loopsAfterBlock;
};

const PluginReference& DemoReference() {
  static const PluginReference reference = [] {
    PluginReference r;
    const SongRead& song = Demo();
    auto d = std::make_unique<DriverInstance>();
    DriverInit(*d);
    EXPECT_EQ(DriverStart(*d, kRate, static_cast<int>(song.mdx.size()), static_cast<int>(song.pdx.size())), kStartOk);
    DriverTotalVolume(*d, 256);
    *DriverGetWork(*d, kWorkSelectPcm8Flag) = 1;
    DriverPlay(*d, const_cast<uint8_t*>(song.mdx.data()), SongBufferBytes(song.mdxDataLength),
               const_cast<uint8_t*>(song.pdx.data()), song.pdxDataLength);
    SetWorkChannelMask(*d, 0);
    std::vector<int16_t> block(2 * kBlockFrames);
    for (int64_t frame = 0; frame < int64_t{70} * kRate; frame += kBlockFrames) {
      DriverGetPcm(*d, block.data(), kBlockFrames);
      r.samples.insert(r.samples.end(), block.begin(), block.end());
      r.loopsAfterBlock.push_back(WorkLoopCounter(*d));
    }
    DriverEnd(*d);
    return r;
  }();
  return reference;
}

// Frames from the start on which both renders agree.
int64_t CommonFrames(const std::vector<int16_t>& a, const std::vector<int16_t>& b) {
  const auto end =
      std::mismatch(a.begin(), a.begin() + static_cast<ptrdiff_t>(std::min(a.size(), b.size())), b.begin());
  return (end.first - a.begin()) / 2;
}

// The PCM agrees up to the fade's start and parts early in the fade (its gain
// falls a step per 1/1024 of its length).
void ExpectFadeFrom(int64_t commonFrames, int64_t fadeStart, int fadeTime) {
  EXPECT_GE(commonFrames, fadeStart);
  EXPECT_LT(commonFrames, fadeStart + static_cast<int64_t>(FadeFrames(fadeTime, kRate)) / 64);
}

TEST(SongRender, FadesAtTheFrameTheLoopEnds) {
  ASSERT_EQ(Demo().error, ERR_NONE);
  const PluginReference& reference = DemoReference();
  Collected out;
  const RenderOutcome outcome = Render(Demo(), Settings(1, 10, 0), out);
  ASSERT_TRUE(outcome.started);
  EXPECT_EQ(outcome.end, SongEnd::kLoops);
  // The plug-in sees the loop after the block it ended in, and fades from the next.
  const auto looped = std::find_if(reference.loopsAfterBlock.begin(), reference.loopsAfterBlock.end(),
                                   [](uint16_t loops) { return loops >= 1; });
  ASSERT_NE(looped, reference.loopsAfterBlock.end());
  const int64_t loopBlock = looped - reference.loopsAfterBlock.begin();
  EXPECT_GE(outcome.fadeStartFrame, loopBlock * kBlockFrames);
  EXPECT_LT(outcome.fadeStartFrame, (loopBlock + 1) * kBlockFrames);
  // Up to our fade, exactly the plug-in's PCM; then the fade, whose first frames
  // keep the full gain.
  ExpectFadeFrom(CommonFrames(out.samples, reference.samples), outcome.fadeStartFrame, 0);
  EXPECT_EQ(outcome.frames, outcome.fadeStartFrame + static_cast<int64_t>(FadeFrames(0, kRate)));
  EXPECT_EQ(static_cast<int64_t>(out.samples.size()), 2 * outcome.frames);
}

TEST(SongRender, FadesAtTheFrameOfTheTimeLimit) {
  Collected out;
  const RenderOutcome outcome = Render(Demo(), Settings(99, 1, 3), out);
  ASSERT_TRUE(outcome.started);
  EXPECT_EQ(outcome.end, SongEnd::kTimeLimit);
  EXPECT_EQ(outcome.fadeStartFrame, int64_t{60} * kRate);
  ExpectFadeFrom(CommonFrames(out.samples, DemoReference().samples), outcome.fadeStartFrame, 3);
  EXPECT_EQ(outcome.frames, outcome.fadeStartFrame + static_cast<int64_t>(FadeFrames(3, kRate)));
}

TEST(SongRender, NoLoopsFadesFromTheStart) {
  Collected out;
  const RenderOutcome outcome = Render(Demo(), Settings(0, 10, 0), out);
  EXPECT_EQ(outcome.fadeStartFrame, 0);
  EXPECT_EQ(outcome.frames, static_cast<int64_t>(FadeFrames(0, kRate)));
}

TEST(SongRender, MeasureRenderSaysWhatARenderLasts) {
  struct Case {
    int loops, minutes, fadeTime;
  };
  for (const Case c : {Case{1, 10, 0}, Case{99, 1, 3}, Case{2, 1, 19}}) {
    const RenderSettings settings = Settings(c.loops, c.minutes, c.fadeTime);
    Collected out;
    const RenderOutcome outcome = Render(Demo(), settings, out);
    const PlayLength length = MeasureRender(Demo(), settings);
    const int64_t renderedMs = outcome.frames * 1000 / kRate;
    EXPECT_NEAR(length.playsMs, renderedMs, 2) << c.loops << " loops, " << c.minutes << " min";
    EXPECT_NEAR(length.fadeStartMs, outcome.fadeStartFrame * 1000 / kRate, 2) << c.loops << " loops";
    EXPECT_EQ(length.end, outcome.end) << c.loops << " loops";
  }
}

// The length the plug-in gives the playlist: the demo's, as the player shows it
// with the default three loops (quellon-play's info line through the plug-in).
TEST(SongRender, MeasureRenderGivesThePluginsPlaylistLength) {
  EXPECT_EQ(MeasureRender(Demo(), Settings(3, 2, 19)).lengthMs, 191111);
}

// A song that ends by itself: the block it ends in and one more, as the plug-in
// writes them, and no fade.
TEST(SongRender, ASongsOwnEndKeepsThePluginsLastBlocks) {
  TestSong test;
  test.voices.push_back(SineVoice(1));
  test.tracks.push_back(Cat({Tempo(200), Voice(1), Volume(15), Note(40, 48), Note(44, 48), End()}));
  const SongRead song = FromTestSong(test);
  Collected out;
  const RenderOutcome outcome = Render(song, Settings(3, 2, 19), out);
  ASSERT_TRUE(outcome.started);
  EXPECT_EQ(outcome.end, SongEnd::kSongEnd);
  EXPECT_EQ(outcome.fadeStartFrame, -1);
  EXPECT_EQ(outcome.frames % kBlockFrames, 0);
  const PlayLength length = MeasureRender(song, Settings(3, 2, 19));
  EXPECT_EQ(length.end, SongEnd::kSongEnd);
  // The song's end lies in the last block but one.
  const int64_t endFrame = length.playsMs * kRate / 1000;
  EXPECT_GE(endFrame, outcome.frames - 2 * kBlockFrames);
  EXPECT_LT(endFrame, outcome.frames - kBlockFrames + kRate / 1000 + 1);
}

// A song that fades itself: its own fade, ended at the fade's last frame, and
// MeasureRender says so too.
TEST(SongRender, ASongsOwnFadeIsTheSongsEnd) {
  TestSong test;
  test.voices.push_back(SineVoice(1));
  const Bytes notes = Cat({Note(40, 48), Note(44, 48)});
  test.tracks.push_back(Cat({Tempo(200), Voice(1), Volume(15), notes, FadeOut(1), notes, notes, notes, End()}));
  const SongRead song = FromTestSong(test);
  const RenderSettings settings = Settings(3, 2, 19);
  Collected out;
  const RenderOutcome outcome = Render(song, settings, out);
  EXPECT_EQ(outcome.end, SongEnd::kSongEnd);
  ASSERT_GE(outcome.fadeStartFrame, 0);
  EXPECT_EQ(outcome.frames, outcome.fadeStartFrame + static_cast<int64_t>(FadeFrames(1, kRate)));
  const PlayLength length = MeasureRender(song, settings);
  EXPECT_EQ(length.end, SongEnd::kSongEnd);
  EXPECT_NEAR(length.playsMs, outcome.frames * 1000 / kRate, 2);
}

TEST(SongRender, TheChannelMaskSilences) {
  RenderSettings settings = Settings(99, 1, 0);
  settings.maxMinutes = 0;
  settings.fadeTime = 10;
  settings.channelMask = 0xFFFF;
  Collected out;
  Render(Demo(), settings, out);
  ASSERT_FALSE(out.samples.empty());
  EXPECT_TRUE(std::all_of(out.samples.begin(), out.samples.end(), [](int16_t s) { return s == 0; }));
  settings.channelMask = 0;
  Collected audible;
  Render(Demo(), settings, audible);
  EXPECT_FALSE(std::all_of(audible.samples.begin(), audible.samples.end(), [](int16_t s) { return s == 0; }));
}

// The engine's PCM could depend on the block sizes asked for; the renderer asks
// for the plug-in's 4096 frames anyway. Other sizes give the same PCM today.
TEST(SongRender, BlockSizesDoNotChangeThePcm) {
  const SongRead& song = Demo();
  std::vector<int16_t> blocks[2];
  const int sizes[2] = {kBlockFrames, 1000};
  for (int i = 0; i < 2; ++i) {
    auto d = std::make_unique<DriverInstance>();
    DriverInit(*d);
    ASSERT_EQ(DriverStart(*d, kRate, static_cast<int>(song.mdx.size()), static_cast<int>(song.pdx.size())), kStartOk);
    *DriverGetWork(*d, kWorkSelectPcm8Flag) = 1;
    DriverPlay(*d, const_cast<uint8_t*>(song.mdx.data()), SongBufferBytes(song.mdxDataLength),
               const_cast<uint8_t*>(song.pdx.data()), song.pdxDataLength);
    std::vector<int16_t> block(2 * static_cast<size_t>(sizes[i]));
    while (blocks[i].size() < size_t{2} * 20 * kRate) {
      DriverGetPcm(*d, block.data(), sizes[i]);
      blocks[i].insert(blocks[i].end(), block.begin(), block.end());
    }
    blocks[i].resize(size_t{2} * 20 * kRate);
  }
  EXPECT_EQ(CommonFrames(blocks[0], blocks[1]), 20 * kRate) << "PCM depends on the block size";
}

}  // namespace

// The channels that sound: keyed on by the song, left on by the mask, played by
// the driver; named as the stems are.
TEST(SongChannels, ThoseTheSongKeysOnLessWhatTheSettingsSilence) {
  EXPECT_EQ(ChannelName(0, 9), "fm1");
  EXPECT_EQ(ChannelName(7, 16), "fm8");
  EXPECT_EQ(ChannelName(8, 9), "adpcm");
  EXPECT_EQ(ChannelName(8, 16), "pcm1");
  EXPECT_EQ(ChannelName(15, 16), "pcm8");

  RenderSettings eight;
  eight.pcm8 = 1;
  RenderSettings one = eight;
  one.pcm8 = 0;
  RenderSettings masked = eight;
  masked.channelMask = 0x0101;  // fm1 and the first PCM channel
  const struct {
    uint16_t keyed;
    int tracks;
    const RenderSettings* settings;
    uint16_t sound;
  } cases[] = {
      {0xFFFF, 16, &eight, 0xFFFF}, {0xFFFF, 16, &one, 0x01FF}, {0xFFFF, 16, &masked, 0xFEFE},
      {0x01FF, 9, &eight, 0x01FF},  {0x01FF, 9, &one, 0x01FF},  {0x0105, 9, &masked, 0x0004},
      {0x0000, 9, &eight, 0x0000},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ChannelsThatSound(c.keyed, c.tracks, *c.settings), c.sound) << c.keyed << " " << c.tracks;
  }
  EXPECT_EQ(ChannelNames(0x0105, 9), (std::vector<std::string>{"fm1", "fm3", "adpcm"}));
  EXPECT_EQ(ChannelNames(0x8001, 16), (std::vector<std::string>{"fm1", "pcm8"}));

  // A song whose B only rests and whose D keys on after a long delay.
  TestSong test;
  test.voices.push_back(SineVoice(1));
  test.tracks = {Cat({Voice(1), Note(40, 48), End()}), Cat({Rest(96), End()}), Cat({Rest(96), End()}),
                 Cat({Voice(1), KeyOnDelay(90), Note(40, 96), End()})};
  EXPECT_EQ(ChannelNames(SongChannelsThatSound(FromTestSong(test), eight), 9),
            (std::vector<std::string>{"fm1", "fm4"}));
  EXPECT_EQ(SongChannelsThatSound(SongRead{}, eight), 0);
}

// The loop in ms: from the first return to the loop to the second.
TEST(SongChannels, TheLoopInMs) {
  TestSong test;
  test.voices.push_back(SineVoice(1));
  const Bytes intro = Cat({Tempo(200), Voice(1), Note(40, 48)});
  const Bytes body = Cat({Note(44, 96)});
  test.tracks = {Cat({intro, body, LoopTo(intro.size() + body.size(), intro.size())})};
  const LoopTimes loop = MeasureLoop(FromTestSong(test));
  // 896 chip samples a clock at Timer B 200: 48 + 96 clocks, then 96.
  EXPECT_EQ(loop.startMs, (48 + 96) * 896 * 1000 / 62500);
  EXPECT_EQ(loop.lengthMs, 96 * 896 * 1000 / 62500);

  test.tracks = {Cat({intro, End()})};
  const LoopTimes ends = MeasureLoop(FromTestSong(test));
  EXPECT_EQ(ends.startMs, -1);
  EXPECT_EQ(ends.lengthMs, -1);
}
