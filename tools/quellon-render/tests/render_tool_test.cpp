// quellon-render as a program on real folders: the output tree, refusing to
// overwrite, hostile files failing one line each while the rest renders, FLAC,
// --info, and the exit statuses.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "file_io.h"
#include "tool_run.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The frames of a sound file, read back through libsndfile.
std::vector<int16_t> ReadFrames(const fs::path& path, SF_INFO& info) {
  info = SF_INFO{};
  SNDFILE* sound = sf_open(path.c_str(), SFM_READ, &info);
  if (sound == nullptr) return {};
  std::vector<int16_t> samples(static_cast<size_t>(info.frames * info.channels));
  sf_readf_short(sound, samples.data(), info.frames);
  sf_close(sound);
  return samples;
}

class RenderTool : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = ScratchFolder("render_tool_test");
    demo_ = ReadWholeFileOrEmpty(fs::path(QUELLON_DEMO_DIR) / "demo.mdx");
    drums_ = ReadWholeFileOrEmpty(fs::path(QUELLON_DEMO_DIR) / "drums.pdx");
  }
  void TearDown() override { fs::remove_all(dir_); }

  ToolRun Run(const std::string& args) const { return RunTool(std::string(QUELLON_RENDER_PATH) + " " + args, dir_); }

  std::string At(const std::string& relative) const { return (dir_ / relative).string(); }

  fs::path dir_;
  Bytes demo_, drums_;
};

// Short renders: the fade starts at once and lasts 256 ms.
constexpr const char* kShort = "-q --rate 8000 --max-time 0 --fade-time 0";

TEST_F(RenderTool, MirrorsTheTreeAndRefusesToOverwrite) {
  WriteBytes(dir_ / "in/a/demo.mdx", demo_);
  WriteBytes(dir_ / "in/a/drums.pdx", drums_);
  WriteBytes(dir_ / "in/b/c/Second.MDX", demo_);
  WriteBytes(dir_ / "in/b/c/notes.txt", {'x'});
  WriteBytes(dir_ / "single/third.mdx", demo_);

  ToolRun run = Run(std::string(kShort) + " -j 2 " + At("in") + " " + At("single/third.mdx") + " -o " + At("out"));
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.err, "");
  for (const char* output : {"out/a/demo.wav", "out/b/c/Second.wav", "out/third.wav"}) {
    SF_INFO info;
    const std::vector<int16_t> frames = ReadFrames(dir_ / output, info);
    EXPECT_EQ(info.samplerate, 8000) << output;
    EXPECT_EQ(info.channels, 2) << output;
    EXPECT_EQ(info.frames, 8000 * 256 / 1000) << output;
  }
  EXPECT_FALSE(fs::exists(dir_ / "out/b/c/notes.wav"));

  // Again: every output exists, so every song fails, and the files stay.
  fs::resize_file(dir_ / "out/third.wav", 10);
  run = Run(std::string(kShort) + " " + At("in") + " " + At("single/third.mdx") + " -o " + At("out"));
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(Lines(run.err).size(), 3u) << run.err;
  EXPECT_NE(run.err.find("third.wav exists (--force replaces it)"), std::string::npos) << run.err;
  EXPECT_EQ(fs::file_size(dir_ / "out/third.wav"), 10u);

  run = Run(std::string(kShort) + " --force " + At("single/third.mdx") + " -o " + At("out"));
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_GT(fs::file_size(dir_ / "out/third.wav"), 10u);

  // Not even --force replaces the song itself.
  fs::copy_file(dir_ / "single/third.mdx", dir_ / "single/odd.wav");
  run = Run(std::string(kShort) + " --force " + At("single/odd.wav") + " -o " + At("single"));
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find("is the song itself"), std::string::npos) << run.err;
  EXPECT_EQ(fs::file_size(dir_ / "single/odd.wav"), demo_.size());
}

// What the plug-in refuses fails with its message; what it would play (any data
// behind a header that scans: the driver plays what it can make of it) renders.
TEST_F(RenderTool, HostileFilesFailOneLineEachAndTheRestRenders) {
  std::mt19937 random(17);
  Bytes noise(5000);
  for (uint8_t& byte : noise) byte = static_cast<uint8_t>(random());
  // Scans as a song, but its data is nonsense for the driver.
  Bytes header = {'x', '\r', '\n', 0x1A, 0};
  Bytes garbage = header;
  garbage.insert(garbage.end(), noise.begin(), noise.end());
  Bytes packed = header;  // claims an LZX body that is damaged
  const char lzx[] = "\0\0\0\0LZX \0\0\0\0\0\0\0\0\0\0\0\x10\0\0";
  packed.insert(packed.end(), lzx, lzx + 22);
  packed.resize(packed.size() + 100, 0xEE);

  WriteBytes(dir_ / "in/good.mdx", demo_);
  WriteBytes(dir_ / "in/drums.pdx", drums_);
  WriteBytes(dir_ / "in/bad/empty.mdx", {});
  WriteBytes(dir_ / "in/bad/noise.mdx", noise);
  WriteBytes(dir_ / "in/bad/half.mdx", Bytes(demo_.begin(), demo_.begin() + 20));
  WriteBytes(dir_ / "in/bad/garbage.mdx", garbage);
  WriteBytes(dir_ / "in/bad/packed.mdx", packed);
  fs::create_directories(dir_ / "in/bad/folder.mdx");  // a folder, walked like any other

  const ToolRun run = Run(std::string(kShort) + " -j 2 " + At("in") + " " + At("missing.mdx") + " -o " + At("out"));
  EXPECT_EQ(run.exitCode, 1);
  const std::vector<std::string> lines = Lines(run.err);
  EXPECT_EQ(lines.size(), 4u) << run.err;
  for (const char* name : {"empty.mdx", "half.mdx", "packed.mdx", "missing.mdx"}) {
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [&](const std::string& line) {
                              return line.rfind("quellon-render: ", 0) == 0 && line.find(name) != std::string::npos;
                            }),
              1)
        << name << " in:\n"
        << run.err;
  }
  EXPECT_NE(run.err.find("Not a MDX file"), std::string::npos);
  EXPECT_NE(run.err.find("Failed to read MDX file"), std::string::npos);
  EXPECT_NE(run.err.find("no such file or folder"), std::string::npos);
  for (const char* rendered : {"out/good.wav", "out/bad/noise.wav", "out/bad/garbage.wav"}) {
    EXPECT_TRUE(fs::exists(dir_ / rendered)) << rendered;
  }
  // Nothing is left of the failed ones, not even a partial file.
  std::vector<std::string> outputs;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(dir_ / "out")) {
    outputs.push_back(entry.path().lexically_relative(dir_ / "out").string());
  }
  std::sort(outputs.begin(), outputs.end());
  EXPECT_EQ(outputs, (std::vector<std::string>{"bad", "bad/garbage.wav", "bad/noise.wav", "good.wav"}));
}

// Two songs of one batch that would make the same file: the first renders, the
// second fails with one line naming the clash, and the file holds the first song
// (whichever of the two jobs finishes first).
TEST_F(RenderTool, TwoSongsForOneOutputFileRenderTheFirstOnly) {
  const Bytes other = ReadWholeFileOrEmpty(fs::path(QUELLON_RENDER_TEST_DATA) / "sixteen.mdx");
  ASSERT_FALSE(other.empty());
  WriteBytes(dir_ / "alone/first.mdx", demo_);
  WriteBytes(dir_ / "alone/second.mdx", other);
  ASSERT_EQ(Run(std::string(kShort) + " " + At("alone") + " -o " + At("expected")).exitCode, 0);
  SF_INFO info;
  const std::vector<int16_t> first = ReadFrames(dir_ / "expected/first.wav", info);
  ASSERT_FALSE(first.empty());
  ASSERT_NE(first, ReadFrames(dir_ / "expected/second.wav", info));

  struct Case {
    const char* name;
    std::vector<std::pair<std::string, const Bytes*>> files;
    std::string arguments;  // the inputs, relative to the case's folder
    std::string output;
  };
  const Case cases[] = {
      {"names that differ in the suffix's case",
       {{"in/x.mdx", &demo_}, {"in/x.MDX", &other}},
       "in/x.mdx in/x.MDX",
       "x.wav"},
      {"one name in two folders",
       {{"a/song.mdx", &demo_}, {"b/song.mdx", &other}},
       "a/song.mdx b/song.mdx",
       "song.wav"},
      {"a folder's song and a song given alone",
       {{"tree/y.mdx", &demo_}, {"loose/y.mdx", &other}},
       "tree loose/y.mdx",
       "y.wav"},
  };
  int index = 0;
  for (const Case& c : cases) {
    const std::string base = "clash" + std::to_string(index++) + "/";
    for (const auto& [name, bytes] : c.files) WriteBytes(dir_ / (base + name), *bytes);
    std::string inputs;
    std::istringstream words(c.arguments);
    for (std::string word; words >> word;) inputs += " " + At(base + word);
    const ToolRun run = Run(std::string(kShort) + " -j 2" + inputs + " -o " + At(base + "out"));
    EXPECT_EQ(run.exitCode, 1) << c.name;
    const std::vector<std::string> lines = Lines(run.err);
    ASSERT_EQ(lines.size(), 1u) << c.name << ":\n" << run.err;
    EXPECT_NE(lines[0].find(At(base + c.files[1].first)), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("is another song's"), std::string::npos) << lines[0];
    EXPECT_EQ(ReadFrames(dir_ / (base + "out/" + c.output), info), first) << c.name;
  }
}

// Two writers, one stream: the WAV file (written in pieces of many blocks) and
// the FLAC file (libFLAC) hold the same frames, for a short song and for one of
// 2.7 MB, whose blocks fill several of the WAV writer's pieces and end within one.
TEST_F(RenderTool, FlacHoldsTheSameFramesAsWav) {
  WriteBytes(dir_ / "in/demo.mdx", demo_);
  WriteBytes(dir_ / "in/drums.pdx", drums_);
  for (const std::string length : {"--fade-time 4", "--fade-time 59"}) {
    const std::string settings = "-q --force --rate 44100 --max-time 0 " + length + " ";
    ASSERT_EQ(Run(settings + At("in") + " -o " + At("wav")).exitCode, 0) << length;
    const ToolRun run = Run(settings + "--format flac " + At("in") + " -o " + At("flac"));
    ASSERT_EQ(run.exitCode, 0) << length << ": " << run.err;
    SF_INFO wavInfo, flacInfo;
    const std::vector<int16_t> wav = ReadFrames(dir_ / "wav/demo.wav", wavInfo);
    const std::vector<int16_t> flac = ReadFrames(dir_ / "flac/demo.flac", flacInfo);
    EXPECT_EQ(flacInfo.format & SF_FORMAT_TYPEMASK, SF_FORMAT_FLAC);
    const Bytes wavFile = ReadWholeFileOrEmpty(dir_ / "wav/demo.wav");
    EXPECT_EQ(std::string(wavFile.begin(), wavFile.begin() + 4), "RIFF");
    EXPECT_EQ(std::string(wavFile.begin() + 8, wavFile.begin() + 12), "WAVE");
    ASSERT_FALSE(wav.empty());
    EXPECT_EQ(wavInfo.frames, int64_t{44100} * 256 * (std::stoi(length.substr(12)) + 1) / 1000) << length;
    EXPECT_EQ(wav, flac) << length;
    EXPECT_TRUE(std::any_of(wav.begin(), wav.end(), [](int16_t s) { return s != 0; }));
  }
}

// The simplest reader there is: the standard 44-byte header at fixed offsets,
// nothing else skipped or searched for, then the samples the data chunk holds.
struct StandardWav {
  bool ok = false;
  std::string problem;
  uint16_t formatTag = 0, channels = 0, blockAlign = 0, bitsPerSample = 0;
  uint32_t sampleRate = 0, byteRate = 0;
  std::vector<int16_t> samples;
};

StandardWav ReadStandardWav(const Bytes& file) {
  StandardWav wav;
  const auto u16 = [&](size_t at) { return static_cast<uint16_t>(file[at] | file[at + 1] << 8); };
  const auto u32 = [&](size_t at) { return static_cast<uint32_t>(u16(at) | static_cast<uint32_t>(u16(at + 2)) << 16); };
  const auto tag = [&](size_t at) { return std::string(file.begin() + at, file.begin() + at + 4); };
  if (file.size() < 44) return wav.problem = "shorter than the header", wav;
  if (tag(0) != "RIFF" || u32(4) != file.size() - 8) return wav.problem = "no RIFF of the file's size", wav;
  if (tag(8) != "WAVE" || tag(12) != "fmt " || u32(16) != 16) return wav.problem = "no 16-byte fmt chunk at 12", wav;
  if (tag(36) != "data" || u32(40) > file.size() - 44) return wav.problem = "no data chunk within the file at 36", wav;
  wav.formatTag = u16(20);
  wav.channels = u16(22);
  wav.sampleRate = u32(24);
  wav.byteRate = u32(28);
  wav.blockAlign = u16(32);
  wav.bitsPerSample = u16(34);
  for (size_t at = 44; at + 1 < 44 + size_t{u32(40)}; at += 2) wav.samples.push_back(static_cast<int16_t>(u16(at)));
  wav.ok = true;
  return wav;
}

// 16-bit stereo WAV is plain PCM (format tag 1) in the standard 44-byte header,
// which both a minimal parser of that header and libsndfile read, to the same
// samples, at each rate.
TEST_F(RenderTool, WavIsPlainPcmThatTwoReadersTake) {
  WriteBytes(dir_ / "in/demo.mdx", demo_);
  WriteBytes(dir_ / "in/drums.pdx", drums_);
  for (const uint32_t rate : {8000u, 44100u, 96000u}) {
    const std::string out = "out" + std::to_string(rate);
    const ToolRun run =
        Run("-q --max-time 0 --fade-time 1 --rate " + std::to_string(rate) + " " + At("in") + " -o " + At(out));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const Bytes file = ReadWholeFileOrEmpty(dir_ / out / "demo.wav");
    const StandardWav plain = ReadStandardWav(file);
    ASSERT_TRUE(plain.ok) << rate << ": " << plain.problem;
    EXPECT_EQ(plain.formatTag, 1) << rate;
    EXPECT_EQ(plain.channels, 2) << rate;
    EXPECT_EQ(plain.sampleRate, rate);
    EXPECT_EQ(plain.byteRate, rate * 4);
    EXPECT_EQ(plain.blockAlign, 4) << rate;
    EXPECT_EQ(plain.bitsPerSample, 16) << rate;

    SF_INFO info;
    const std::vector<int16_t> frames = ReadFrames(dir_ / out / "demo.wav", info);
    EXPECT_EQ(info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16) << rate;
    EXPECT_EQ(info.samplerate, static_cast<int>(rate));
    EXPECT_EQ(info.channels, 2) << rate;
    // The fade alone: 512 ms.
    EXPECT_EQ(info.frames, static_cast<sf_count_t>(rate * 512 / 1000)) << rate;
    EXPECT_EQ(frames, plain.samples) << rate;
    EXPECT_TRUE(std::any_of(frames.begin(), frames.end(), [](int16_t s) { return s != 0; })) << rate;
  }
}

// The texts of a WAV file's LIST/INFO chunk, found by walking the chunks after
// the header; id → text without its NUL.
std::map<std::string, std::string> WavInfoTexts(const Bytes& file) {
  std::map<std::string, std::string> texts;
  const auto u32 = [&](size_t at) {
    return static_cast<uint32_t>(file[at] | file[at + 1] << 8 | file[at + 2] << 16 | uint32_t{file[at + 3]} << 24);
  };
  const auto tag = [&](size_t at) { return std::string(file.begin() + at, file.begin() + at + 4); };
  for (size_t at = 12; at + 8 <= file.size(); at += 8 + ((u32(at + 4) + 1) & ~1u)) {
    if (tag(at) != "LIST" || tag(at + 8) != "INFO") continue;
    const size_t end = at + 8 + u32(at + 4);
    for (size_t sub = at + 12; sub + 8 <= end; sub += 8 + ((u32(sub + 4) + 1) & ~1u)) {
      const std::string text(file.begin() + sub + 8, file.begin() + sub + 8 + u32(sub + 4));
      texts[tag(sub)] = text.substr(0, text.find('\0'));
    }
  }
  return texts;
}

// The Vorbis comments of a FLAC file ("KEY=value"), from its metadata blocks.
std::vector<std::string> FlacComments(const Bytes& file) {
  std::vector<std::string> comments;
  const auto le32 = [&](size_t at) {
    return static_cast<uint32_t>(file[at] | file[at + 1] << 8 | file[at + 2] << 16 | uint32_t{file[at + 3]} << 24);
  };
  if (file.size() < 4 || std::string(file.begin(), file.begin() + 4) != "fLaC") return comments;
  for (size_t at = 4; at + 4 <= file.size();) {
    const bool last = (file[at] & 0x80) != 0;
    const int type = file[at] & 0x7F;
    const size_t length = size_t{file[at + 1]} << 16 | size_t{file[at + 2]} << 8 | file[at + 3];
    if (type == 4) {  // VORBIS_COMMENT: vendor, then the count and the comments
      size_t p = at + 4;
      p += 4 + le32(p);
      const uint32_t count = le32(p);
      p += 4;
      for (uint32_t i = 0; i < count && p + 4 <= file.size(); ++i) {
        const uint32_t size = le32(p);
        comments.emplace_back(file.begin() + p + 4, file.begin() + p + 4 + size);
        p += 4 + size;
      }
    }
    if (last) break;
    at += 4 + length;
  }
  return comments;
}

// Files carry the song's title (Shift_JIS made UTF-8), its file name and the
// renderer: WAV in a LIST/INFO chunk after the audio, FLAC as Vorbis comments.
// Our own readers and libsndfile's agree, and the WAV stays plain to the
// simplest reader.
TEST_F(RenderTool, FilesAreTaggedWithTitleFileNameAndRenderer) {
  // The demo retitled "ＦＭ音源テスト" in Shift_JIS.
  const std::string sjis = "\x82\x65\x82\x6c\x89\xb9\x8c\xb9\x83\x65\x83\x58\x83\x67";
  const std::string utf8 = "\xef\xbc\xa6\xef\xbc\xad\xe9\x9f\xb3\xe6\xba\x90\xe3\x83\x86\xe3\x82\xb9\xe3\x83\x88";
  const std::string end = "\r\n\x1a";
  const auto titleEnd = std::search(demo_.begin(), demo_.end(), end.begin(), end.end());
  ASSERT_NE(titleEnd, demo_.end());
  Bytes song(sjis.begin(), sjis.end());
  song.insert(song.end(), titleEnd, demo_.end());
  WriteBytes(dir_ / "in/fm.mdx", song);
  WriteBytes(dir_ / "in/drums.pdx", drums_);
  const std::string settings = "-q --rate 8000 --max-time 0 --fade-time 0 ";
  ASSERT_EQ(Run(settings + At("in") + " -o " + At("wav")).exitCode, 0);
  ASSERT_EQ(Run(settings + "--format flac " + At("in") + " -o " + At("flac")).exitCode, 0);
  const std::string renderer = "quellon-render v";

  const Bytes wav = ReadWholeFileOrEmpty(dir_ / "wav/fm.wav");
  const std::map<std::string, std::string> info = WavInfoTexts(wav);
  EXPECT_EQ(info.size(), 3u);
  EXPECT_EQ(info.count("INAM") ? info.at("INAM") : "", utf8);
  EXPECT_EQ(info.count("ICMT") ? info.at("ICMT") : "", "fm.mdx");
  EXPECT_EQ((info.count("ISFT") ? info.at("ISFT") : "").rfind(renderer, 0), 0u);
  EXPECT_TRUE(ReadStandardWav(wav).ok) << ReadStandardWav(wav).problem;

  const std::vector<std::string> comments = FlacComments(ReadWholeFileOrEmpty(dir_ / "flac/fm.flac"));
  EXPECT_NE(std::find(comments.begin(), comments.end(), "TITLE=" + utf8), comments.end());
  EXPECT_NE(std::find(comments.begin(), comments.end(), "COMMENT=fm.mdx"), comments.end());
  EXPECT_TRUE(std::any_of(comments.begin(), comments.end(), [&](const std::string& c) {
    return c.rfind("ENCODER=" + renderer, 0) == 0;
  })) << ::testing::PrintToString(comments);

  for (const char* file : {"wav/fm.wav", "flac/fm.flac"}) {
    SF_INFO sfInfo{};
    SNDFILE* sound = sf_open((dir_ / file).c_str(), SFM_READ, &sfInfo);
    ASSERT_NE(sound, nullptr) << file;
    const char* title = sf_get_string(sound, SF_STR_TITLE);
    EXPECT_EQ(title ? std::string(title) : "", utf8) << file;
    sf_close(sound);
  }
}

// Files are rendered at 44100 Hz unless --rate says otherwise (the plug-in's own
// default stays 22050 Hz), and --help says so.
TEST_F(RenderTool, RendersAt44100HzUnlessTheRateIsGiven) {
  WriteBytes(dir_ / "in/demo.mdx", demo_);
  const struct {
    const char* rateOption;
    uint32_t rate;
  } cases[] = {{"", 44100}, {"--rate 22050 ", 22050}, {"--rate 48000 ", 48000}};
  for (const auto& c : cases) {
    const std::string out = "out" + std::to_string(c.rate);
    const ToolRun run = Run(std::string("-q --max-time 0 --fade-time 0 ") + c.rateOption + At("in") + " -o " + At(out));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const StandardWav wav = ReadStandardWav(ReadWholeFileOrEmpty(dir_ / out / "demo.wav"));
    ASSERT_TRUE(wav.ok) << c.rate << ": " << wav.problem;
    EXPECT_EQ(wav.sampleRate, c.rate) << c.rateOption;
    EXPECT_EQ(wav.samples.size(), size_t{c.rate} * 256 / 1000 * 2) << c.rateOption;
  }
  const ToolRun help = Run("--help");
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_NE(help.out.find("--rate HZ         sample rate, 8000 to 192000 (44100; the plug-in's is 22050)"),
            std::string::npos)
      << help.out;
}

// A folder's songs come in path order, part by part: a folder `a` before the
// names `a-b.mdx` and `a.mdx` that text order would put first ('-' and '.' sort
// before '/'). Shown by --info, which takes the songs one by one.
TEST_F(RenderTool, AFoldersSongsComeInPathOrder) {
  const char* const inOrder[] = {"tree/a/b.mdx", "tree/a-b.mdx", "tree/a.mdx", "tree/b.mdx"};
  for (const char* name : {"tree/b.mdx", "tree/a.mdx", "tree/a-b.mdx", "tree/a/b.mdx"}) WriteBytes(dir_ / name, {});
  const ToolRun run = Run("--info " + At("tree"));
  EXPECT_EQ(run.exitCode, 1);
  const std::vector<std::string> lines = Lines(run.err);
  ASSERT_EQ(lines.size(), 4u) << run.err;
  for (size_t i = 0; i < 4; ++i)
    EXPECT_EQ(lines[i].rfind("quellon-render: " + At(inOrder[i]) + ": ", 0), 0u) << lines[i];
}

TEST_F(RenderTool, InfoDescribesTitleBankAndLengths) {
  WriteBytes(dir_ / "in/demo.mdx", demo_);
  WriteBytes(dir_ / "banks/DRUMS.PDX", drums_);
  WriteBytes(dir_ / "in/empty.mdx", {});
  ToolRun run = Run("--info --json --loops 1 --max-time 10 --fade-time 0 --pdx-dir " + At("banks") + " " +
                    At("in/demo.mdx") + " " + At("in/empty.mdx"));
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(Lines(run.err).size(), 1u) << run.err;
  EXPECT_NE(run.out.find("\"title\": \"Quellon demo - First Light\""), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("\"pdx\": \"drums.pdx\""), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("\"pdx_path\": \"" + At("banks/DRUMS.PDX") + "\""), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("\"pdx_found_in\": \"pdx folder\""), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("\"ends_by\": \"loops\""), std::string::npos) << run.out;
  EXPECT_EQ(run.out.front(), '[');

  // The text form: file, title, length, ms, plays, ms, what ends it, bank, where,
  // the channels that sound, the loop's start and length.
  run = Run("--info --max-time 1 " + At("in/demo.mdx"));
  EXPECT_EQ(run.exitCode, 0) << run.err;
  const std::vector<std::string> lines = Lines(run.out);
  ASSERT_EQ(lines.size(), 1u);
  std::vector<std::string> fields;
  std::istringstream in(lines[0]);
  for (std::string field; std::getline(in, field, '\t');) fields.push_back(field);
  ASSERT_EQ(fields.size(), 12u) << lines[0];
  EXPECT_EQ(fields[4], "1:05");  // one minute, then the 5120 ms fade
  EXPECT_EQ(fields[5], "65120");
  EXPECT_EQ(fields[6], "time limit");
  EXPECT_EQ(fields[7], "drums.pdx");
  EXPECT_EQ(fields[8], "not found");
  EXPECT_EQ(fields[9], "fm1,fm2,fm3,fm4,fm5,fm6,fm7,fm8,adpcm");
  // The playlist length (three loops and the fade) is the loop's start, two more
  // loops and the fade, to within the ms each figure is rounded down to.
  const int64_t loopStart = std::stoll(fields[10]), loopLength = std::stoll(fields[11]);
  EXPECT_GT(loopLength, 0);
  EXPECT_NEAR(std::stoll(fields[3]), loopStart + 2 * loopLength + 5120, 3) << lines[0];
}

// The channels that sound follow the PCM8 setting and the channel mask; the loop
// is the song's whatever the settings.
TEST_F(RenderTool, InfoListsTheChannelsThatSoundAndTheLoop) {
  const std::string song = std::string(QUELLON_RENDER_TEST_DATA) + "/sixteen.mdx";
  const struct {
    const char* options;
    const char* channels;
  } cases[] = {
      {"--pcm8 1",
       "[\"fm1\", \"fm2\", \"fm3\", \"fm4\", \"fm5\", \"fm6\", \"fm7\", \"fm8\", \"pcm1\", "
       "\"pcm2\", \"pcm3\", \"pcm4\", \"pcm5\", \"pcm6\", \"pcm7\", \"pcm8\"]"},
      {"--pcm8 0", "[\"fm1\", \"fm2\", \"fm3\", \"fm4\", \"fm5\", \"fm6\", \"fm7\", \"fm8\", \"pcm1\"]"},
      {"--pcm8 1 --mask 0xFF01", "[\"fm2\", \"fm3\", \"fm4\", \"fm5\", \"fm6\", \"fm7\", \"fm8\"]"},
  };
  for (const auto& c : cases) {
    const ToolRun run = Run("--info --json " + std::string(c.options) + " " + song);
    EXPECT_EQ(run.exitCode, 0) << c.options << ": " << run.err;
    EXPECT_NE(run.out.find("\"channels\": " + std::string(c.channels) + ", "), std::string::npos)
        << c.options << ": " << run.out;
    // Every track loops from its start; the longest loop, the FM tracks' 384 clocks
    // of 14.336 ms, is the song's: it first returns after one pass.
    EXPECT_NE(run.out.find("\"loop_start_ms\": 5505, \"loop_length_ms\": 5505}"), std::string::npos) << run.out;
  }
}

// A write that fails (here past a file-size limit of 64 KiB) names the system's
// reason and leaves nothing: neither the file nor its .part, and a file it was to
// replace stays as it was.
TEST_F(RenderTool, AFailedWriteNamesTheReasonAndLeavesNoFile) {
  WriteBytes(dir_ / "in/demo.mdx", demo_);
  WriteBytes(dir_ / "in/drums.pdx", drums_);
  WriteBytes(dir_ / "out/demo.wav", {'o', 'l', 'd'});
  for (const std::string format : {"wav", "flac"}) {
    const ToolRun run =
        RunTool("ulimit -f 64; " + std::string(QUELLON_RENDER_PATH) +
                    " -q --force --rate 44100 --max-time 0 --format " + format + " " + At("in") + " -o " + At("out"),
                dir_);
    EXPECT_EQ(run.exitCode, 1) << format << ": " << run.err;
    EXPECT_EQ(run.err, "quellon-render: " + At("in/demo.mdx") + ": writing " + At("out/demo." + format) +
                           " failed: File too large\n")
        << format;
  }
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(dir_ / "out")) left.push_back(entry.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{"demo.wav"});
  EXPECT_EQ(ReadWholeFileOrEmpty(dir_ / "out/demo.wav"), (Bytes{'o', 'l', 'd'}));
}

TEST_F(RenderTool, BadUsageExitsWithTwo) {
  WriteBytes(dir_ / "in/demo.mdx", demo_);
  const std::string song = At("in/demo.mdx");
  for (const std::string& args :
       {std::string(""), song, "--loops -1 " + song + " -o " + At("out"), "--rate 1000 " + song + " -o " + At("out"),
        "--format mp3 " + song + " -o " + At("out"), "--json " + song, "--bogus " + song + " -o " + At("out"),
        song + " -o"}) {
    const ToolRun run = Run(args);
    EXPECT_EQ(run.exitCode, 2) << args;
    EXPECT_NE(run.err.find("usage: quellon-render"), std::string::npos) << args;
  }
  const ToolRun help = Run("--help");
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_NE(help.out.find("usage: quellon-render"), std::string::npos);
  EXPECT_FALSE(fs::exists(dir_ / "out"));
}

}  // namespace
