// ReadSong builds the driver's buffers by the plug-in loader's rules, from files
// on disk: the header scan's refusals, the buffer layout, the bank search order
// (and case on Linux), LZX-packed songs and banks, and the title in UTF-8.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "packed_layout.h"
#include "song/song_buffer.h"
#include "song/title_bytes.h"
#include "song_reader.h"
#include "title_utf8.h"
#include "file_io.h"
#include "tool_run.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// Each char becomes one byte, so strings built with an explicit length keep their embedded NUL and
// 0x1A bytes.
Bytes FromText(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Each test gets its own scratch folder with an empty banks subfolder, and the whole folder is
// deleted afterwards, so files never carry over between tests.
class SongReader : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = ScratchFolder("song_reader_test");
    fs::create_directories(dir_ / "banks");
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

struct RefusedCase {
  const char* what;
  std::string bytes;
  ePlay_err error;
};

// Each case overwrites the same song.mdx. The test checks both the error code and that failedFile
// names the song that was refused.
TEST_F(SongReader, RefusesWhatTheLoaderRefuses) {
  // The explicit lengths keep the NULs. The literals are split after \x1a because a following 'b'
  // or 'a' would otherwise be read as more hex digits. Length 9 cuts "bank" to "ban", so that name
  // has no terminating NUL.
  const RefusedCase cases[] = {
      {"empty file", "", ERR_NOT_MDX},
      {"no line end", "title only", ERR_NOT_MDX},
      {"CR as the last byte", "title\r", ERR_NOT_MDX},
      {"LF without CR after it", std::string("AB\n\x1a", 4), ERR_NOT_MDX},
      {"no 0x1A", "ABC\r\nname", ERR_NOT_MDX},
      {"name runs to the end",
       std::string("ABC\r\n\x1a"
                   "bank",
                   9),
       ERR_NOT_MDX},
  };
  for (const RefusedCase& c : cases) {
    WriteBytes(dir_ / "song.mdx", FromText(c.bytes));
    const SongRead song = ReadSong(dir_ / "song.mdx", {});
    EXPECT_EQ(song.error, c.error) << c.what;
    EXPECT_EQ(song.failedFile, dir_ / "song.mdx") << c.what;
  }
  // A missing file and a path that is a folder both fail as read errors, not as format errors.
  EXPECT_EQ(ReadSong(dir_ / "missing.mdx", {}).error, ERR_READ_MDX);
  EXPECT_EQ(ReadSong(dir_, {}).error, ERR_READ_MDX);
}

TEST_F(SongReader, BuildsTheLoadersBuffers) {
  // Title AB: the LF at buffer offset 11 becomes the pad byte; body at 18.
  WriteBytes(dir_ / "even.mdx", FromText(std::string("AB\r\n\x1a"
                                                     "bank\0BODY",
                                                     14)));
  const SongRead even = ReadSong(dir_ / "even.mdx", {});
  ASSERT_EQ(even.error, ERR_NONE);
  EXPECT_EQ(even.mdx.size(), kMdxMinimumBuffer);
  EXPECT_EQ(even.mdxDataLength, 14u);
  EXPECT_EQ(even.pdxName, "bank");
  EXPECT_TRUE(even.pdxPath.empty());
  // The header is made of big-endian words. Bytes 2-3 are 0xFFFF because no bank was found. Bytes
  // 4-5 hold 0x12 = 18, which is the 8 header bytes plus the 10 file bytes before BODY. Bytes 6-7
  // hold 8, where the file's own bytes begin.
  const Bytes header(even.mdx.begin(), even.mdx.begin() + 8);
  EXPECT_EQ(header, (Bytes{0, 0, 0xFF, 0xFF, 0x00, 0x12, 0x00, 0x08}));
  // The LF is at file offset 3, so it lands at 8 + 3 = 11.
  EXPECT_EQ(even.mdx[11], 0);
  // The title stops before the CR.
  EXPECT_STREQ(even.title, "AB");

  // Title ABC: the LF stays, empty name, body at 15.
  WriteBytes(dir_ / "odd.mdx", FromText(std::string("ABC\r\n\x1a\0BODY", 11)));
  const SongRead odd = ReadSong(dir_ / "odd.mdx", {});
  ASSERT_EQ(odd.error, ERR_NONE);
  // The body offset is 8 header bytes plus the 7 bytes ABC CR LF 0x1A NUL.
  EXPECT_EQ(odd.mdx[5], 15);
  // The LF is at file offset 4 and lands at 12.
  EXPECT_EQ(odd.mdx[12], '\n');
  EXPECT_TRUE(odd.pdxName.empty());

  // A file beyond the minimum gets its size plus 8192.
  Bytes large = FromText(std::string("AB\r\n\x1a\0", 6));
  large.resize(57345, 0x55);
  WriteBytes(dir_ / "large.mdx", large);
  // 57345 + 8192 = 65537.
  EXPECT_EQ(ReadSong(dir_ / "large.mdx", {}).mdx.size(), 65537u);
}

// found names the expected bank path. besideSongFound is the expected pdxBesideSong.
struct SearchCase {
  const char* what;
  std::vector<std::string> besideSong;
  std::vector<std::string> inBanks;
  std::string found;  // relative to the test folder; empty: none
  bool besideSongFound;
};

TEST_F(SongReader, SearchesBanksInTheLoadersOrderIgnoringCase) {
  const SearchCase cases[] = {
      {"name before name.pdx", {"bank", "bank.pdx"}, {"bank"}, "bank", true},
      {"beside the song before the folder", {"bank.pdx"}, {"bank"}, "bank.pdx", true},
      {"the folder, with .pdx", {}, {"bank.pdx"}, "banks/bank.pdx", false},
      {"upper case on disk", {"BANK.PDX"}, {}, "BANK.PDX", true},
      {"mixed case in the folder", {}, {"Bank"}, "banks/Bank", false},
      {"nowhere", {"other.pdx"}, {"bank.pdx.old"}, "", false},
  };
  const Bytes bank(64, 0x11);
  for (const SearchCase& c : cases) {
    // The folder is emptied and banks is recreated, so a bank written for an earlier case cannot
    // satisfy a later one.
    for (const fs::directory_entry& entry : fs::directory_iterator(dir_)) fs::remove_all(entry.path());
    fs::create_directories(dir_ / "banks");
    WriteBytes(dir_ / "song.mdx", FromText(std::string("AB\r\n\x1a"
                                                       "bank\0BODY",
                                                       14)));
    for (const std::string& name : c.besideSong) WriteBytes(dir_ / name, bank);
    for (const std::string& name : c.inBanks) WriteBytes(dir_ / "banks" / name, bank);
    // The banks folder is the second place searched, after the song's own folder.
    const SongRead song = ReadSong(dir_ / "song.mdx", dir_ / "banks");
    ASSERT_EQ(song.error, ERR_NONE) << c.what;
    // A missing bank is not an error. The song loads with no bank, and byte 2 of the header keeps
    // its 0xFF.
    if (c.found.empty()) {
      EXPECT_TRUE(song.pdxPath.empty()) << c.what;
      EXPECT_TRUE(song.pdx.empty()) << c.what;
      EXPECT_EQ(song.mdx[2], 0xFF) << c.what;
      continue;
    }
    EXPECT_EQ(song.pdxPath, dir_ / c.found) << c.what;
    EXPECT_EQ(song.pdxBesideSong, c.besideSongFound) << c.what;
    // The bank sits after kPdxHeaderBytes of header. Byte 5 records that size, and the data length
    // counts the header plus the 64 file bytes.
    EXPECT_EQ(song.pdx.size(), kPdxMinimumBuffer) << c.what;
    EXPECT_EQ(song.pdxDataLength, 64u + kPdxHeaderBytes) << c.what;
    EXPECT_EQ(song.pdx[5], kPdxHeaderBytes) << c.what;
    EXPECT_EQ(song.pdx[kPdxHeaderBytes], 0x11) << c.what;
    // Finding a bank clears byte 2 of the song header from 0xFF to 0.
    EXPECT_EQ(song.mdx[2], 0x00) << c.what;
  }
}

TEST_F(SongReader, PackedSongAndBankGiveTheSameData) {
  const fs::path demo = QUELLON_DEMO_DIR;
  const Bytes mdxFile = ReadWholeFileOrEmpty(demo / "demo.mdx");
  const Bytes pdxFile = ReadWholeFileOrEmpty(demo / "drums.pdx");
  fs::create_directories(dir_ / "plain");
  fs::create_directories(dir_ / "packed");
  WriteBytes(dir_ / "plain/demo.mdx", mdxFile);
  WriteBytes(dir_ / "plain/drums.pdx", pdxFile);
  // The song is packed in the song layout and the bank as a whole file. Both must read back as the
  // same buffers as the plain copies.
  const PackResult packedSong = PackFile(PackedLayout::kSong, mdxFile);
  const PackResult packedBank = PackFile(PackedLayout::kWhole, pdxFile);
  ASSERT_EQ(packedSong.status, PackStatus::kOk);
  ASSERT_EQ(packedBank.status, PackStatus::kOk);
  WriteBytes(dir_ / "packed/demo.mdx", packedSong.bytes);
  WriteBytes(dir_ / "packed/drums.pdx", packedBank.bytes);

  const SongRead plain = ReadSong(dir_ / "plain/demo.mdx", {});
  const SongRead packed = ReadSong(dir_ / "packed/demo.mdx", {});
  ASSERT_EQ(plain.error, ERR_NONE);
  ASSERT_EQ(packed.error, ERR_NONE);
  // The body offset is read from header bytes 4-5, high byte first.
  const size_t bodyOffset = (size_t{plain.mdx[4]} << 8) | plain.mdx[5];
  // bodyOffset minus kMdxDataOffset is the file's bytes before the body. In the 14-byte song
  // above, that is 18 - 8 = 10, leaving 4 body bytes.
  const size_t bodyBytes = mdxFile.size() - (bodyOffset - kMdxDataOffset);
  // The unpacked size and the driver's slack: the data the driver gets.
  EXPECT_EQ(packed.mdxDataLength, bodyBytes + kLzxSlack);
  // Everything from the header through the body's end must match.
  EXPECT_TRUE(std::equal(plain.mdx.begin(), plain.mdx.begin() + static_cast<ptrdiff_t>(bodyOffset + bodyBytes),
                         packed.mdx.begin()));
  EXPECT_EQ(packed.pdxDataLength, pdxFile.size() + kLzxSlack + kPdxHeaderBytes);
  EXPECT_TRUE(std::equal(plain.pdx.begin(), plain.pdx.begin() + static_cast<ptrdiff_t>(plain.pdxDataLength),
                         packed.pdx.begin()));
  EXPECT_EQ(TitleToUtf8(plain.title), "Quellon demo - First Light");
}

// A packed block with bytes after its end token, which the decoder never reads:
// once unpacked in place, nothing of the packed file may remain behind the data
// (the driver takes the slack as data, the scans read the fill).
TEST_F(SongReader, UnpackingLeavesOnlyZeroFillBehindTheData) {
  Bytes data;
  // Repeating "MDX!" 2000 times packs small, which the size check below relies on.
  for (int i = 0; i < 2000; ++i) data.push_back(static_cast<uint8_t>("MDX!"[i % 4]));
  // A 10-byte header names the bank "bank", which is then written beside the song without .pdx so
  // the search finds it.
  Bytes song =
      FromText(std::string("AB\r\n\x1a"
                           "bank\0",
                           10));
  song.insert(song.end(), data.begin(), data.end());
  PackResult packedSong = PackFile(PackedLayout::kSong, song);
  PackResult packedBank = PackFile(PackedLayout::kWhole, data);
  ASSERT_EQ(packedSong.status, PackStatus::kOk);
  ASSERT_EQ(packedBank.status, PackStatus::kOk);
  ASSERT_LT(packedBank.bytes.size(), 500u);  // so the bytes after the block reach past the data and its slack
  // 5000 bytes of 0x55 after each packed block. Any of them left in the buffer would break the
  // zero check below.
  packedSong.bytes.resize(packedSong.bytes.size() + 5000, 0x55);
  packedBank.bytes.resize(packedBank.bytes.size() + 5000, 0x55);
  WriteBytes(dir_ / "song.mdx", packedSong.bytes);
  WriteBytes(dir_ / "bank", packedBank.bytes);

  const SongRead read = ReadSong(dir_ / "song.mdx", {});
  ASSERT_EQ(read.error, ERR_NONE);
  // With this header that is 8 + 10 = 18.
  const size_t bodyOffset = (size_t{read.mdx[4]} << 8) | read.mdx[5];
  EXPECT_EQ(read.mdxDataLength, data.size() + kLzxSlack);
  EXPECT_TRUE(std::equal(data.begin(), data.end(), read.mdx.begin() + bodyOffset));
  // Every byte past the data, the slack included, must be zero. None of the packed file or its
  // 0x55 tail may survive the in-place unpack.
  EXPECT_TRUE(
      std::all_of(read.mdx.begin() + bodyOffset + data.size(), read.mdx.end(), [](uint8_t b) { return b == 0; }));
  // Not empty confirms that the bank named in the song was found beside it.
  ASSERT_FALSE(read.pdx.empty());
  EXPECT_EQ(read.pdxDataLength, data.size() + kLzxSlack + kPdxHeaderBytes);
  EXPECT_TRUE(std::equal(data.begin(), data.end(), read.pdx.begin() + kPdxHeaderBytes));
  EXPECT_TRUE(
      std::all_of(read.pdx.begin() + kPdxHeaderBytes + data.size(), read.pdx.end(), [](uint8_t b) { return b == 0; }));
}

TEST_F(SongReader, TitlesBecomeUtf8OrEmpty) {
  struct TitleCase {
    std::string bytes;
    std::string utf8;
  };
  const TitleCase cases[] = {
      {"plain ASCII", "plain ASCII"},
      {"\x83\x65\x83\x58\x83\x67", "\xe3\x83\x86\xe3\x82\xb9\xe3\x83\x88"},  // katakana "tesuto"
      {"tab\there", "tab here"},                                             // control bytes become spaces
      {"A\xf0\x40"
       "B",
       "A@B"},                    // X68000 codes lose their lead
      {"bad \x81\x20 pair", ""},  // rejected: the whole title empties
      {"cut \x82", ""},
  };
  for (const TitleCase& c : cases) {
    // The buffer is zero-filled, so bytes CopyCleanTitle leaves unwritten read as a terminator.
    char title[256] = {};
    // The case string is passed through c_str, so its bytes end in a NUL.
    CopyCleanTitle(reinterpret_cast<const uint8_t*>(c.bytes.c_str()), title);
    EXPECT_EQ(TitleToUtf8(title), c.utf8) << c.bytes;
  }
}

// The one table of load error texts: quellon-render prints the plug-in's own
// words, the file named in them.
TEST(LoadErrorTexts, AreThePluginsMessages) {
  // Each message names the file in parentheses, except ERR_NONE, which gives an empty text, and
  // the driver init failure, which names no file.
  const struct {
    ePlay_err error;
    const char* text;
  } cases[] = {
      {ERR_NONE, ""},
      {ERR_READ_MDX, "Failed to read MDX file (a/b.mdx)."},
      {ERR_READ_PDX, "Failed to read PDX file (a/b.mdx)."},
      {ERR_NOT_MDX, "Not a MDX file (a/b.mdx)."},
      {ERR_MEM_MDX, "Not enough memory to read MDX file (a/b.mdx)."},
      {ERR_MEM_PDX, "Not enough memory to read PDX file (a/b.mdx)."},
      {ERR_DRIVER_INIT, "Failed to initialize mxdrv.dll."},
  };
  for (const auto& c : cases) EXPECT_EQ(LoadErrorText(c.error, "a/b.mdx"), c.text) << c.error;
}

}  // namespace
