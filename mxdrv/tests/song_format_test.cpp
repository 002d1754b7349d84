// Song format: finding the base, the tracks and the voices in the driver's buffer.
#include <gtest/gtest.h>

#include "song_builder.h"
#include "song_format.h"

// Only two tracks are given; the other seven get End from BuildSongBuffer.
TEST(SongFormat, FindsNineTracksBehindAnOddBase) {
  TestSong s;
  s.tracks = {Note(54, 4), Rest(2)};
  s.voices = {SineVoice(3), SineVoice(9)};
  const Bytes buffer = BuildSongBuffer(s);
  SongLayout song;
  ASSERT_EQ(ParseSongBuffer(buffer.data(), static_cast<uint32_t>(buffer.size()), song), SongError::kNone);
  EXPECT_EQ(song.data - buffer.data(), 15);  // 8-byte header + "Odd\r\n\x1a\0"
  EXPECT_EQ(song.trackCount, 9);
  // 0x14 is the voice-offset word plus nine track words, so track A starts right after the table.
  EXPECT_EQ(song.trackOffset[0], 0x14u);
  EXPECT_EQ(song.data[song.trackOffset[0]], 0x80 + 54);
  EXPECT_EQ(song.data[song.trackOffset[1]], 0x01);  // the rest of two clocks
  EXPECT_FALSE(song.hasPdx);
}

// Sixteen track words plus the voice word make a 0x22-byte table.
TEST(SongFormat, SixteenTracksWhenTrackAStartsAt0x22) {
  TestSong s;
  s.sixteenTracks = true;
  const Bytes buffer = BuildSongBuffer(s);
  SongLayout song;
  ASSERT_EQ(ParseSongBuffer(buffer.data(), static_cast<uint32_t>(buffer.size()), song), SongError::kNone);
  EXPECT_EQ(song.trackCount, 16);
  EXPECT_EQ(song.trackOffset[0], 0x22u);
}

TEST(SongFormat, LooksUpVoicesById) {
  TestSong s;
  s.voices = {SineVoice(3), SineVoice(9)};
  // The changed byte tells voice 9 apart from voice 3 when read back.
  s.voices[1].fbCon = 0x3C;
  const Bytes buffer = BuildSongBuffer(s);
  SongLayout song;
  ASSERT_EQ(ParseSongBuffer(buffer.data(), static_cast<uint32_t>(buffer.size()), song), SongError::kNone);
  const uint8_t* v = FindVoice(song, 9);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v[kVoiceFbCon], 0x3C);
  EXPECT_EQ(FindVoice(song, 4), nullptr);
  // A record cut short by the end of the data is not a voice.
  SongLayout cut = song;
  // Voice 9 is the last record, so one byte less cuts it while voice 3 stays whole.
  cut.size -= 1;
  EXPECT_EQ(FindVoice(cut, 9), nullptr);
  EXPECT_NE(FindVoice(cut, 3), nullptr);
}

TEST(SongFormat, RejectsBuffersThatCannotHoldASong) {
  struct Case {
    const char* name;
    Bytes buffer;
    SongError error;
  };
  const Bytes good = BuildSongBuffer(TestSong{});
  Bytes bodyPastEnd = good;
  // A high byte of 0x7F puts the body offset far beyond the end of the buffer.
  bodyPastEnd[4] = 0x7F;
  Bytes bodyInHeader = good;
  // Offset 4 points inside the 8-byte header.
  bodyInHeader[4] = 0;
  bodyInHeader[5] = 4;
  const Case cases[] = {
      {"empty", {}, SongError::kTooShort},
      {"header only", Bytes(8, 0), SongError::kBadBodyOffset},
      {"body offset past the end", bodyPastEnd, SongError::kBadBodyOffset},
      {"body offset inside the header", bodyInHeader, SongError::kBadBodyOffset},
      {"track table cut short", Bytes(good.begin(), good.begin() + 15 + 12), SongError::kTooShort},
  };
  for (const Case& c : cases) {
    SongLayout song;
    EXPECT_EQ(ParseSongBuffer(c.buffer.data(), static_cast<uint32_t>(c.buffer.size()), song), c.error) << c.name;
  }
}

TEST(SongFormat, WordsNeverReadPastTheEnd) {
  const uint8_t data[3] = {0x12, 0x34, 0x56};
  SongLayout song;
  song.data = data;
  song.size = 3;
  uint16_t v = 0;
  EXPECT_TRUE(SongBe16(song, 1, v));
  EXPECT_EQ(v, 0x3456);
  // Offset 2 would need bytes 2 and 3, but only three bytes exist.
  EXPECT_FALSE(SongBe16(song, 2, v));
  // An offset at the top of the range must not wrap around when the second byte's position is
  // computed.
  EXPECT_FALSE(SongBe16(song, 0xFFFFFFFF, v));
}
