/*
 * Checks the CP932 lead-byte test at both edges of its two ranges, 0x81–0x9F and 0xE0–0xFC, and
 * the in-place title cleaning that uses it. The cleaning turns bytes below 0x20 into spaces and
 * drops the lead bytes F0 to F3 while keeping the byte after them. It leaves the second byte of a
 * kept two-byte character unchanged. It works on a NUL-terminated char buffer and only ever
 * shortens it, so Sanitized hands it the string plus one NUL and reads back up to the first NUL.
 */
#include <gtest/gtest.h>

#include <string>

#include "song/title_sanitize.h"

namespace {

TEST(IsCp932LeadByte, Boundaries) {
  const struct {
    uint8_t b;
    bool lead;
  } cases[] = {
      {0x00, false}, {0x41, false}, {0x7F, false}, {0x80, false}, {0x81, true},
      {0x9F, true},  {0xA0, false}, {0xB1, false}, {0xDF, false}, {0xE0, true},
      {0xF0, true},  {0xF3, true},  {0xFC, true},  {0xFD, false}, {0xFF, false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsCp932LeadByte(c.b), c.lead) << std::hex << int{c.b};
}

std::string Sanitized(std::string bytes) {
  bytes.resize(bytes.size() + 1);  // room for the terminating NUL, as in the title buffer
  SanitizeTitle(bytes.data());
  // c_str stops at the first NUL, so a shortened title ends where the cleaning put its NUL.
  return std::string(bytes.c_str());
}

TEST(SanitizeTitle, ByteExamples) {
  const struct {
    const char* name;
    std::string in, out;
  } cases[] = {
      {"control byte becomes space", "\x41\x0A\x42", "\x41\x20\x42"},
      {"F0 lead dropped, its second byte stays", "\xF0\x41", "\x41"},
      {"after a kept two-byte char", "\x82\xA0\xF0\x41\x0A", "\x82\xA0\x41\x20"},
      {"80 is never a lead", "\x80\x41", "\x80\x41"},
      {"control byte as second byte stays", std::string("\x81\x0A", 2), std::string("\x81\x0A", 2)},
      {"F0 alone", "\xF0", ""},
      {"after a drop the copied 82 pairs with the 82 behind it", "\xF0\x41\x82\xF0", "\x41\x82"},
      {"after a drop the second F0 is a second byte", "\xF0\x41\x88\x9F\xF0\x42", "\x41\x88\x9F\xF0\x42"},
      {"pure ASCII unchanged", "Title of a Song (c)1990 ~!", "Title of a Song (c)1990 ~!"},
      {"empty", "", ""},
      {"F1 F2 F3 dropped, F4 kept", "\xF1\x41\xF2\x42\xF3\x43\xF4\x44", "\x41\x42\x43\xF4\x44"},
      {"1F becomes space, 20 and 7F stay", "\x1F\x20\x7F", "\x20\x20\x7F"},
      {"every control byte", "\x01\x09\x0D\x1B", "    "},
      {"lead byte at the end stays", "AB\x82", "AB\x82"},
      {"half-width katakana are one-byte", "\xB1\x0A", "\xB1\x20"},
      {"F0 as second byte of a kept char stays", "\x88\xF0\x41", "\x88\xF0\x41"},
      {"two-byte char then control", "\xE0\x40\x0A", "\xE0\x40\x20"},
      {"several drops in a row", "\xF0\xF0\xF0\x41", "\xF0\x41"},
  };
  for (const auto& c : cases) EXPECT_EQ(Sanitized(c.in), c.out) << c.name;
}

TEST(SanitizeTitle, NeverGrowsAndStopsAtTheNul) {
  char buffer[8] = {'\xF0', 'A', '\x0A', '\0', 'Z', 'Z', 'Z', 'Z'};
  SanitizeTitle(buffer);
  EXPECT_STREQ(buffer, "A ");
  EXPECT_EQ(std::string(buffer + 4, 4), "ZZZZ");  // behind the NUL: untouched
}

TEST(SanitizeTitle, LongestTitle) {
  std::string title;
  // Each of the 85 three-byte groups shrinks by one byte, giving 170 bytes of A and space.
  for (int i = 0; i < 85; ++i) title += "\xF0\x41\x0A";  // 255 bytes
  std::string expected;
  for (int i = 0; i < 85; ++i) expected += "A ";
  EXPECT_EQ(Sanitized(title), expected);
}

}  // namespace
