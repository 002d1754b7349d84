// quellon-render --format vgm as a program: the files it writes, read back with a
// parser of this test's own (not the writer's code) and held against the engine's
// own register writes, recorded here from the sequencer; the loop, the GD3 tag,
// a nine-track song's ADPCM as the engine plays it, a sixteen-track song's warning,
// staged writes and -j.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "file_io.h"
#include "pcm_fixture.h"
#include "sequencer.h"
#include "song_builder.h"
#include "song_format.h"
#include "tool_run.h"

namespace {

namespace fs = std::filesystem;

// ---- Songs as files -----------------------------------------------------------------

// A song file as it lies on disk: the title's bytes, CR LF 1A, the bank's name, NUL,
// then the data part.
Bytes SongFile(const TestSong& song, const std::string& title, const std::string& bankName) {
  const Bytes buffer = BuildSongBuffer(song);
  const size_t body = (size_t{buffer[4]} << 8) | buffer[5];
  Bytes file(title.begin(), title.end());
  file.insert(file.end(), {0x0D, 0x0A, 0x1A});
  file.insert(file.end(), bankName.begin(), bankName.end());
  file.push_back(0);
  file.insert(file.end(), buffer.begin() + static_cast<long>(body), buffer.end());
  return file;
}

// A PDX file: the driver's bank buffer without its 10-byte header.
Bytes BankFile(const std::vector<Bytes>& samples) {
  const Bytes buffer = PdxDriverBuffer(samples);
  return Bytes(buffer.begin() + kPdxBufferHeader, buffer.end());
}

constexpr uint64_t kDefaultClockSamples = 16 * (256 - 200);  // chip samples per clock at the default tempo

// ---- The engine's own writes ----------------------------------------------------------

struct EngineWrite {
  uint64_t chipSample;
  uint8_t reg, value;
};

struct EngineRecording {
  Sequencer* seq;
  std::vector<EngineWrite> writes;
};

// Every YM2151 write the sequencer makes for the song file, from its start, at
// clocks before `endChipSample` (or to the song's end).
std::vector<EngineWrite> EngineWrites(const Bytes& songFile, uint64_t endChipSample) {
  const Bytes buffer = FileSongBuffer(songFile, false);
  SongLayout layout;
  EXPECT_EQ(ParseSongBuffer(buffer.data(), static_cast<uint32_t>(buffer.size()), layout), SongError::kNone);
  Sequencer seq;
  SequencerInit(seq, layout.size);
  EngineRecording recording{&seq, {}};
  SequencerOutput out;
  out.context = &recording;
  out.OnFmWrite = [](void* context, uint8_t reg, uint8_t value) {
    auto& r = *static_cast<EngineRecording*>(context);
    r.writes.push_back({r.seq->tickSample, reg, value});
  };
  SequencerStart(seq, layout, out, -1);
  while (seq.nextTickSample < endChipSample && !SequencerDone(seq)) SequencerTick(seq);
  return recording.writes;
}

double VgmTime(uint64_t chipSample) { return static_cast<double>(chipSample) * 44100.0 / 62500.0; }
uint64_t VgmSampleOf(uint64_t chipSample) { return chipSample * 441 / 625; }

// ---- Reading a VGM file back ------------------------------------------------------------

uint32_t Le32(const Bytes& b, size_t at) {
  return static_cast<uint32_t>(b[at]) | static_cast<uint32_t>(b[at + 1]) << 8 | static_cast<uint32_t>(b[at + 2]) << 16 |
         static_cast<uint32_t>(b[at + 3]) << 24;
}

struct VgmCommand {
  size_t pos;
  uint64_t sample;  // the time it runs at
  Bytes bytes;      // the whole command
};

struct ParsedVgm {
  std::string problem;  // empty when the file reads well
  Bytes file;
  std::vector<VgmCommand> commands;  // all but the waits and the end
  uint64_t waited = 0;               // all waits
  bool loopOnCommand = false;        // the loop offset is the start of a command
  uint64_t waitedBeforeLoop = 0;
  size_t loopPos = 0;
  std::vector<Bytes> adpcmBlocks;  // the type-4 data blocks, in order
  std::vector<std::u16string> tags;

  uint32_t Header(size_t at) const { return Le32(file, at); }
};

ParsedVgm ParseVgm(const fs::path& path) {
  ParsedVgm v;
  v.file = ReadWholeFileOrEmpty(path);
  const Bytes& f = v.file;
  if (f.size() < 0x100) {
    v.problem = "shorter than a header";
    return v;
  }
  if (std::string(f.begin(), f.begin() + 4) != "Vgm ") v.problem = "no ident";
  if (v.Header(0x04) + 4 != f.size()) v.problem = "EOF offset is not the file's size";
  const size_t gd3 = 0x14 + v.Header(0x14);
  v.loopPos = v.Header(0x1C) ? 0x1C + v.Header(0x1C) : 0;
  size_t pos = 0x34 + v.Header(0x34);
  bool ended = false;
  while (!ended && v.problem.empty()) {
    if (pos >= gd3 || pos >= f.size()) {
      v.problem = "commands run into the GD3 tag";
      break;
    }
    if (pos == v.loopPos) {
      v.loopOnCommand = true;
      v.waitedBeforeLoop = v.waited;
    }
    const uint8_t c = f[pos];
    size_t length = 0;
    if (c == 0x54 || c == 0xB7) {
      length = 3;
    } else if (c == 0x61) {
      v.waited += f[pos + 1] | f[pos + 2] << 8;
      pos += 3;
      continue;
    } else if (c == 0x62 || c == 0x63 || (c >= 0x70 && c <= 0x7F)) {
      v.waited += c == 0x62 ? 735 : c == 0x63 ? 882 : c - 0x70 + 1;
      pos += 1;
      continue;
    } else if (c == 0x66) {
      ended = true;
      break;
    } else if (c == 0x67) {
      const uint32_t size = Le32(f, pos + 3);
      if (f[pos + 1] != 0x66) v.problem = "data block without its 0x66";
      if (f[pos + 2] == 0x04)
        v.adpcmBlocks.emplace_back(f.begin() + static_cast<long>(pos + 7),
                                   f.begin() + static_cast<long>(pos + 7 + size));
      length = 7 + size;
    } else if (c == 0x90 || c == 0x91 || c == 0x95) {
      length = 5;
    } else if (c == 0x92) {
      length = 6;
    } else if (c == 0x93) {
      length = 11;
    } else if (c == 0x94) {
      length = 2;
    } else {
      v.problem = "unknown command " + std::to_string(c) + " at " + std::to_string(pos);
      break;
    }
    v.commands.push_back(
        {pos, v.waited, Bytes(f.begin() + static_cast<long>(pos), f.begin() + static_cast<long>(pos + length))});
    pos += length;
  }
  if (!v.problem.empty()) return v;
  if (pos + 1 != gd3) v.problem = "the GD3 tag does not follow the end command";
  if (std::string(f.begin() + static_cast<long>(gd3), f.begin() + static_cast<long>(gd3 + 4)) != "Gd3 ")
    v.problem = "no GD3 ident";
  if (Le32(f, gd3 + 4) != 0x100) v.problem = "GD3 version is not 1.00";
  if (gd3 + 12 + Le32(f, gd3 + 8) != f.size()) v.problem = "GD3 length does not reach the end of the file";
  std::u16string text;
  for (size_t at = gd3 + 12; at + 1 < f.size(); at += 2) {
    const char16_t unit = static_cast<char16_t>(f[at] | f[at + 1] << 8);
    if (unit == 0) {
      v.tags.push_back(text);
      text.clear();
    } else {
      text.push_back(unit);
    }
  }
  return v;
}

std::vector<VgmCommand> Commands(const ParsedVgm& v, uint8_t first) {
  std::vector<VgmCommand> out;
  for (const VgmCommand& c : v.commands)
    if (c.bytes[0] == first) out.push_back(c);
  return out;
}

// The file's YM2151 writes against the engine's: the same writes in the same order,
// each within one VGM sample of its chip sample's time.
void ExpectEngineWrites(const ParsedVgm& v, const std::vector<EngineWrite>& engine) {
  const std::vector<VgmCommand> fm = Commands(v, 0x54);
  ASSERT_EQ(fm.size(), engine.size());
  ASSERT_GT(fm.size(), 50u);
  size_t wrong = 0, firstWrong = 0;
  for (size_t i = 0; i < fm.size(); ++i) {
    const bool same = fm[i].bytes[1] == engine[i].reg && fm[i].bytes[2] == engine[i].value &&
                      std::abs(static_cast<double>(fm[i].sample) - VgmTime(engine[i].chipSample)) <= 1.0;
    if (!same && wrong++ == 0) firstWrong = i;
  }
  EXPECT_EQ(wrong, 0u) << "first at write " << firstWrong << ": reg " << int{fm[firstWrong].bytes[1]} << " at "
                       << fm[firstWrong].sample << ", engine reg " << int{engine[firstWrong].reg} << " at "
                       << VgmTime(engine[firstWrong].chipSample);
}

// ---- The OKIM6258 as a player runs it ---------------------------------------------------

struct AdpcmChip {
  uint32_t clockHz = 0;
  uint32_t clockBytes[4] = {};
  int divider = 512;
  uint32_t streamRate = 0;
  uint8_t panMute = 0;
  bool playing = false;
};

struct AdpcmStart {
  uint64_t sample;
  int block;
  double rateHz;        // clock / divider when the stream starts
  uint32_t streamRate;  // bytes a second
  uint8_t panMute;
  bool chipPlaying;
  bool operator==(const AdpcmStart&) const = default;
};

struct AdpcmRun {
  AdpcmChip chip;
  std::vector<AdpcmStart> starts;
  std::vector<uint64_t> stops;  // times of STOP writes
};

// Runs the commands from index `from` on, with the chip as it is, shifting the
// times by `shift` samples.
void RunAdpcm(const ParsedVgm& v, size_t from, int64_t shift, AdpcmRun& run) {
  constexpr int kDividers[4] = {1024, 768, 512, 512};
  AdpcmChip& chip = run.chip;
  for (size_t i = from; i < v.commands.size(); ++i) {
    const Bytes& b = v.commands[i].bytes;
    const uint64_t at = static_cast<uint64_t>(static_cast<int64_t>(v.commands[i].sample) + shift);
    if (b[0] == 0xB7) {
      if (b[1] == 0x00) {
        chip.playing = (b[2] & 1) == 0 && (b[2] & 2) != 0;
        if (b[2] & 1) run.stops.push_back(at);
      }
      if (b[1] == 0x02) chip.panMute = b[2];
      if (b[1] >= 0x08 && b[1] <= 0x0B) chip.clockBytes[b[1] - 0x08] = b[2];
      if (b[1] == 0x0B)
        chip.clockHz =
            chip.clockBytes[0] | chip.clockBytes[1] << 8 | chip.clockBytes[2] << 16 | chip.clockBytes[3] << 24;
      if (b[1] == 0x0C) chip.divider = kDividers[b[2] & 3];
    } else if (b[0] == 0x92) {
      chip.streamRate = Le32(b, 2);
    } else if (b[0] == 0x95) {
      run.starts.push_back({at, b[2] | b[3] << 8, static_cast<double>(chip.clockHz) / chip.divider, chip.streamRate,
                            chip.panMute, chip.playing});
    }
  }
}

AdpcmChip ChipAtStart(const ParsedVgm& v) {
  constexpr int kDividers[4] = {1024, 768, 512, 512};
  AdpcmChip chip;
  chip.clockHz = v.Header(0x90);
  chip.divider = kDividers[v.file[0x94] & 3];
  return chip;
}

// ---- The test fixture ----------------------------------------------------------------------

class VgmOutput : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = ScratchFolder("vgm_output_test"); }
  void TearDown() override { fs::remove_all(dir_); }

  ToolRun Run(const std::string& args) const {
    return RunTool(std::string(QUELLON_RENDER_PATH) + " --format vgm " + args, dir_);
  }
  std::string At(const std::string& relative) const { return (dir_ / relative).string(); }

  fs::path dir_;
};

TestVoice Sine() { return SineVoice(1); }

// Track A loops over 248 clocks after a 48-clock intro, with a rest longer than one
// wait command holds; B loops sooner, with a pitch LFO writing at every clock; C ends.
// A's loop is the song's: its first jump at clock 296, its second at 544.
TestSong LoopingSong() {
  TestSong s;
  s.voices = {Sine()};
  Bytes a = Cat({Voice(1), Pan(3), Note(40, 48)});
  const size_t aLoop = a.size();
  a = Cat({a, Note(45, 24), Rest(200), Note(47, 24)});
  a = Cat({a, LoopTo(a.size(), aLoop)});
  Bytes b = Cat({Voice(1), PitchLfo(2, 6, 40)});
  const size_t bLoop = b.size();
  b = Cat({b, Note(50, 16), Note(52, 16)});
  b = Cat({b, LoopTo(b.size(), bLoop)});
  s.tracks = {a, b, Cat({Voice(1), Note(30, 8), End()})};
  return s;
}
constexpr uint64_t kLoopStartClock = 296, kLoopEndClock = 544;

// Ends at clock 60.
TestSong EndingSong() {
  TestSong s;
  s.voices = {Sine()};
  s.tracks = {Cat({Voice(1), Note(40, 30), Rest(10), Note(42, 20), End()})};
  return s;
}
constexpr uint64_t kEndingClock = 60;

// "ＭＤＸ テスト" in Shift_JIS: full-width Latin letters, a space, katakana.
const std::string kJapaneseTitle = "\x82\x6C\x82\x63\x82\x77\x20\x83\x65\x83\x58\x83\x67";

TEST_F(VgmOutput, LoopingSongIsTheEngineStreamWithItsLoop) {
  const Bytes song = SongFile(LoopingSong(), kJapaneseTitle, "");
  WriteBytes(dir_ / "in/looping.mdx", song);
  const ToolRun run = Run("-q " + At("in/looping.mdx") + " -o " + At("out"));
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_FALSE(fs::exists(dir_ / "out/looping.vgm.part"));
  const ParsedVgm v = ParseVgm(dir_ / "out/looping.vgm");
  ASSERT_EQ(v.problem, "");

  EXPECT_EQ(v.Header(0x08), 0x171u);
  EXPECT_EQ(v.Header(0x30), 4000000u);
  EXPECT_EQ(v.Header(0x34), 0xCCu);
  EXPECT_EQ(v.Header(0x90), 0u);  // no samples played: no ADPCM chip
  EXPECT_EQ(v.file[0x94], 0u);
  for (size_t at : {0x0C, 0x10, 0x24, 0x2C, 0x38, 0x3C, 0x7C, 0x80, 0xBC}) EXPECT_EQ(v.Header(at), 0u) << at;

  const uint64_t loopStart = kLoopStartClock * kDefaultClockSamples;
  const uint64_t loopEnd = kLoopEndClock * kDefaultClockSamples;
  EXPECT_EQ(v.Header(0x18), v.waited);
  EXPECT_EQ(v.waited, VgmSampleOf(loopEnd));
  ASSERT_NE(v.Header(0x1C), 0u);
  EXPECT_TRUE(v.loopOnCommand);
  EXPECT_EQ(v.waitedBeforeLoop, VgmSampleOf(loopStart));
  EXPECT_EQ(v.Header(0x20), v.waited - v.waitedBeforeLoop);
  // Every write at the loop's first clock lies behind the loop offset, every one
  // before it in front.
  for (const VgmCommand& c : v.commands) {
    if (c.bytes[0] != 0x54) continue;
    EXPECT_EQ(c.pos >= v.loopPos, c.sample >= VgmSampleOf(loopStart)) << "write at " << c.pos;
  }
  ExpectEngineWrites(v, EngineWrites(song, loopEnd));

  ASSERT_EQ(v.tags.size(), 11u);
  EXPECT_EQ(v.tags[0], u"");  // English: the title has no English
  EXPECT_EQ(v.tags[1], u"ＭＤＸ テスト");
  EXPECT_EQ(v.tags[4], u"Sharp X68000");
  EXPECT_EQ(v.tags[5], u"Sharp X68000");
  EXPECT_EQ(v.tags[10], u"looping.mdx");
  for (int field : {2, 3, 6, 7, 8, 9}) EXPECT_EQ(v.tags[static_cast<size_t>(field)], u"") << field;
}

TEST_F(VgmOutput, SongThatEndsIsWrittenToItsEndWithoutALoop) {
  const Bytes song = SongFile(EndingSong(), "Plain title", "");
  // A name beyond the 16-bit characters: the notes hold it as a surrogate pair.
  WriteBytes(dir_ / "ending\U0001F3B5.mdx", song);
  const ToolRun run = Run("-q " + At("ending\U0001F3B5.mdx") + " -o " + At("out"));
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const ParsedVgm v = ParseVgm(dir_ / "out/ending\U0001F3B5.vgm");
  ASSERT_EQ(v.problem, "");
  EXPECT_EQ(v.Header(0x18), v.waited);
  EXPECT_EQ(v.waited, VgmSampleOf(kEndingClock * kDefaultClockSamples));
  EXPECT_EQ(v.Header(0x1C), 0u);
  EXPECT_EQ(v.Header(0x20), 0u);
  const std::vector<EngineWrite> engine = EngineWrites(song, UINT64_MAX);
  ASSERT_FALSE(engine.empty());
  EXPECT_EQ(engine.back().chipSample, kEndingClock * kDefaultClockSamples);  // the key-off as the track ends
  const std::vector<VgmCommand> fm = Commands(v, 0x54);
  ASSERT_EQ(fm.size(), engine.size());
  for (size_t i = 0; i < fm.size(); ++i) {
    EXPECT_EQ(fm[i].bytes[1], engine[i].reg) << i;
    EXPECT_EQ(fm[i].bytes[2], engine[i].value) << i;
    EXPECT_NEAR(static_cast<double>(fm[i].sample), VgmTime(engine[i].chipSample), 1.0) << i;
  }
  // An English title goes into both fields.
  ASSERT_EQ(v.tags.size(), 11u);
  EXPECT_EQ(v.tags[0], u"Plain title");
  EXPECT_EQ(v.tags[1], u"Plain title");
  EXPECT_EQ(v.tags[10], u"ending\U0001F3B5.mdx");
  EXPECT_EQ(v.tags[10].size(), 6u + 2 + 4);
}

// A track whose one jump leads forward to its end counts a loop that never comes
// round again: the song ends where that track ends, and so does the file.
TEST_F(VgmOutput, JumpThatNeverComesRoundEndsWithTheSong) {
  TestSong s;
  s.voices = {Sine()};
  Bytes a = Cat({Voice(1), Note(40, 30)});
  const size_t jump = a.size();
  // More than 255 bytes: a word with a zero high byte would read as the end (F1 00).
  Bytes skipped;
  for (int i = 0; i < 130; ++i) skipped = Cat({skipped, Note(45, 1)});
  a = Cat({a, LoopTo(jump, jump + 3 + skipped.size()), skipped, Note(42, 20), End()});
  s.tracks = {a};
  WriteBytes(dir_ / "once.mdx", SongFile(s, "Once", ""));
  const ToolRun run = Run(At("once.mdx") + " -o " + At("out"));
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.err.find("warning"), std::string::npos) << run.err;
  const ParsedVgm v = ParseVgm(dir_ / "out/once.vgm");
  ASSERT_EQ(v.problem, "");
  EXPECT_EQ(v.waited, VgmSampleOf(50 * kDefaultClockSamples));
  EXPECT_EQ(v.Header(0x1C), 0u);
  EXPECT_EQ(v.Header(0x20), 0u);
}

// Track P: two samples at two rates and pans, the second cut by the next note;
// from clock 64 a loop body that changes rate on every note. Its loop runs from
// the first jump (clock 128) to the second (clock 192).
TEST_F(VgmOutput, NineTrackSongStreamsTheEnginesSamplesAtTheirRatesAndPans) {
  const Bytes shortSample = AdpcmSine(0.05, 1500, 400);  // 200 bytes: 1600 chip samples at 15.6 kHz
  const Bytes longSample = AdpcmSine(0.02, 1000, 3000);  // 1500 bytes: 36000 chip samples at 5.2 kHz
  Bytes p = Cat({SampleRate(4), Pan(1), Note(0, 32), SampleRate(1), Pan(2), Note(1, 32)});
  const size_t loop = p.size();
  p = Cat({p, Pan(3), SampleRate(4), Note(0, 32), SampleRate(1), Note(1, 16), Rest(16)});
  p = Cat({p, LoopTo(p.size(), loop)});
  TestSong s;
  s.tracks.assign(8, End());
  s.tracks.push_back(p);
  WriteBytes(dir_ / "kit.mdx", SongFile(s, "Kit", "kit.pdx"));
  WriteBytes(dir_ / "kit.pdx", BankFile({shortSample, longSample}));
  const ToolRun run = Run("-q " + At("kit.mdx") + " -o " + At("out"));
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const ParsedVgm v = ParseVgm(dir_ / "out/kit.vgm");
  ASSERT_EQ(v.problem, "");

  EXPECT_EQ(v.Header(0x90), 8000000u);
  EXPECT_EQ(v.file[0x94], 0x02);
  ASSERT_EQ(v.adpcmBlocks.size(), 2u);
  EXPECT_EQ(v.adpcmBlocks[0], shortSample);
  EXPECT_EQ(v.adpcmBlocks[1], longSample);
  // The stream: set up on the OKIM6258's data register, reading the blocks a byte a
  // step, before the music.
  const std::vector<VgmCommand> setup = Commands(v, 0x90), data = Commands(v, 0x91);
  ASSERT_EQ(setup.size(), 1u);
  EXPECT_EQ(setup[0].bytes, (Bytes{0x90, 0x00, 0x17, 0x00, 0x01}));
  ASSERT_EQ(data.size(), 1u);
  EXPECT_EQ(data[0].bytes, (Bytes{0x91, 0x00, 0x04, 0x01, 0x00}));
  EXPECT_LT(data[0].pos, Commands(v, 0x95).front().pos);
  EXPECT_LT(data[0].pos, Commands(v, 0x92).front().pos);

  const uint64_t clock = kDefaultClockSamples;
  EXPECT_EQ(v.waited, VgmSampleOf(192 * clock));
  EXPECT_TRUE(v.loopOnCommand);
  EXPECT_EQ(v.waitedBeforeLoop, VgmSampleOf(128 * clock));

  AdpcmRun first{ChipAtStart(v), {}, {}};
  RunAdpcm(v, 0, 0, first);
  const double fast = 8000000.0 / 512, slow = 4000000.0 / 768;
  const auto start = [&](uint64_t clocks, int block, double rate, uint32_t bytesPerSecond, uint8_t mute) {
    return AdpcmStart{VgmSampleOf(clocks * clock), block, rate, bytesPerSecond, mute, true};
  };
  // Pan 1 (left) mutes the right side (bit 0), pan 2 the left (bit 1), pan 3 neither.
  const std::vector<AdpcmStart> expected = {
      start(0, 0, fast, 7813, 0x01),  start(32, 1, slow, 2604, 0x02),  start(64, 0, fast, 7813, 0x00),
      start(96, 1, slow, 2604, 0x00), start(128, 0, fast, 7813, 0x00), start(160, 1, slow, 2604, 0x00),
  };
  EXPECT_EQ(first.starts, expected);
  // The short sample ends long before the next note: the chip stops where it ends.
  ASSERT_FALSE(first.stops.empty());
  EXPECT_NEAR(static_cast<double>(first.stops[0]), VgmTime(1600), 1.0);

  // A player jumps back with the chip as the end left it: the loop plays again
  // exactly as it played the first time.
  AdpcmRun again = first;
  again.starts.clear();
  size_t loopIndex = 0;
  while (v.commands[loopIndex].pos < v.loopPos) ++loopIndex;
  RunAdpcm(v, loopIndex, static_cast<int64_t>(v.Header(0x20)), again);
  std::vector<AdpcmStart> loopStarts;
  for (AdpcmStart s2 : first.starts) {
    if (s2.sample < v.waitedBeforeLoop) continue;
    s2.sample += v.Header(0x20);
    loopStarts.push_back(s2);
  }
  EXPECT_EQ(again.starts, loopStarts);
}

TEST_F(VgmOutput, SixteenTrackSongKeepsItsFmPartAndWarns) {
  TestSong s = EightFmTrackSong();
  s.sixteenTracks = true;
  Bytes p = Cat({SampleRate(2), Note(0, 48)});
  s.tracks.push_back(Cat({p, LoopTo(p.size(), 0)}));
  const Bytes song = SongFile(s, "Sixteen", "kit.pdx");
  WriteBytes(dir_ / "sixteen.mdx", song);
  WriteBytes(dir_ / "kit.pdx", BankFile({AdpcmSine(0.05, 1500, 400)}));
  const ToolRun run = Run(At("sixteen.mdx") + " -o " + At("out"));
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.err.find("quellon-render: " + At("sixteen.mdx") +
                         ": warning: its eight PCM channels cannot be written to VGM"),
            std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("1 rendered, 0 failed"), std::string::npos) << run.err;
  const ParsedVgm v = ParseVgm(dir_ / "out/sixteen.vgm");
  ASSERT_EQ(v.problem, "");
  EXPECT_EQ(v.Header(0x90), 0u);
  EXPECT_TRUE(v.adpcmBlocks.empty());
  for (uint8_t command : {0x90, 0x95, 0xB7}) EXPECT_TRUE(Commands(v, command).empty()) << int{command};
  // The FM tracks loop every 384 clocks: the first jump at 384, the second at 768.
  EXPECT_EQ(v.waitedBeforeLoop, VgmSampleOf(384 * kDefaultClockSamples));
  ExpectEngineWrites(v, EngineWrites(song, 768 * kDefaultClockSamples));
}

// Written as NAME.vgm.part and renamed: a write that fails leaves nothing and names
// the system's reason; a file in the way stays without --force.
TEST_F(VgmOutput, WritesAreStaged) {
  WriteBytes(dir_ / "song.mdx", SongFile(EndingSong(), "x", ""));
  WriteBytes(dir_ / "out/song.vgm", {'k', 'e', 'e', 'p'});
  ToolRun run = Run("-q " + At("song.mdx") + " -o " + At("out"));
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find("song.vgm exists (--force replaces it)"), std::string::npos) << run.err;
  EXPECT_EQ(ReadTextFile(dir_ / "out/song.vgm"), "keep");

  fs::remove(dir_ / "out/song.vgm");
  fs::create_directories(dir_ / "out/song.vgm/inside");  // renaming onto a full folder fails
  run = Run("-q --force " + At("song.mdx") + " -o " + At("out"));
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find("writing " + At("out/song.vgm") + " failed: "), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("Is a directory"), std::string::npos) << run.err;
  EXPECT_FALSE(fs::exists(dir_ / "out/song.vgm.part"));
}

// Songs written at once on several threads are the files one thread writes.
TEST_F(VgmOutput, JobsWriteTheSameFiles) {
  WriteBytes(dir_ / "in/a.mdx", SongFile(LoopingSong(), kJapaneseTitle, ""));
  WriteBytes(dir_ / "in/b.mdx", SongFile(EndingSong(), "b", ""));
  WriteBytes(dir_ / "in/sub/c.mdx", SongFile(EightFmTrackSong(), "c", ""));
  ToolRun run = Run("-q -j 1 " + At("in") + " -o " + At("one"));
  ASSERT_EQ(run.exitCode, 0) << run.err;
  run = Run("-q -j 3 " + At("in") + " -o " + At("three"));
  ASSERT_EQ(run.exitCode, 0) << run.err;
  for (const char* name : {"a.vgm", "b.vgm", "sub/c.vgm"}) {
    const Bytes one = ReadWholeFileOrEmpty(dir_ / "one" / name);
    EXPECT_FALSE(one.empty()) << name;
    EXPECT_EQ(one, ReadWholeFileOrEmpty(dir_ / "three" / name)) << name;
  }
}

TEST_F(VgmOutput, UsageNamesTheFormat) {
  ToolRun run = RunTool(std::string(QUELLON_RENDER_PATH) + " --help", dir_);
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_NE(run.out.find("--format wav|flac|vgm"), std::string::npos) << run.out;
  run = RunTool(std::string(QUELLON_RENDER_PATH) + " --format mp3 x.mdx -o out", dir_);
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_NE(run.err.find("--format takes wav, flac or vgm, not 'mp3'"), std::string::npos) << run.err;
}

}  // namespace
