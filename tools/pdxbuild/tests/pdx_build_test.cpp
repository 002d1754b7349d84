// The bank builder end to end: WAV files on disk to a bank that our reader and
// decoder play back; the synthesised drum kit, checked against demo/drums.pdx; and
// the pdxbuild program itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <sys/wait.h>
#include <unistd.h>
#include <filesystem>
#include <string>
#include <vector>

#include "adpcm.h"
#include "drum_synth.h"
#include "file_io.h"
#include "pcm_tables.h"
#include "pdx_bank.h"
#include "pdx_writer.h"
#include "wav_reader.h"
#include "tool_run.h"

namespace {

namespace fs = std::filesystem;
constexpr double kPi = 3.14159265358979323846;

// A path in the process's own scratch folder, emptied at its first use.
fs::path TempPath(const std::string& name) {
  // The function-local static creates the folder once per process, on the first call.
  static const fs::path folder = ScratchFolder("pdx_build_test");
  return folder / name;
}

uint32_t Big32(const std::vector<uint8_t>& b, size_t at) {
  // Reads big-endian, the order the writer stores offsets and lengths in.
  return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
}

std::vector<int16_t> DecodeSample(const PdxSample& sample) {
  // Each ADPCM byte decodes to two values.
  std::vector<int16_t> out(2 * sample.size);
  AdpcmState state = AdpcmStartState();
  AdpcmDecode(sample.data, sample.size, state, out.data());
  return out;
}

// A 16-bit stereo WAV file of a sine (the same on both channels).
std::vector<uint8_t> StereoSineWav(double frequency, uint32_t rate, double amplitude, size_t frames) {
  std::vector<uint8_t> w;
  // WAV fields are little-endian.
  auto put16 = [&w](uint32_t v) { w.push_back(uint8_t(v)), w.push_back(uint8_t(v >> 8)); };
  auto put32 = [&](uint32_t v) { put16(v & 0xFFFF), put16(v >> 16); };
  w = {'R', 'I', 'F', 'F'};
  // The RIFF size covers "WAVE" (4), the fmt chunk header and body (8 + 16) and the data chunk
  // header (8): 36, plus 4 bytes per stereo frame.
  put32(uint32_t(36 + 4 * frames));
  for (char c : std::string("WAVEfmt ")) w.push_back(uint8_t(c));
  // The fmt body holds size 16, format 1 (PCM), 2 channels, the rate, the byte rate (rate * 4),
  // block align 4 and 16 bits.
  put32(16), put16(1), put16(2), put32(rate), put32(rate * 4), put16(4), put16(16);
  for (char c : std::string("data")) w.push_back(uint8_t(c));
  put32(uint32_t(4 * frames));
  for (size_t i = 0; i < frames; ++i) {
    const auto v = int16_t(std::lround(amplitude * std::sin(2 * kPi * frequency * i / rate)));
    put16(uint16_t(v)), put16(uint16_t(v));
  }
  return w;
}

TEST(PdxWriter, LaysOutTheTableAndTheDataInOrder) {
  // The middle sample is empty, so it must get a zero entry and take no data bytes.
  const PdxWriteResult result = WritePdxBank({{1, 2, 3}, {}, {4, 5}});
  ASSERT_EQ(result.status, PdxWriteStatus::kOk);
  const std::vector<uint8_t>& b = result.bytes;
  ASSERT_EQ(b.size(), 0x300u + 5);
  EXPECT_EQ(Big32(b, 0), 0x300u);
  EXPECT_EQ(Big32(b, 4), 3u);
  EXPECT_EQ(Big32(b, 8), 0u);
  EXPECT_EQ(Big32(b, 12), 0u);
  EXPECT_EQ(Big32(b, 16), 0x303u);
  EXPECT_EQ(Big32(b, 20), 2u);
  // The rest of the table up to the data offset must stay zero.
  for (size_t i = 24; i < 0x300; ++i) ASSERT_EQ(b[i], 0) << i;
  EXPECT_EQ(std::vector<uint8_t>(b.begin() + 0x300, b.end()), (std::vector<uint8_t>{1, 2, 3, 4, 5}));
}

TEST(PdxWriter, AtMostOneBankOfSamples) {
  // 96 is the largest accepted count here; one more is refused with no bytes.
  EXPECT_EQ(WritePdxBank(std::vector<std::vector<uint8_t>>(96, {1})).status, PdxWriteStatus::kOk);
  const PdxWriteResult result = WritePdxBank(std::vector<std::vector<uint8_t>>(97, {1}));
  EXPECT_EQ(result.status, PdxWriteStatus::kTooManySamples);
  EXPECT_TRUE(result.bytes.empty());
}

// A 1 kHz sine at 44.1 kHz stereo goes in; what our reader and decoder give back is
// that sine at 15625 Hz in 12 bits, within the codec's noise (at least 20 dB SNR).
TEST(PdxBuild, WavFileRoundTripsThroughABank) {
  // 16000 on the 16-bit scale becomes 1000 in the codec's 12 bits.
  const double amplitude = 16000;
  const fs::path wavPath = TempPath("sine.wav");
  // 22050 frames at 44100 Hz is half a second.
  ASSERT_TRUE(WriteWholeFile(wavPath, StereoSineWav(1000, 44100, amplitude, 22050)).ok);
  std::vector<uint8_t> wavBytes;
  ASSERT_TRUE(ReadWholeFile(wavPath, wavBytes).ok);
  fs::remove(wavPath);
  const WavReadResult wav = ReadWav16(wavBytes.data(), wavBytes.size());
  ASSERT_EQ(wav.status, WavStatus::kOk);

  // Rate index 4 is 15625 Hz.
  const PdxWriteResult bankFile = WritePdxBank({EncodePdxSample(wav.audio.mono, wav.audio.rateHz, 4)});
  ASSERT_EQ(bankFile.status, PdxWriteStatus::kOk);
  const PdxBank bank = OpenPdxBank(bankFile.bytes.data(), bankFile.bytes.size());
  const std::vector<int16_t> decoded = DecodeSample(LookupSample(bank, 0, 0));
  ASSERT_GE(decoded.size(), 7812u);  // half a second at 15625 Hz
  double signal = 0, noise = 0;
  // The first 200 values and the last ones are left out, where the kernel is cut at the edges.
  for (size_t i = 200; i < 7600; ++i) {
    // The reference is the input sine divided by 16 for the 12-bit scale, sampled at 15625 Hz; its
    // phase lines up because input and output start on the same instant.
    const double ideal = amplitude / 16 * std::sin(2 * kPi * 1000 * i / 15625.0);
    signal += ideal * ideal;
    noise += (decoded[i] - ideal) * (decoded[i] - ideal);
  }
  // The ratio of signal power to error power, in decibels.
  const double snr = 10 * std::log10(signal / noise);
  std::printf("WAV 44.1 kHz -> bank at 15625 Hz -> decoded: %.1f dB SNR\n", snr);
  EXPECT_GE(snr, 20.0);
}

TEST(PdxBuild, LowerRatesGiveProportionallyShorterSamples) {
  // One second of silence at 44100 Hz.
  const std::vector<int16_t> second(44100, 0);
  for (int index = 0; index < kPcmRateCount; ++index) {
    const size_t bytes = EncodePdxSample(second, 44100, index).size();
    // Two values per byte, so index 4 gives about 15625 / 2 = 7812.5 bytes.
    EXPECT_NEAR(double(bytes), kPcmRateHz[index] / 2, 1.0) << "rate " << index;
  }
}

// ---- The drum kit -------------------------------------------------------------------

TEST(DrumKit, CommittedBankIsWhatTheSynthesisGives) {
  std::vector<uint8_t> committed;
  // The path comes from a macro defined by the build.
  ASSERT_TRUE(ReadWholeFile(QUELLON_DRUMS_PDX, committed).ok) << QUELLON_DRUMS_PDX;
  const std::vector<uint8_t> regenerated = BuildDrumBank(kPcmDefaultRateIndex);
  // Sizes are compared first so that a mismatch reports briefly instead of dumping both banks.
  ASSERT_EQ(regenerated.size(), committed.size());
  EXPECT_TRUE(regenerated == committed) << "demo/drums.pdx differs from a fresh synthesis";
}

TEST(DrumKit, FiveAudibleDrumsInEntryOrder) {
  const std::vector<uint8_t> file = BuildDrumBank(kPcmDefaultRateIndex);
  const PdxBank bank = OpenPdxBank(file.data(), file.size());
  // The table has 96 entries although the kit fills only the first kDrumCount.
  EXPECT_EQ(bank.entryCount, 96u);
  for (int note = 0; note < kPdxNotesPerBank; ++note) {
    const PdxSample sample = LookupSample(bank, 0, note);
    // Notes past the kit must be empty.
    if (note >= kDrumCount) {
      EXPECT_EQ(sample.size, 0u) << note;
      continue;
    }
    const std::vector<int16_t> decoded = DecodeSample(sample);
    int peak = 0;
    for (int16_t v : decoded) peak = std::max(peak, std::abs(int(v)));
    std::printf("entry %d %-10s %5zu values, peak %d\n", note, DrumName(kDrumBankOrder[note]), decoded.size(), peak);
    // Loud, but not driven into the 12-bit ceiling.
    EXPECT_GT(peak, 900) << DrumName(kDrumBankOrder[note]);
    EXPECT_LT(peak, 2000) << DrumName(kDrumBankOrder[note]);
    // A large final value would mean the fade at the end of the synthesis did not reach the
    // encoded sample.
    EXPECT_LT(std::abs(decoded.back()), 200) << DrumName(kDrumBankOrder[note]) << " ends with a click";
  }
}

// ---- The program ----------------------------------------------------------------------

int RunPdxbuild(const std::string& arguments) {
  // Runs the built program in the system temp folder and returns only its exit code.
  return RunTool(std::string(QUELLON_PDXBUILD_EXE) + " " + arguments, fs::temp_directory_path()).exitCode;
}

TEST(PdxBuildProgram, SynthDrumsWritesTheCommittedBank) {
  const fs::path out = TempPath("drums.pdx");
  ASSERT_EQ(RunPdxbuild("--synth-drums " + out.string()), 0);
  std::vector<uint8_t> written, committed;
  ASSERT_TRUE(ReadWholeFile(out, written).ok);
  ASSERT_TRUE(ReadWholeFile(QUELLON_DRUMS_PDX, committed).ok);
  fs::remove(out);
  EXPECT_TRUE(written == committed);
}

TEST(PdxBuildProgram, BuildsABankFromWavFilesAtTheChosenRate) {
  const fs::path a = TempPath("a.wav"), b = TempPath("b.wav"), out = TempPath("ab.pdx");
  ASSERT_TRUE(WriteWholeFile(a, StereoSineWav(440, 22050, 8000, 22050)).ok);
  ASSERT_TRUE(WriteWholeFile(b, StereoSineWav(880, 48000, 8000, 4800)).ok);
  // Rate 2 is 7812.5 Hz. Input a lasts one second at 22050 Hz; b lasts a tenth of a second at
  // 48000 Hz.
  ASSERT_EQ(RunPdxbuild("--rate 2 " + out.string() + " " + a.string() + " " + b.string()), 0);
  std::vector<uint8_t> file;
  ASSERT_TRUE(ReadWholeFile(out, file).ok);
  const PdxBank bank = OpenPdxBank(file.data(), file.size());
  // One second and a tenth of a second at 7812.5 Hz, two values per byte.
  EXPECT_NEAR(double(LookupSample(bank, 0, 0).size), 7812.5 / 2, 1.0);
  EXPECT_NEAR(double(LookupSample(bank, 0, 1).size), 781.25 / 2, 1.0);
  // Only two inputs were given, so entry 2 stays empty.
  EXPECT_EQ(LookupSample(bank, 0, 2).size, 0u);
  fs::remove(a), fs::remove(b), fs::remove(out);
}

TEST(PdxBuildProgram, RejectsBadArgumentsAndInputs) {
  const fs::path out = TempPath("bad.pdx"), text = TempPath("text.wav"), empty = TempPath("empty.wav"),
                 sound = TempPath("sound.wav");
  // Text that is not a WAV file reaches ReadWav16 and fails there.
  ASSERT_TRUE(WriteWholeFile(text, {'n', 'o', 't', ' ', 'a', ' ', 'w', 'a', 'v', 'e', '!', '!'}).ok);
  ASSERT_TRUE(WriteWholeFile(empty, StereoSineWav(440, 22050, 8000, 0)).ok);
  ASSERT_TRUE(WriteWholeFile(sound, StereoSineWav(440, 22050, 8000, 100)).ok);
  // Usage errors exit with 2; a failed read, decode or write exits with 1.
  EXPECT_EQ(RunPdxbuild(""), 2);
  EXPECT_EQ(RunPdxbuild(out.string()), 2);  // no input
  // An out-of-range rate is refused during argument parsing, before any file is opened.
  EXPECT_EQ(RunPdxbuild("--rate 5 " + out.string() + " " + text.string()), 2);
  // --rate takes the output path as its value, which fails to parse.
  EXPECT_EQ(RunPdxbuild("--rate " + out.string()), 2);
  EXPECT_EQ(RunPdxbuild("--bogus " + out.string() + " " + text.string()), 2);
  // --synth-drums needs exactly one output path.
  EXPECT_EQ(RunPdxbuild("--synth-drums"), 2);
  // A missing input fails at the read.
  EXPECT_EQ(RunPdxbuild(out.string() + " " + TempPath("missing.wav").string()), 1);
  EXPECT_EQ(RunPdxbuild(out.string() + " " + text.string()), 1);
  // A WAV file without a frame would make a silent entry, wherever it stands.
  EXPECT_EQ(RunPdxbuild(out.string() + " " + empty.string()), 1);
  EXPECT_EQ(RunPdxbuild(out.string() + " " + sound.string() + " " + empty.string()), 1);
  EXPECT_FALSE(fs::exists(out));  // nothing written on failure
  // The synthesis succeeds, but the write fails because the folder does not exist.
  EXPECT_EQ(RunPdxbuild("--synth-drums /nonexistent/dir/d.pdx"), 1);
  fs::remove(text), fs::remove(empty), fs::remove(sound);
}

}  // namespace
