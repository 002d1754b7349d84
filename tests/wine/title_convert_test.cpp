// Strict code page 932 conversion of song titles, and the clean-up followed by
// the conversion, as the song loader and the playlist run them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "song/title_convert.h"
#include "song/title_sanitize.h"

namespace {

constexpr wchar_t kUntouched = 0xBEEF;

// Converts into a buffer of `capacity` units plus guard units behind it, and
// checks that at most min(capacity, 256) units were written.
std::wstring Converted(const std::string& bytes, size_t capacity = 256) {
  std::vector<wchar_t> dest(capacity + 16, kUntouched);
  ConvertTitle(bytes.c_str(), dest.data(), capacity);
  const size_t limit = std::min<size_t>(capacity, 256);
  for (size_t i = limit; i < dest.size(); ++i) {
    EXPECT_EQ(dest[i], kUntouched) << "unit " << i << " written beyond " << limit;
    if (dest[i] != kUntouched) break;
  }
  if (capacity == 0) return L"(untouched)";
  return std::wstring(dest.data(), std::find(dest.begin(), dest.begin() + limit, L'\0') - dest.begin());
}

TEST(ConvertTitle, ByteSequences) {
  const struct {
    const char* name;
    std::string bytes;
    std::wstring expected;
  } cases[] = {
      {"ASCII", "Song Title 1", L"Song Title 1"},
      {"hiragana", "\x82\xA0\x82\xA2", L"\u3042\u3044"},
      {"katakana", "\x83\x41\x83\x7E", L"\u30A2\u30DF"},
      {"kanji", "\x88\x9F", L"\u4E9C"},
      {"half-width katakana", "\xB1\xDF", L"\uFF71\uFF9F"},
      {"full-width space", "\x81\x40", L"\u3000"},
      {"lead byte E0", "\xE0\x40", L"\u6F3E"},
      {"mixed", "MDX \x89\xB9\x8A\x79 v1", L"MDX \u97F3\u697D v1"},
      {"empty", "", L""},
      {"lead byte at the end", "Song\x82", L""},
      {"lone lead byte", "\x88", L""},
      {"lead byte then control byte", "\x81\x0A", L""},
      {"lead byte then space",
       "\x82\x20"
       "abc",
       L""},
      {"lead byte then 7F", "\x82\x7F", L""},
      {"lead byte then FD", "\x82\xFD", L""},
      {"user-defined area", "\xF0\x40", L"\uE000"},
  };
  for (const auto& c : cases) EXPECT_EQ(Converted(c.bytes), c.expected) << c.name;
}

TEST(ConvertTitle, WritesAtMost256UnitsAndNeedsRoomForTheWhole) {
  const std::string longest(255, 'a');
  EXPECT_EQ(Converted(longest, 256), std::wstring(255, L'a'));
  EXPECT_EQ(Converted(longest, 2048), std::wstring(255, L'a'));  // 2048 given, 256 used
  EXPECT_EQ(Converted(std::string(256, 'a'), 2048), L"");        // does not fit in 256
  EXPECT_EQ(Converted(longest, 255), L"");                       // no room for the NUL
  EXPECT_EQ(Converted("abc", 3), L"");
  EXPECT_EQ(Converted("abc", 4), L"abc");
  EXPECT_EQ(Converted("\x82\xA0\x82\xA0", 3), L"\u3042\u3042");  // 4 bytes, 2 characters
  EXPECT_EQ(Converted("abc", 0), L"(untouched)");
}

TEST(ConvertTitle, RejectionClearsEarlierContents) {
  std::vector<wchar_t> dest(256, L'x');
  ConvertTitle("ok\x82", dest.data(), dest.size());
  EXPECT_EQ(dest[0], L'\0');
}

// The whole path a title takes: clean-up, then strict conversion.
TEST(SanitizeThenConvert, ByteExamples) {
  const struct {
    std::string bytes;
    std::wstring expected;
  } cases[] = {
      {"\x41\x0A\x42", L"A B"},
      {"\xF0\x41", L"A"},
      {"\x82\xA0\xF0\x41\x0A", L"\u3042A "},
      {"\xF0", L""},
      {"\xF0\x41\x82\xF0", L""},  // cleaned to 41 82: a lone lead byte
      // Cleaned to 41 88 9F F0 42: the kept F0 42 is a user-defined character.
      {"\xF0\x41\x88\x9F\xF0\x42", L"A\u4E9C\uE002"},
      {"Plain title", L"Plain title"},
      {"\x81\x0A", L""},  // the control byte stays as second byte; 81 0A is rejected
  };
  for (const auto& c : cases) {
    std::string buffer = c.bytes;
    SanitizeTitle(buffer.data());
    EXPECT_EQ(Converted(buffer.c_str()), c.expected);
  }
}

TEST(SanitizeThenConvert, TitleCutInsideATwoByteCharacterBecomesEmpty) {
  std::string title;
  while (title.size() < 254) title += "\x82\xA0";
  title += "\x82";  // 255 bytes: the cut left a lead byte
  std::string buffer = title;
  SanitizeTitle(buffer.data());
  EXPECT_EQ(buffer, title);
  EXPECT_EQ(Converted(buffer), L"");
  title.pop_back();
  EXPECT_EQ(Converted(title), std::wstring(127, L'\u3042'));
}

}  // namespace
