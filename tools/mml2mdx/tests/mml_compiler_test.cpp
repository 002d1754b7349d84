// The compiler's output, byte for byte, for small sources worked out by hand from
// the song format: notes, rests, ties, repeats, loops, voices and the file layout;
// then its errors and where it puts them.
#include "mml_compiler.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "mdx_commands.h"
#include "mml_test_cases.h"

namespace {

Bytes CompileOk(const std::string& source) { return CompileOk(source, MmlDialect::kQuellon); }

class TrackBytes : public testing::TestWithParam<TrackCase> {};

TEST_P(TrackBytes, MatchHandWorkedCommands) { ExpectTrackBytes(GetParam(), MmlDialect::kQuellon); }

// Note n is 0x80+n with length-1; o4c is note 45, o4a note 54; a quarter is 48 clocks.
INSTANTIATE_TEST_SUITE_P(
    Commands, TrackBytes,
    testing::Values(
        // Notes and their numbers.
        TrackCase{"A c", 0, {0xAD, 0x2F, 0xF1, 0x00}}, TrackCase{"A o4a", 0, {0xB6, 0x2F, 0xF1, 0x00}},
        TrackCase{"A o0d+1 o8d%1", 0, {0x80, 0xBF, 0xDF, 0x00, 0xF1, 0x00}},
        TrackCase{"A c+ d- e# b-", 0, {0xAE, 0x2F, 0xAE, 0x2F, 0xB2, 0x2F, 0xB7, 0x2F, 0xF1, 0x00}},
        TrackCase{"A o4 b > c < c", 0, {0xB8, 0x2F, 0xB9, 0x2F, 0xAD, 0x2F, 0xF1, 0x00}},
        // Lengths: default, dots, %clocks, ^ additions.
        TrackCase{"A l8 c c. c16.. l2. c", 0, {0xAD, 0x17, 0xAD, 0x23, 0xAD, 0x14, 0xAD, 0x8F, 0xF1, 0x00}},
        TrackCase{"A c2^2 c%7^16", 0, {0xAD, 0xBF, 0xAD, 0x12, 0xF1, 0x00}},
        // Longer than 256 clocks: tied pieces, each tie before its piece.
        TrackCase{"A c1^%65", 0, {0xF7, 0xAD, 0xFF, 0xAD, 0x00, 0xF1, 0x00}},
        TrackCase{"A c%600", 0, {0xF7, 0xAD, 0xFF, 0xF7, 0xAD, 0xFF, 0xAD, 0x57, 0xF1, 0x00}},
        // Rests: one byte holds up to 128 clocks.
        TrackCase{"A r8", 0, {0x17, 0xF1, 0x00}}, TrackCase{"A r%128 r1", 0, {0x7F, 0x7F, 0x3F, 0xF1, 0x00}},
        // Ties: F7 before each note that carries '&', as the standard dialect writes them.
        TrackCase{"A c4&c8", 0, {0xF7, 0xAD, 0x2F, 0xAD, 0x17, 0xF1, 0x00}},
        TrackCase{"A c4 & d4", 0, {0xF7, 0xAD, 0x2F, 0xAF, 0x2F, 0xF1, 0x00}},
        TrackCase{"A l16 c&d&e f", 0, {0xF7, 0xAD, 0x0B, 0xF7, 0xAF, 0x0B, 0xB1, 0x0B, 0xB2, 0x0B, 0xF1, 0x00}},
        TrackCase{"A c%300& d", 0, {0xF7, 0xAD, 0xFF, 0xF7, 0xAD, 0x2B, 0xAF, 0x2F, 0xF1, 0x00}},
        TrackCase{"A c | & d", 0, {0xF7, 0xAD, 0x2F, 0xAF, 0x2F, 0xF1, 0x00}},
        TrackCase{"A c\nA & d", 0, {0xF7, 0xAD, 0x2F, 0xAF, 0x2F, 0xF1, 0x00}},
        TrackCase{"A c& r d", 0, {0xF7, 0xAD, 0x2F, 0x2F, 0xAF, 0x2F, 0xF1, 0x00}},
        // Repeats: F5 jumps back to the body, F4 forward onto F5's operand.
        TrackCase{"A [c]", 0, {0xF6, 0x02, 0x00, 0xAD, 0x2F, 0xF5, 0xFF, 0xFB, 0xF1, 0x00}},
        TrackCase{"A [c / d]3",
                  0,
                  {0xF6, 0x03, 0x00, 0xAD, 0x2F, 0xF4, 0x00, 0x03, 0xAF, 0x2F, 0xF5, 0xFF, 0xF6, 0xF1, 0x00}},
        TrackCase{"A [[c]3 / d]", 0, {0xF6, 0x02, 0x00, 0xF6, 0x03, 0x00, 0xAD, 0x2F, 0xF5, 0xFF, 0xFB,
                                      0xF4, 0x00, 0x03, 0xAF, 0x2F, 0xF5, 0xFF, 0xF0, 0xF1, 0x00}},
        // Loops: F1 jumps back to the loop point.
        TrackCase{"A c L d", 0, {0xAD, 0x2F, 0xAF, 0x2F, 0xF1, 0xFF, 0xFB}},
        TrackCase{"A L c [d]2", 0, {0xAD, 0x2F, 0xF6, 0x02, 0x00, 0xAF, 0x2F, 0xF5, 0xFF, 0xFB, 0xF1, 0xFF, 0xF3}},
        // The other commands.
        TrackCase{"A v15 @v127 @v0 q4 @q3 @q0 p1 D-1 D64", 0, {0xFB, 0x0F, 0xFB, 0xFF, 0xFB, 0x80, 0xF8, 0x04,
                                                               0xF8, 0xFD, 0xF8, 0x08, 0xFC, 0x01, 0xF3, 0xFF,
                                                               0xFF, 0xF3, 0x00, 0x40, 0xF1, 0x00}},
        TrackCase{"A y 8,120 ( ) k2 @t200 t120 t87 S2 W",
                  0,
                  {0xFE, 0x08, 0x78, 0xFA, 0xF9, 0xF0, 0x02, 0xFF, 0xC8, 0xFF, 0xD7, 0xFF, 0xC8, 0xEF, 0x02, 0xEE, 0xF1,
                   0x00}},
        // The LFO's period is the quarter cycle, written as the half cycle (2 × 6, 2 × 10).
        TrackCase{"A MP2,6,-300 MPON MPOF MA 0, 10, 256 MD24 MH2,200,64,0,3,0,1 MHON MHOF",
                  0,
                  {0xEC, 0x02, 0x00, 0x0C, 0xFE, 0xD4, 0xEC, 0x81, 0xEC, 0x80, 0xEB, 0x00, 0x00, 0x14, 0x01,
                   0x00, 0xE9, 0x18, 0xEA, 0x42, 0xC8, 0x40, 0x00, 0x30, 0xEA, 0x81, 0xEA, 0x80, 0xF1, 0x00}},
        TrackCase{"H w31 c w", 7, {0xED, 0x9F, 0xAD, 0x2F, 0xED, 0x00, 0xF1, 0x00}},
        // Track P: voice numbers select banks and need no definition.
        TrackCase{"P @2 c", 8, {0xFD, 0x02, 0xAD, 0x2F, 0xF1, 0x00}},
        // Layout of the text: several tracks per line, lines append, bars and comments.
        TrackCase{"AB c", 1, {0xAD, 0x2F, 0xF1, 0x00}},
        TrackCase{"A c\nB e\nA d", 0, {0xAD, 0x2F, 0xAF, 0x2F, 0xF1, 0x00}},
        TrackCase{"A c | d ; e f", 0, {0xAD, 0x2F, 0xAF, 0x2F, 0xF1, 0x00}},
        TrackCase{"A c\r\nA d\r\n", 0, {0xAD, 0x2F, 0xAF, 0x2F, 0xF1, 0x00}}, TrackCase{"A c", 2, {0xF1, 0x00}},
        // The starting tempo goes first on track A.
        TrackCase{"#tempo 111\nB c", 0, {0xFF, 0xD4, 0xF1, 0x00}}));

// Every command the compiler writes is as long as the driver's command table says:
// each track walks command by command to the F1 that ends it.
TEST(MmlLayout, TracksWalkByTheCommandTable) {
  const char* source =
      "@1 = { 0 7 15  0 0 0 0 0 0 0 0 0 0 0  0 0 0 0 0 0 0 0 0 0 0\n"
      "               0 0 0 0 0 0 0 0 0 0 0  0 0 0 0 0 0 0 0 0 0 0 }\n"
      "A @1 v15 @v3 ( ) q4 @q3 p1 D-1 y8,120 k2 @t200 t120 S2 W\n"
      "A MP2,6,-300 MPON MPOF MA0,10,256 MD24 MH2,200,64,0,3,0,1 MHON MHOF\n"
      "A c [d [e]2 / f]3 c%600 & c r%200 L c\n"
      "B c\n"
      "H w31 c w\n"
      "P @2 c\n";
  const Bytes mdx = CompileOk(source);
  ASSERT_FALSE(mdx.empty());
  for (int t = 0; t < 9; ++t) {
    const Bytes track = TrackBytesOf(mdx, t);
    size_t at = 0, last = 0;
    while (at < track.size()) {
      const uint32_t length = MdxCommandLength(track.data() + at, static_cast<uint32_t>(track.size() - at));
      ASSERT_NE(length, 0u) << "track " << t << " at " << at;
      ASSERT_LE(at + length, track.size()) << "track " << t << " at " << at;
      last = at;
      at += length;
    }
    EXPECT_EQ(track.at(last), kMdxLoop) << "track " << t;
  }
}

TEST(MmlLayout, MinimalFileByteForByte) {
  Bytes expected = {'T',  0x0D, 0x0A, 0x1A, 0x00,                     // title, PDX name ""
                    0x00, 0x28,                                       // voices at 0x28
                    0x00, 0x14, 0x00, 0x18, 0x00, 0x1A, 0x00, 0x1C,   // A B C D
                    0x00, 0x1E, 0x00, 0x20, 0x00, 0x22, 0x00, 0x24,   // E F G H
                    0x00, 0x26,                                       // P
                    0xAD, 0x2F, 0xF1, 0x00,                           // A
                    0xF1, 0x00, 0xF1, 0x00, 0xF1, 0x00, 0xF1, 0x00,   // B-E
                    0xF1, 0x00, 0xF1, 0x00, 0xF1, 0x00, 0xF1, 0x00};  // F-H, P
  EXPECT_EQ(CompileOk("#title \"T\"\nA c\n"), expected);
}

TEST(MmlLayout, SourceWithoutTrackMusicIsAnError) {
  // Not a song of nine empty tracks: an empty or comment-only text, or one with
  // directives and voices but no track music, is a mistake worth naming.
  for (const char* source : {"", "  \n\n", "; only a comment\n", "#title \"x\"\n", "A  \nB\n"}) {
    MmlResult r = CompileMml(source, MmlDialect::kQuellon);
    EXPECT_FALSE(r.ok) << source;
    EXPECT_TRUE(r.mdx.empty()) << source;
    EXPECT_EQ(r.error.line, 1) << source;
    EXPECT_NE(r.error.message.find("no track line has any music"), std::string::npos) << r.error.message;
  }
}

TEST(MmlLayout, TitleBytesPassThroughAndPdxNameFollows) {
  // Shift_JIS bytes stay as written; \" escapes a quote.
  Bytes mdx = CompileOk("#title \"\x83\x65\x83\x58\\\"x\"\n#pdx \"kit.pdx\"\nA r\n");
  Bytes head(mdx.begin(), mdx.begin() + 17);
  Bytes expected = {0x83, 0x65, 0x83, 0x58, '"', 'x', 0x0D, 0x0A, 0x1A, 'k', 'i', 't', '.', 'p', 'd', 'x', 0x00};
  EXPECT_EQ(head, expected);
  EXPECT_EQ(mdx[17], 0x00);
  EXPECT_EQ(mdx[18], 0x27);  // no voices: they start where the data ends (track A is a rest)
  EXPECT_EQ(mdx.size(), 17u + 0x27u);
}

TEST(MmlLayout, VoiceRecordsAreSortedByIdAtTheEnd) {
  const char* source =
      "@3 = { 0 7 15  0 0 0 0 0 0 0 0 0 0 0  0 0 0 0 0 0 0 0 0 0 0\n"
      "               0 0 0 0 0 0 0 0 0 0 0  0 0 0 0 0 0 0 0 0 0 0 }\n"
      "@1 = {\n"
      "  7 2 15       ; FL CON mask\n"
      "  31  1  2  3  4   5 1  6 7 1 1   ; M1\n"
      "  30 11 12 13 14  15 2  7 3 2 0   ; M2\n"
      "  29 21 22 10  9  25 3  8 4 3 1   ; C1\n"
      "  28 31 30 15 15 127 0 15 0 0 0   ; C2\n"
      "}\n"
      "A @1 c @3\n";
  Bytes mdx = CompileOk(source);
  ASSERT_EQ(mdx.size(), 4u + 0x14u + 8u + 8u * 2u + 2u * 27u);
  const size_t base = 4;
  EXPECT_EQ(mdx[base], 0x00);
  EXPECT_EQ(mdx[base + 1], 0x14 + 8 + 16);
  Bytes voices(mdx.begin() + base + 0x14 + 8 + 16, mdx.end());
  Bytes expected = {
      0x01, 0x3A, 0x0F,        // ID, FL 7 / CON 2, mask
      0x76, 0x37, 0x48, 0x0F,  // DT1/MUL  M1 M2 C1 C2
      0x05, 0x0F, 0x19, 0x7F,  // TL
      0x5F, 0x9E, 0xDD, 0x1C,  // KS/AR
      0x81, 0x0B, 0x95, 0x1F,  // AMS-EN/D1R
      0x42, 0x8C, 0xD6, 0x1E,  // DT2/D2R
      0x43, 0xED, 0x9A, 0xFF,  // D1L/RR
      0x03, 0x07, 0x0F, 0,    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
  };
  EXPECT_EQ(voices, expected);
  EXPECT_EQ(TrackBytesOf(mdx, 0), (Bytes{0xFD, 0x01, 0xAD, 0x2F, 0xFD, 0x03, 0xF1, 0x00}));
}

TEST(MmlTrackInfo, CountsClocksThroughRepeatsAndEscapes) {
  MmlResult r = CompileMml("A c4 [d8 / e8]3 L f2\nB [[c]3 / d]2\nC r1", MmlDialect::kQuellon);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.tracks[0].clocks, 48u + 3 * 24 + 2 * 24 + 96);
  EXPECT_TRUE(r.tracks[0].loops);
  EXPECT_EQ(r.tracks[0].loopClocks, 48u + 3 * 24 + 2 * 24);
  EXPECT_EQ(r.tracks[1].clocks, 2u * 144 + 48);
  EXPECT_FALSE(r.tracks[1].loops);
  EXPECT_EQ(r.tracks[2].clocks, 192u);
  EXPECT_EQ(r.tracks[3].clocks, 0u);
}

TEST(MmlTempo, TimerBFromQuarterNotesPerMinute) {
  EXPECT_EQ(TimerBForBpm(87), 200);  // the driver's default, 87.19
  EXPECT_EQ(TimerBForBpm(120), 215);
  EXPECT_EQ(TimerBForBpm(111), 212);
  EXPECT_EQ(TimerBForBpm(20), 12);
  EXPECT_EQ(TimerBForBpm(19), -1);
  EXPECT_EQ(TimerBForBpm(9765), 255);
  EXPECT_EQ(TimerBForBpm(9766), -1);
  EXPECT_DOUBLE_EQ(SecondsPerClock(200), 0.014336);
  MmlResult r = CompileMml("#tempo 111\nA c", MmlDialect::kQuellon);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.timerB, 212);
  EXPECT_EQ(CompileMml("A c", MmlDialect::kQuellon).timerB, -1);
}

class CompileErrors : public testing::TestWithParam<ErrorCase> {};

// The tempo the song starts with, for the summary: #tempo, or a tempo command that
// comes before any track's first clock; -1 leaves the driver's default.
TEST(MmlTempo, StartingTempoIsTheOneInForceAtTheFirstClock) {
  const struct {
    const char* source;
    MmlDialect dialect;
    int timerB;
  } cases[] = {
      {"A c", MmlDialect::kQuellon, -1},
      {"A c t120", MmlDialect::kQuellon, -1},  // after the first note: not the start
      {"A t120 c", MmlDialect::kQuellon, TimerBForBpm(120)},
      {"A c\nB t150 c", MmlDialect::kQuellon, TimerBForBpm(150)},
      {"#tempo 111\nA c", MmlDialect::kQuellon, 212},
      {"A t120 c", MmlDialect::kStandard, 216},  // 256 - floor(78125 / (16 * 120))
  };
  for (const auto& c : cases) EXPECT_EQ(CompileMml(c.source, c.dialect).timerB, c.timerB) << c.source;
}

TEST_P(CompileErrors, NameTheFaultAndItsPosition) { ExpectError(GetParam(), MmlDialect::kQuellon); }

INSTANTIATE_TEST_SUITE_P(
    Faults, CompileErrors,
    testing::Values(
        // Unknown commands.
        ErrorCase{"A c x", 1, 5, "unknown command 'x'"}, ErrorCase{"A c _d", 1, 5, "unknown command '_'"},
        ErrorCase{"A MZ", 1, 3, "unknown command 'MZ'"}, ErrorCase{"A @x", 1, 3, "unknown command '@x'"},
        ErrorCase{"A c\nA 4", 2, 3, "unknown command '4'"},  // lines never run together
        // Repeats and loops.
        ErrorCase{"A [c d", 1, 3, "repeat '[' is never closed"}, ErrorCase{"A [c\nA [d]\n", 1, 3, "never closed"},
        ErrorCase{"A ]", 1, 3, "']' without '['"}, ErrorCase{"A / c", 1, 3, "'/' outside a repeat"},
        ErrorCase{"A [c/d/e]", 1, 7, "a second '/'"}, ErrorCase{"A [c]256", 1, 6, "repeat count must be 1-255"},
        ErrorCase{"A [c]0", 1, 6, "repeat count must be 1-255"}, ErrorCase{"A [L c]", 1, 4, "inside a repeat"},
        ErrorCase{"A L c L d", 1, 7, "a second loop point"}, ErrorCase{"A c L v3", 1, 5, "nothing to play after"},
        // Lengths.
        ErrorCase{"A c%70000", 1, 3, "length overflow: 70000 clocks"},
        ErrorCase{"A l%50000 c.", 1, 11, "length overflow: 75000 clocks"},
        ErrorCase{"A c%65535^%1", 1, 3, "length overflow"}, ErrorCase{"A l%70000", 1, 3, "length overflow"},
        ErrorCase{"A c7", 1, 4, "does not divide a whole note"},
        ErrorCase{"A c0", 1, 4, "does not divide a whole note"}, ErrorCase{"A r%0", 1, 4, "0 clocks"},
        ErrorCase{"A c%3.", 1, 6, "fraction of a clock"}, ErrorCase{"A c4^", 1, 6, "expected a length"},
        ErrorCase{"A c%99999999999", 1, 5, "number too large"},
        // The LFO's quarter cycle is written doubled, so it must fit half a word.
        ErrorCase{"A MP2,32768,1", 1, 7, "LFO quarter period must be 0-32767"},
        // Pitch.
        ErrorCase{"A o9", 1, 4, "octave must be 0-8"}, ErrorCase{"A o0c", 1, 5, "note out of range"},
        ErrorCase{"A o8d+", 1, 5, "note out of range"}, ErrorCase{"A o8 >", 1, 6, "octave above 8"},
        // Values and what a track may use.
        ErrorCase{"A v16", 1, 4, "volume must be 0-15"}, ErrorCase{"A q0", 1, 4, "gate q must be 1-8"},
        ErrorCase{"A p4", 1, 4, "pan must be 0-3"}, ErrorCase{"A D40000", 1, 4, "detune must be -32768-32767"},
        ErrorCase{"A y 8 120", 1, 7, "expected ','"}, ErrorCase{"A t10", 1, 3, "out of reach"},
        ErrorCase{"A @2 c", 1, 3, "voice @2 is not defined"}, ErrorCase{"A w1", 1, 3, "only on track H"},
        ErrorCase{"A &c", 1, 3, "'&' must follow a note"}, ErrorCase{"A c r & d", 1, 7, "'&' must follow a note"},
        ErrorCase{"A c & & d", 1, 7, "'&' must follow a note"},
        // The chip LFO's sensitivities in our dialect: PMS 0-7, AMS 0-3.
        ErrorCase{"A MH0,0,0,0,8,0", 1, 13, "PMS must be 0-7"}, ErrorCase{"A MH0,0,0,0,0,4", 1, 15, "AMS must be 0-3"},
        // The first fault in the text wins, whichever track it is on.
        ErrorCase{"A c\nB x\nA y", 2, 3, "unknown command 'x'"},
        // Directives.
        ErrorCase{"#title \"abc\nA c", 1, 8, "string is never closed"},
        ErrorCase{"#title abc", 1, 8, "expected a double-quoted string"},
        ErrorCase{"#title \"a\"\n#title \"b\"", 2, 1, "#title given twice"},
        ErrorCase{"#title \"a\x1A\"", 1, 1, "byte 1A"},
        ErrorCase{"#title \"a\" b", 1, 12, "unexpected text after #title"},
        ErrorCase{"#foo 1", 1, 1, "unknown directive '#foo'"},
        ErrorCase{"#tempo 19", 1, 8, "#tempo (quarter notes per minute) must be 20-9765"},
        ErrorCase{"X c", 1, 1, "expected a #directive"}, ErrorCase{"Ac", 1, 2, "expected a #directive"},
        ErrorCase{"AA c", 1, 2, "named twice"},
        // Voices.
        ErrorCase{"@1 = { 1 2 }", 1, 12, "slot mask missing"}, ErrorCase{"@1 = { 8 0 15 }", 1, 8, "FL must be 0-7"},
        ErrorCase{"@1 = { 0 0 15\n 31 0 0 0 0 0 0 0 0 0 0\n 32", 3, 2, "M2 AR must be 0-31"},
        ErrorCase{"@1 = 0", 1, 6, "'{'"}, ErrorCase{"@256 = {", 1, 2, "voice number must be 0-255"},
        ErrorCase{"@1 = { 0 0 15  0 0 0 0 0 0 0 0 0 0 0  0 0 0 0 0 0 0 0 0 0 0  0 0 0 0 0 0 0 0 0 0 0"
                  "  0 0 0 0 0 0 0 0 0 0 0  0 }",
                  1, 108, "'}'"},
        ErrorCase{"@1 = { 0 0 15  0 0 0 0 0 0 0 0 0 0 0  0 0 0 0 0 0 0 0 0 0 0  0 0 0 0 0 0 0 0 0 0 0"
                  "  0 0 0 0 0 0 0 0 0 0 0 }\n"
                  "@1 = { 0 0 15  0 0 0 0 0 0 0 0 0 0 0  0 0 0 0 0 0 0 0 0 0 0  0 0 0 0 0 0 0 0 0 0 0"
                  "  0 0 0 0 0 0 0 0 0 0 0 }",
                  2, 1, "voice @1 defined twice"}));

TEST(MmlErrors, FormatLikeACompiler) {
  MmlError e{3, 14, "unknown command 'x'"};
  EXPECT_EQ(FormatMmlError(e, "song.mml"), "song.mml:3:14: unknown command 'x'");
}

TEST(MmlErrors, SongTooLargeForItsOffsets) {
  // 3000 notes of 2 bytes and each with a tie: 9000 bytes per line.
  std::string line = "A";
  for (int i = 0; i < 3000; ++i) line += " c&";
  std::string source;
  for (int i = 0; i < 8; ++i) source += line + "\n";
  source += "A c\n";
  MmlResult r = CompileMml(source, MmlDialect::kQuellon);
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.error.message.find("offsets reach only 65535"), std::string::npos) << r.error.message;
}

}  // namespace
