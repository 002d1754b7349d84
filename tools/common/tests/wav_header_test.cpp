// The plain WAV layout: the standard 44 bytes with format tag 1 up to what an
// unsigned 32-bit RIFF size holds, and the RF64 header the writer takes past it.
#include "wav_header.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

template <size_t kBytes>
uint64_t Le(const std::array<uint8_t, kBytes>& bytes, size_t at, int size) {
  uint64_t value = 0;
  for (int i = size - 1; i >= 0; --i) value = value << 8 | bytes[at + i];
  return value;
}

template <size_t kBytes>
std::string Tag(const std::array<uint8_t, kBytes>& bytes, size_t at) {
  return std::string(bytes.begin() + at, bytes.begin() + at + 4);
}

TEST(PlainWavHeader, StandardFieldsAtTheirOffsets) {
  const uint64_t largest = 0xFFFFFFFFull - 36;
  const struct {
    WavFormat format;
    uint64_t dataBytes;
  } cases[] = {{{44100, 2, 16}, 0}, {{22050, 2, 16}, 4}, {{96000, 1, 16}, 0x7FFFFFFF}, {{8000, 2, 16}, largest}};
  for (const auto& c : cases) {
    ASSERT_TRUE(WavFitsPlainHeader(c.dataBytes)) << c.dataBytes;
    const auto h = ComposePlainWavHeader(c.format, c.dataBytes);
    const uint32_t frameBytes = c.format.channels * 2u;
    EXPECT_EQ(Tag(h, 0), "RIFF");
    EXPECT_EQ(Le(h, 4, 4), 36 + c.dataBytes);
    EXPECT_EQ(Tag(h, 8), "WAVE");
    EXPECT_EQ(Tag(h, 12), "fmt ");
    EXPECT_EQ(Le(h, 16, 4), 16u);
    EXPECT_EQ(Le(h, 20, 2), kWavFormatPcm);
    EXPECT_EQ(Le(h, 22, 2), c.format.channels);
    EXPECT_EQ(Le(h, 24, 4), c.format.sampleRate);
    EXPECT_EQ(Le(h, 28, 4), c.format.sampleRate * frameBytes);
    EXPECT_EQ(Le(h, 32, 2), frameBytes);
    EXPECT_EQ(Le(h, 34, 2), 16u);
    EXPECT_EQ(Tag(h, 36), "data");
    EXPECT_EQ(Le(h, 40, 4), c.dataBytes);
  }
  EXPECT_EQ(kWavFormatPcm, 1);
}

TEST(PlainWavHeader, Rf64OnlyPastFourGiB) {
  const uint64_t largest = 0xFFFFFFFFull - 36;
  EXPECT_TRUE(WavFitsPlainHeader(largest));
  EXPECT_FALSE(WavFitsPlainHeader(largest + 1));
  EXPECT_FALSE(WavFitsPlainHeader(uint64_t{6} << 30));
  // Past it, the RF64 header: its ds64 chunk carries the 64-bit sizes.
  const uint64_t dataBytes = (uint64_t{5} << 30) + 8;
  const auto h = ComposeWavHeader({44100, 2, 16}, dataBytes);
  EXPECT_EQ(Tag(h, 0), "RF64");
  EXPECT_EQ(Le(h, 4, 4), 0xFFFFFFFFu);
  EXPECT_EQ(Tag(h, 12), "ds64");
  EXPECT_EQ(Le(h, 20, 8), kWavHeaderBytes - 8 + dataBytes);
  EXPECT_EQ(Le(h, 28, 8), dataBytes);
  EXPECT_EQ(Le(h, 36, 8), dataBytes / 4);
  EXPECT_EQ(Le(h, 56, 2), kWavFormatPcm);
  EXPECT_EQ(Tag(h, 72), "data");
}

// The tags after the audio: a LIST/INFO chunk of the texts given, each with its
// NUL and padded to an even size, counted in the RIFF size of either header.
TEST(WavTags, InfoListAfterTheAudio) {
  const std::string title = "\xEF\xBC\xA6\xEF\xBC\xAD";  // "ＦＭ" in UTF-8: 6 bytes, 7 with the NUL
  const std::vector<uint8_t> list = ComposeWavInfoList({{"INAM", title}, {"ICMT", ""}, {"ISFT", "q 1"}});
  const std::vector<uint8_t> expected = {'L', 'I', 'S', 'T', 32, 0, 0, 0, 'I',  'N',  'F',  'O',                     //
                                         'I', 'N', 'A', 'M', 7,  0, 0, 0, 0xEF, 0xBC, 0xA6, 0xEF, 0xBC, 0xAD, 0, 0,  //
                                         'I', 'S', 'F', 'T', 4,  0, 0, 0, 'q',  ' ',  '1',  0};
  EXPECT_EQ(list, expected);
  EXPECT_TRUE(ComposeWavInfoList({{"INAM", ""}}).empty());

  const auto plain = ComposePlainWavHeader({44100, 2, 16}, 400, list.size());
  EXPECT_EQ(Le(plain, 4, 4), 36u + 400 + list.size());
  EXPECT_EQ(Le(plain, 40, 4), 400u);
  const uint64_t largest = 0xFFFFFFFFull - 36;
  EXPECT_FALSE(WavFitsPlainHeader(largest, list.size()));
  const auto reserved = ComposeWavHeader({44100, 2, 16}, 400, list.size());
  EXPECT_EQ(Le(reserved, 4, 4), kWavHeaderBytes - 8 + 400 + list.size());
}

}  // namespace
