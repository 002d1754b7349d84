// The standard dialect, byte for byte: one row per construct with the bytes the
// dialect's own compiler writes for it, whole files (header, offsets, voice
// records), and the faults it reports and where.
#include "mml_compiler.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "mml_test_cases.h"

namespace {

Bytes CompileOk(const std::string& source) { return CompileOk(source, MmlDialect::kStandard); }

class StandardTrackBytes : public testing::TestWithParam<TrackCase> {};

TEST_P(StandardTrackBytes, MatchTheDialectsCompiler) { ExpectTrackBytes(GetParam(), MmlDialect::kStandard); }

// Note byte 80 + 12·octave + semitone − 3 (o4c = AD), then clocks − 1; a quarter is
// 48 clocks. Every track ends F1 00 unless it has a loop point.
INSTANTIATE_TEST_SUITE_P(
    Constructs, StandardTrackBytes,
    testing::Values(
        // Notes, accidentals, octaves (carried from line to line), note numbers.
        TrackCase{"A cdefgab",
                  0,
                  {0xAD, 0x2F, 0xAF, 0x2F, 0xB1, 0x2F, 0xB2, 0x2F, 0xB4, 0x2F, 0xB6, 0x2F, 0xB8, 0x2F, 0xF1, 0x00}},
        TrackCase{"A c+ d- f+", 0, {0xAE, 0x2F, 0xAE, 0x2F, 0xB3, 0x2F, 0xF1, 0x00}},
        TrackCase{"A o0 d+ o8 d", 0, {0x80, 0x2F, 0xDF, 0x2F, 0xF1, 0x00}},
        TrackCase{"A b > c < c\nB e\nA > d", 0, {0xB8, 0x2F, 0xB9, 0x2F, 0xAD, 0x2F, 0xBB, 0x2F, 0xF1, 0x00}},
        TrackCase{"A n0 n95,8 n45,%3", 0, {0x80, 0x2F, 0xDF, 0x17, 0xAD, 0x02, 0xF1, 0x00}},
        // Lengths: divisors of 192, %clocks, dots, ^ in notes and in l.
        TrackCase{"A c1c2c3c6c12c16c24c32c48c64c96c192", 0, {0xAD, 0xBF, 0xAD, 0x5F, 0xAD, 0x3F, 0xAD, 0x1F, 0xAD,
                                                             0x0F, 0xAD, 0x0B, 0xAD, 0x07, 0xAD, 0x05, 0xAD, 0x03,
                                                             0xAD, 0x02, 0xAD, 0x01, 0xAD, 0x00, 0xF1, 0x00}},
        TrackCase{"A l%36 c l2^8 c l8 c", 0, {0xAD, 0x23, 0xAD, 0x77, 0xAD, 0x17, 0xF1, 0x00}},
        TrackCase{"A c4. c4.. f2^8^192", 0, {0xAD, 0x47, 0xAD, 0x53, 0xB2, 0x78, 0xF1, 0x00}},
        // Rests: one byte, 128 clocks at most.
        TrackCase{"A r r8 r%128 r1", 0, {0x2F, 0x17, 0x7F, 0x7F, 0x3F, 0xF1, 0x00}},
        // Ties: F7 before each note that carries '&', none on the last of a chain.
        TrackCase{"A l16 c&d&e f", 0, {0xF7, 0xAD, 0x0B, 0xF7, 0xAF, 0x0B, 0xB1, 0x0B, 0xB2, 0x0B, 0xF1, 0x00}},
        TrackCase{"A c4&c4", 0, {0xF7, 0xAD, 0x2F, 0xAD, 0x2F, 0xF1, 0x00}},
        // Longer than 256 clocks: tied pieces, each tie before its piece.
        TrackCase{"A c%300", 0, {0xF7, 0xAD, 0xFF, 0xAD, 0x2B, 0xF1, 0x00}},
        TrackCase{"A c%300& d", 0, {0xF7, 0xAD, 0xFF, 0xF7, 0xAD, 0x2B, 0xAF, 0x2F, 0xF1, 0x00}},
        // Portamento: F2 before the start note, the target writes nothing; the step
        // per clock is rounded toward zero (−682, not −683).
        TrackCase{"A c d_e f", 0, {0xAD, 0x2F, 0xF2, 0x02, 0xAA, 0xAF, 0x2F, 0xB2, 0x2F, 0xF1, 0x00}},
        TrackCase{"A b_a", 0, {0xF2, 0xFD, 0x56, 0xB8, 0x2F, 0xF1, 0x00}},
        TrackCase{"A d_e8 d8_e", 0, {0xF2, 0x05, 0x55, 0xAF, 0x17, 0xF2, 0x05, 0x55, 0xAF, 0x17, 0xF1, 0x00}},
        TrackCase{"A b_>c c", 0, {0xF2, 0x01, 0x55, 0xB8, 0x2F, 0xB9, 0x2F, 0xF1, 0x00}},
        TrackCase{"A d_e& e", 0, {0xF2, 0x02, 0xAA, 0xF7, 0xAF, 0x2F, 0xB1, 0x2F, 0xF1, 0x00}},
        // Tempo: 256 − ⌊78125 ⁄ (16·t)⌋, both ends of the range; @t as written.
        TrackCase{"A t19 t20 t120 t129 t3000 t4882 @t200",
                  0,
                  {0xFF, 0x00, 0xFF, 0x0C, 0xFF, 0xD8, 0xFF, 0xDB, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xC8, 0xF1, 0x00}},
        // Volume, softer/louder, pan.
        TrackCase{"A v15 v0 @v0 @v100 @v127 ( ) p0 p3",
                  0,
                  {0xFB, 0x0F, 0xFB, 0x00, 0xFB, 0x80, 0xFB, 0xE4, 0xFB, 0xFF, 0xFA, 0xF9, 0xFC, 0x00, 0xFC, 0x03, 0xF1,
                   0x00}},
        // Gate: q as written (q8 too), @q as 256 − n, wrapping past 128.
        TrackCase{"A q1 q8 @q1 @q10 @q128 @q150 @q192",
                  0,
                  {0xF8, 0x01, 0xF8, 0x08, 0xF8, 0xFF, 0xF8, 0xF6, 0xF8, 0x80, 0xF8, 0x6A, 0xF8, 0x40, 0xF1, 0x00}},
        // Detune, key-on delay, register write.
        TrackCase{"A D-1 D32767 k255 y8,120",
                  0,
                  {0xF3, 0xFF, 0xFF, 0xF3, 0x7F, 0xFF, 0xF0, 0xFF, 0xFE, 0x08, 0x78, 0xF1, 0x00}},
        // Noise on H, sample rate on P, sync by letter or number.
        TrackCase{"H w0 w31", 7, {0xED, 0x80, 0xED, 0x9F, 0xF1, 0x00}},
        TrackCase{"P F0 F4 @2 c", 8, {0xED, 0x00, 0xED, 0x04, 0xFD, 0x02, 0xAD, 0x2F, 0xF1, 0x00}},
        TrackCase{"A SB S8 SP W", 0, {0xEF, 0x01, 0xEF, 0x08, 0xEF, 0x08, 0xEE, 0xF1, 0x00}},
        // Repeats (F5 back to the body, F4 onto F5's operand), loop point, '!'.
        TrackCase{"A [c / d]3",
                  0,
                  {0xF6, 0x03, 0x00, 0xAD, 0x2F, 0xF4, 0x00, 0x03, 0xAF, 0x2F, 0xF5, 0xFF, 0xF6, 0xF1, 0x00}},
        TrackCase{"A c L d", 0, {0xAD, 0x2F, 0xAF, 0x2F, 0xF1, 0xFF, 0xFB}},
        TrackCase{"A c ! d\nA e", 0, {0xAD, 0x2F, 0xF1, 0x00}},
        // Software LFOs: the wave, 2 × the quarter period, the step per clock.
        TrackCase{"A MPON MP2,2,16 MPOF", 0, {0xEC, 0x81, 0xEC, 0x02, 0x00, 0x04, 0x08, 0x00, 0xEC, 0x80, 0xF1, 0x00}},
        TrackCase{"A MAON MA2,4,1 MA2,4,4 MAOF",
                  0,
                  {0xEB, 0x81, 0xEB, 0x02, 0x00, 0x08, 0x00, 0x20, 0xEB, 0x02, 0x00, 0x08, 0x00, 0x80, 0xEB, 0x80, 0xF1,
                   0x00}},
        // Chip LFO: sync in bit 6, PMD with bit 7, PMS/AMS nibbles unchecked.
        TrackCase{"A MHON MH1,200,0,10,5,6,1 MHOF",
                  0,
                  {0xEA, 0x81, 0xEA, 0x41, 0xC8, 0x80, 0x0A, 0x56, 0xEA, 0x80, 0xF1, 0x00}},
        TrackCase{"A MD100 MD50 MD0", 0, {0xE9, 0x64, 0xE9, 0x32, 0xE9, 0x00, 0xF1, 0x00}},
        // Comments of both kinds; a track without MML is just its end.
        TrackCase{"A c /* d */ e ; f\nA /* g */ f", 0, {0xAD, 0x2F, 0xB1, 0x2F, 0xB2, 0x2F, 0xF1, 0x00}},
        TrackCase{"A c", 1, {0xF1, 0x00}},
        // The MML may start right after the track letter.
        TrackCase{"Ac\nAd", 0, {0xAD, 0x2F, 0xAF, 0x2F, 0xF1, 0x00}}));

// A voice as the dialect writes it (rows M1 C1 M2 C2, then CON FL mask), with KS,
// AME and DT2 set and rows 2 and 4 different, so every bit position shows.
constexpr char kVoice3[] =
    "@3 = {\n"
    "/* AR D1R D2R RR D1L TL KS MUL DT1 DT2 AME */\n"
    "  31, 10, 3, 7, 4, 40, 1, 2, 3, 0, 0,\n"
    "  25,  8, 2, 6, 3,  0, 0, 1, 0, 1, 0,\n"
    "  28, 12, 4, 8, 5, 30, 2, 4, 7, 0, 1,\n"
    "  20,  6, 1, 5, 2,  2, 0, 1, 0, 0, 0,\n"
    "/* CON FL MASK */\n"
    "  5, 6, 15\n"
    "}\n";

TEST(StandardFile, WholeSongByteForByte) {
  const Bytes mdx = CompileOk(std::string("#title \"Demo\"\n") + kVoice3 + "A t120 @3 v12 l8 c&d e4 q6 f%36\n");
  const Bytes expected = {'D',  'e',  'm',  'o',  0x0D, 0x0A, 0x1A, 0x00,              // title, no PDX name
                          0x00, 0x37,                                                  // voices
                          0x00, 0x14, 0x00, 0x27, 0x00, 0x29, 0x00, 0x2B, 0x00, 0x2D,  // A-E
                          0x00, 0x2F, 0x00, 0x31, 0x00, 0x33, 0x00, 0x35,              // F-H, P
                          0xFF, 0xD8, 0xFD, 0x03, 0xFB, 0x0C, 0xF7, 0xAD, 0x17, 0xAF,
                          0x17, 0xB1, 0x2F, 0xF8, 0x06, 0xB2, 0x23, 0xF1, 0x00,  // A
                          0xF1, 0x00, 0xF1, 0x00, 0xF1, 0x00, 0xF1, 0x00, 0xF1, 0x00,
                          0xF1, 0x00, 0xF1, 0x00, 0xF1, 0x00,  // B-H, P
                          0x03, 0x35, 0x0F,                    // @3: ID, FL 6 / CON 5, mask
                          0x32, 0x74, 0x01, 0x01,              // DT1/MUL, slots M1 M2 C1 C2
                          0x28, 0x1E, 0x00, 0x02,              // TL
                          0x5F, 0x9C, 0x19, 0x14,              // KS/AR
                          0x0A, 0x8C, 0x08, 0x06,              // AME/D1R
                          0x03, 0x04, 0x42, 0x01,              // DT2/D2R
                          0x47, 0x58, 0x36, 0x25};             // D1L/RR
  EXPECT_EQ(mdx, expected);
}

TEST(StandardFile, HeaderWithoutTitleAndWithABankName) {
  Bytes mdx = CompileOk("A r\n");
  ASSERT_GE(mdx.size(), 6u);
  EXPECT_EQ(Bytes(mdx.begin(), mdx.begin() + 6), (Bytes{0x0D, 0x0A, 0x1A, 0x00, 0x00, 0x27}));
  // The name as written; quoted text is not a comment.
  mdx = CompileOk("#title \"a;b /* c */\"\n#pcmfile \"drums.pdx\"\nA r\n");
  const std::string head =
      "a;b /* c */\r\n\x1A"
      "drums.pdx";
  ASSERT_GE(mdx.size(), head.size() + 1);
  EXPECT_EQ(std::string(mdx.begin(), mdx.begin() + static_cast<long>(head.size())), head);
  EXPECT_EQ(mdx[head.size()], 0x00);
}

TEST(StandardFile, ShiftJisTitleKeepsItsBackslashBytes) {
  // ソ is 83 5C in Shift_JIS: its second byte is '\', which escapes nothing here.
  Bytes mdx = CompileOk("#title \"\x83\x5C\"\nA r\n");
  EXPECT_EQ(Bytes(mdx.begin(), mdx.begin() + 5), (Bytes{0x83, 0x5C, 0x0D, 0x0A, 0x1A}));
}

TEST(StandardFile, VoiceRecordsInNumberOrderAfterTrackP) {
  // Two voices with the same rows, defined high first: records come sorted by
  // number, one after the other, the file ending with the last.
  std::string rows =
      "= { 31,0,0,15,0,0,0,1,5,0,0, 31,0,0,15,0,127,0,1,0,0,0,\n"
      "    31,0,0,15,0,36,0,1,1,0,0, 31,0,0,15,0,127,0,1,0,0,0, 4,7,15 }\n";
  Bytes mdx = CompileOk("@255 " + rows + "@0 " + rows + "A @0 @255\n");
  EXPECT_EQ(TrackBytesOf(mdx, 0), (Bytes{0xFD, 0x00, 0xFD, 0xFF, 0xF1, 0x00}));
  const size_t base = 4;
  const size_t voices = base + (mdx[base] << 8 | mdx[base + 1]);
  ASSERT_EQ(mdx.size(), voices + 2 * 27);
  EXPECT_EQ(mdx[voices], 0x00);
  EXPECT_EQ(mdx[voices + 27], 0xFF);
  // FL 7 / CON 4, rows 1 and 3 in slots M1 and M2.
  EXPECT_EQ(Bytes(mdx.begin() + static_cast<long>(voices) + 1, mdx.begin() + static_cast<long>(voices) + 9),
            (Bytes{0x3C, 0x0F, 0x51, 0x11, 0x01, 0x01, 0x00, 0x24}));
}

TEST(StandardFile, SixteenTracksWhenALineNamesQToW) {
  // Sixteen track offsets (track A at 0x22, as the driver tells the two layouts
  // apart), A-H, P, Q-W in that order; Q-W take banks and sample rates as P does.
  const Bytes mdx = CompileOk("P F4 c\nW @2 F2 d\n");
  const Bytes expected = {0x0D, 0x0A, 0x1A, 0x00,                                      // no title, no PDX name
                          0x00, 0x4C,                                                  // voices, after W
                          0x00, 0x22, 0x00, 0x24, 0x00, 0x26, 0x00, 0x28, 0x00, 0x2A,  // A-E
                          0x00, 0x2C, 0x00, 0x2E, 0x00, 0x30, 0x00, 0x32,              // F-H, P
                          0x00, 0x38, 0x00, 0x3A, 0x00, 0x3C, 0x00, 0x3E, 0x00, 0x40,  // Q-U
                          0x00, 0x42, 0x00, 0x44,                                      // V, W
                          0xF1, 0x00, 0xF1, 0x00, 0xF1, 0x00, 0xF1, 0x00, 0xF1, 0x00, 0xF1, 0x00,
                          0xF1, 0x00, 0xF1, 0x00,                                                  // A-H
                          0xED, 0x04, 0xAD, 0x2F, 0xF1, 0x00,                                      // P
                          0xF1, 0x00, 0xF1, 0x00, 0xF1, 0x00, 0xF1, 0x00, 0xF1, 0x00, 0xF1, 0x00,  // Q-V
                          0xFD, 0x02, 0xED, 0x02, 0xAF, 0x2F, 0xF1, 0x00};                         // W
  EXPECT_EQ(mdx, expected);
  // Without a line for Q-W, nine tracks: track A right after the nine offsets.
  EXPECT_EQ(CompileOk("P F4 c\n")[7], 0x14);
}

class StandardErrors : public testing::TestWithParam<ErrorCase> {};

TEST_P(StandardErrors, NameTheFaultAndItsPosition) { ExpectError(GetParam(), MmlDialect::kStandard); }

INSTANTIATE_TEST_SUITE_P(
    Faults, StandardErrors,
    testing::Values(
        // Nothing to compile.
        ErrorCase{"", 1, 1, "no track line has any music"},
        ErrorCase{"/* just a note */\n#title \"x\"\n", 1, 1, "no track line has any music"},
        // Source structure: comments, voice blocks, directives, line kinds.
        ErrorCase{"A c /* d\nA e", 1, 5, "comment '/*' is never closed"},
        ErrorCase{"@1 = {\n  31, 0, 0, 15", 1, 6, "voice @1: '{' is never closed"},
        ErrorCase{"@2 = { 31,0,0,15,0,0,0,1,0,0,0, 31,0,0,15,0,0,0,1,0,0,0,\n"
                  "       31,0,0,15,0,0,0,1,0,0,0, 31,0,0,15,0,0,0,1,0,0,0, 4,7,15\nA c",
                  1, 6, "voice @2: '{' is never closed"},
        ErrorCase{"@1 = {\n  31, 0, 0, 15\nA c", 1, 6, "voice @1: '{' is never closed"},
        ErrorCase{"@1 = { 31, 0, x", 1, 15, "expected a number"},
        ErrorCase{"@1 = { 31,0,0,15,0,0,0,1,0,0,0 }", 1, 32, "operator 2 AR missing"},
        ErrorCase{"@1 = { 31,0,0,15,0,0,0,1,0,0,0, 31,0,0,15,0,0,0,1,0,0,0,\n"
                  "       31,0,0,15,0,0,0,1,0,0,0, 31,0,0,15,0,0,0,1,0,0,0, 8,7,15 }",
                  2, 58, "CON must be 0-7"},
        ErrorCase{"#tempo 120\nA c", 1, 1, "unknown directive '#tempo'"},
        ErrorCase{"#title Demo\nA c", 1, 8, "expected a double-quoted string"}, ErrorCase{"X c", 1, 1, "A-H or P-W"},
        ErrorCase{"AB c", 1, 2, "unknown command 'B'"}, ErrorCase{"A c | d", 1, 5, "unknown command '|'"},
        // Ties and glides.
        ErrorCase{"A &c", 1, 3, "'&' must follow a note"}, ErrorCase{"A r& c", 1, 4, "'&' must follow a note"},
        ErrorCase{"A _c", 1, 3, "'_' must follow a note"}, ErrorCase{"A c_ v", 1, 6, "expected a note"},
        ErrorCase{"A c%1_b", 1, 7, "too steep"}, ErrorCase{"A c%300_d", 1, 9, "at most 256 clocks"},
        ErrorCase{"A c4_d4", 1, 7, "a second length"},
        // Values.
        ErrorCase{"A t18", 1, 4, "tempo (quarter notes per minute) must be 19-4882"},
        ErrorCase{"A t4883", 1, 4, "must be 19-4882"}, ErrorCase{"A @q256", 1, 5, "@q clocks must be 0-255"},
        ErrorCase{"A MP2,0,16", 1, 7, "quarter period must be 1-16383"},
        ErrorCase{"A MP2,1,200", 1, 5, "LFO amplitude too large"},
        ErrorCase{"A MH0,0,0,0,16,0", 1, 13, "PMS must be 0-15"}, ErrorCase{"A F2", 1, 3, "only on the PCM tracks P-W"},
        ErrorCase{"A S9", 1, 4, "sync track"}, ErrorCase{"A n96", 1, 4, "note number must be 0-95"},
        ErrorCase{"A @1 c", 1, 3, "voice @1 is not defined"}, ErrorCase{"A w3", 1, 3, "only on track H"},
        ErrorCase{"A o8 d+", 1, 6, "note out of range"}));

}  // namespace
