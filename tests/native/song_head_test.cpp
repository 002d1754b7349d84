// The playlist's reading of a song's head, natively.
#include <gtest/gtest.h>

#include <string>

#include "song/song_head.h"

namespace {

// pdxName is the expected name as a slice of the input, compared with the bytes at the offset and
// length the parser reports.
struct Case {
  const char* name;
  std::string bytes;
  std::string title;
  std::string pdxName;
};

class SongHeadTest : public ::testing::TestWithParam<Case> {};

TEST_P(SongHeadTest, TitleAndPdxName) {
  const Case& c = GetParam();
  // High bytes such as 0xE9 must pass into the name unchanged, as the high_bytes case checks.
  const SongHead head = ParseSongHead(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size());
  // The title must be NUL-terminated and agree with titleLength.
  EXPECT_EQ(std::string(head.title), c.title);
  EXPECT_EQ(head.titleLength, c.title.size());
  // pdxNameOffset counts from the first input byte: in normal the 0x1A is byte 7, so the name
  // starts at 8 with length 4.
  EXPECT_EQ(c.bytes.substr(head.pdxNameOffset, head.pdxNameLength), c.pdxName);
}

// A lone LF stays in the title, a NUL cuts it short, titles stop at 255 bytes, and a name with no
// closing NUL still runs to the end of the input.
INSTANTIATE_TEST_SUITE_P(
    Heads, SongHeadTest,
    ::testing::Values(Case{"normal",
                           std::string("Title\r\n\x1A"
                                       "bank\0body",
                                       16),
                           "Title", "bank"},
                      Case{"lf_inside_title",
                           std::string("abc\ndef\r\n\x1A"
                                       "bank\0",
                                       15),
                           "abc\ndef", "bank"},
                      Case{"no_title",
                           std::string("\r\n\x1A"
                                       "bank\0",
                                       8),
                           "", "bank"},
                      Case{"empty", "", "", ""}, Case{"no_eof", std::string("Title\r\nbank\0", 12), "Title", ""},
                      Case{"nul_in_title",
                           std::string("Ti\0tle\r\n\x1A"
                                       "b\0",
                                       11),
                           "Ti", ""},
                      Case{"name_to_the_end",
                           "T\r\n\x1A"
                           "bank",
                           "T", "bank"},
                      Case{"long_title",
                           std::string(300, 'x') + "\r\n\x1A"
                                                   "bank",
                           std::string(255, 'x'), "bank"},
                      Case{"high_bytes", std::string("T\r\n\x1A\xE9\xFF\x80\0", 8), "T", "\xE9\xFF\x80"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SongHead, SearchForEofStartsWhereTheCutTitleStops) {
  // 300 bytes of title without CR: byte 255 on is line end; a 0x1A at 280 starts the name.
  std::string bytes(300, 't');
  bytes[280] = 0x1A;
  bytes += std::string("\0", 1);
  const SongHead head = ParseSongHead(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  EXPECT_EQ(head.titleLength, 255u);
  EXPECT_EQ(head.pdxNameOffset, 281u);
  // The name runs from 281 up to the appended NUL at 300, so it is 19 bytes long.
  EXPECT_EQ(head.pdxNameLength, 19u);
}

}  // namespace
