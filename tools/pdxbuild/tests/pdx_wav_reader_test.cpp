// The bank builder's WAV reader, on real files written to disk.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "file_io.h"
#include "wav_reader.h"

namespace {

// Fields of a generated file's format chunk, defaulting to a valid 16-bit mono PCM header at 22050
// Hz. Each error case changes one or two of them. The samples are written as they stand, so stereo
// data must already be interleaved.
struct WavFields {
  uint16_t format = 1;
  uint16_t channels = 1;
  uint32_t rate = 22050;
  uint16_t blockAlign = 2;
  uint16_t bits = 16;
  std::vector<int16_t> samples;  // interleaved
};

// Writes the low 16 bits little-endian and drops the rest, e.g. 0x1234 gives the bytes 0x34, 0x12.
void Put16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
// Low half first, so the whole 32-bit value comes out little-endian.
void Put32(std::vector<uint8_t>& out, uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}
// The size field counts the body only, not the pad. An odd body gets a zero byte after it so the
// next chunk starts at an even offset, which the reader skips over.
void PutChunk(std::vector<uint8_t>& out, const char* id, const std::vector<uint8_t>& body) {
  out.insert(out.end(), id, id + 4);
  Put32(out, static_cast<uint32_t>(body.size()));
  out.insert(out.end(), body.begin(), body.end());
  if (body.size() % 2) out.push_back(0);
}

// Builds the 16-byte basic format body. The byte rate is derived as rate times block alignment,
// e.g. 22050 * 2 = 44100. Tests append the extensible fields to this body.
std::vector<uint8_t> FormatBody(const WavFields& f) {
  std::vector<uint8_t> body;
  Put16(body, f.format);
  Put16(body, f.channels);
  Put32(body, f.rate);
  Put32(body, f.rate * f.blockAlign);
  Put16(body, f.blockAlign);
  Put16(body, f.bits);
  return body;
}

std::vector<uint8_t> DataBody(const WavFields& f) {
  std::vector<uint8_t> body;
  for (int16_t s : f.samples) Put16(body, static_cast<uint16_t>(s));
  return body;
}

// The RIFF size counts the 4-byte "WAVE" form id plus the chunks, hence the + 4.
std::vector<uint8_t> Riff(const std::vector<uint8_t>& chunks) {
  std::vector<uint8_t> out = {'R', 'I', 'F', 'F'};
  Put32(out, static_cast<uint32_t>(chunks.size() + 4));
  out.insert(out.end(), {'W', 'A', 'V', 'E'});
  out.insert(out.end(), chunks.begin(), chunks.end());
  return out;
}

std::vector<uint8_t> Wav(const WavFields& f) {
  std::vector<uint8_t> chunks;
  PutChunk(chunks, "fmt ", FormatBody(f));
  PutChunk(chunks, "data", DataBody(f));
  return Riff(chunks);
}

// Writes the bytes to a file and reads them back the way the tool does.
WavReadResult ThroughFile(const std::vector<uint8_t>& bytes) {
  // The process id in the name keeps two test processes running at once from writing the same
  // file.
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("pdx_wav_reader_test_" + std::to_string(getpid()) + ".wav");
  EXPECT_TRUE(WriteWholeFile(path, bytes).ok);
  std::vector<uint8_t> read;
  EXPECT_TRUE(ReadWholeFile(path, read).ok);
  std::filesystem::remove(path);
  // A byte-exact round trip means any failure that follows comes from ReadWav16, not from the file
  // functions.
  EXPECT_EQ(read, bytes);
  return ReadWav16(read.data(), read.size());
}

TEST(WavReader, ReadsMonoAsIs) {
  WavFields f;
  // Both ends of the 16-bit range check that sign and byte order survive.
  f.samples = {0, 1, -1, 32767, -32768, 1234};
  const WavReadResult result = ThroughFile(Wav(f));
  ASSERT_EQ(result.status, WavStatus::kOk);
  EXPECT_EQ(result.audio.rateHz, 22050.0);
  EXPECT_EQ(result.audio.mono, f.samples);
}

TEST(WavReader, AveragesStereoToMono) {
  WavFields f;
  f.channels = 2;
  f.blockAlign = 4;
  f.rate = 44100;
  // Traced through the averaging: 1 + 2 = 3 gives (3 + 1) / 2 = 2; -1 - 2 = -3 gives (-3 - 1) / 2
  // = -2; 32767 + 32767 = 65534 gives 32767; 1000 - 1000 = 0 gives 0.
  f.samples = {100, 100, 1, 2, -1, -2, 32767, 32767, -32768, -32768, 1000, -1000};
  const WavReadResult result = ThroughFile(Wav(f));
  ASSERT_EQ(result.status, WavStatus::kOk);
  EXPECT_EQ(result.audio.mono, (std::vector<int16_t>{100, 2, -2, 32767, -32768, 0}));
}

// Chunks in another order, an odd-sized chunk with its pad byte before the data, the
// extensible format header, and a trailing half frame.
TEST(WavReader, ToleratesTheUsualVariations) {
  WavFields f;
  f.samples = {5, 6, 7};
  std::vector<uint8_t> data = DataBody(f);
  // The data body becomes 7 bytes, three whole frames and a dropped half. Its odd size also makes
  // PutChunk add a pad byte.
  data.push_back(0x99);  // half a frame
  std::vector<uint8_t> format = FormatBody(f);
  format[0] = 0xFE, format[1] = 0xFF;  // extensible
  // 16 basic bytes, plus this 2-byte field, plus 22 extension bytes make the 40 bytes the reader
  // needs for the extensible form.
  Put16(format, 22);                   // extension size
  Put16(format, 16);                   // valid bits
  Put32(format, 0);                    // channel mask
  Put16(format, 1);                    // sub-format: PCM, then the rest of the GUID
  format.insert(format.end(), 14, 0);
  std::vector<uint8_t> chunks;
  // A 3-byte chunk comes first, so a pad byte precedes "fmt ", and the format is not the first
  // chunk.
  PutChunk(chunks, "LIST", {'a', 'b', 'c'});
  PutChunk(chunks, "fmt ", format);
  PutChunk(chunks, "data", data);
  const WavReadResult result = ThroughFile(Riff(chunks));
  ASSERT_EQ(result.status, WavStatus::kOk) << WavStatusText(result.status);
  EXPECT_EQ(result.audio.mono, f.samples);
}

TEST(WavReader, ReportsEachKindOfUnusableFile) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    WavStatus expected;
  };
  // Builds a complete, valid four-sample file after letting `change` alter its fields.
  auto with = [](auto change) {
    WavFields f;
    f.samples = {1, 2, 3, 4};
    change(f);
    return Wav(f);
  };
  std::vector<uint8_t> truncated = with([](WavFields&) {});
  // With one byte gone, the data chunk claims one byte more than the file still holds.
  truncated.resize(truncated.size() - 1);
  std::vector<uint8_t> notWave = with([](WavFields&) {});
  // Offset 8 is the form id after "RIFF" and the size field.
  std::memcpy(&notWave[8], "AVI ", 4);
  std::vector<uint8_t> onlyData, onlyFormat, shortFormat, floatExtensible;
  {
    WavFields f;
    f.samples = {1};
    PutChunk(onlyData, "data", DataBody(f));
    PutChunk(onlyFormat, "fmt ", FormatBody(f));
    std::vector<uint8_t> body = FormatBody(f);
    // 14 bytes is below the 16-byte minimum. A data chunk is still added, so the short format is
    // the only fault.
    body.resize(14);
    PutChunk(shortFormat, "fmt ", body);
    PutChunk(shortFormat, "data", DataBody(f));
    body = FormatBody(f);
    body[0] = 0xFE, body[1] = 0xFF;
    Put16(body, 22);
    Put16(body, 16);
    Put32(body, 0);
    Put16(body, 3);  // sub-format: IEEE float
    body.insert(body.end(), 14, 0);
    PutChunk(floatExtensible, "fmt ", body);
    PutChunk(floatExtensible, "data", DataBody(f));
  }
  const Case cases[] = {
      {"empty", {}, WavStatus::kNotRiff},
      {"text", {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '!', '!'}, WavStatus::kNotRiff},
      {"not wave", notWave, WavStatus::kNotWave},
      {"truncated data", truncated, WavStatus::kChunkTruncated},
      {"no format", Riff(onlyData), WavStatus::kNoFormat},
      {"no data", Riff(onlyFormat), WavStatus::kNoData},
      {"short format", Riff(shortFormat), WavStatus::kFormatTooShort},
      {"float", with([](WavFields& f) { f.format = 3; }), WavStatus::kNotPcm},
      {"float extensible", Riff(floatExtensible), WavStatus::kNotPcm},
      {"8 bits", with([](WavFields& f) { f.bits = 8, f.blockAlign = 1; }), WavStatus::kUnsupportedBits},
      {"24 bits", with([](WavFields& f) { f.bits = 24, f.blockAlign = 3; }), WavStatus::kUnsupportedBits},
      {"3 channels", with([](WavFields& f) { f.channels = 3, f.blockAlign = 6; }), WavStatus::kUnsupportedChannels},
      {"0 channels", with([](WavFields& f) { f.channels = 0; }), WavStatus::kUnsupportedChannels},
      {"rate 0", with([](WavFields& f) { f.rate = 0; }), WavStatus::kBadRate},
      {"block align", with([](WavFields& f) { f.blockAlign = 4; }), WavStatus::kBadBlockAlign},
  };
  // Each case also checks that a failure leaves no audio and that every status has its own text.
  // For "empty", data() may be null, which ReadWav16 reports as kNotRiff.
  for (const Case& c : cases) {
    const WavReadResult result = ThroughFile(c.bytes);
    EXPECT_EQ(result.status, c.expected) << c.name << ": " << WavStatusText(result.status);
    EXPECT_TRUE(result.audio.mono.empty()) << c.name;
    EXPECT_STRNE(WavStatusText(result.status), "unknown error");
  }
}

}  // namespace
