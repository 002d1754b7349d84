// Playlist titles and the information box, through the DLL, on real files.
#include <gtest/gtest.h>

#include <string>

#include "plugin_fixture.h"
#include "song_files.h"

namespace {

class SongInfoTest : public PluginTest {
 protected:
  void SetUp() override {
    PluginTest::SetUp();
    // Every test runs against a started plug-in and calls the module's exported functions through
    // it.
    Start();
  }
  std::wstring Write(const std::wstring& name, const std::string& bytes) {
    const std::wstring path = folder.File(name);
    // A failed write is recorded but does not stop the test, and the path is returned either way.
    EXPECT_TRUE(WriteFileBytes(path, bytes));
    return path;
  }
  // GetFileInfo's title for a file, and its length.
  std::pair<std::wstring, int> Info(const std::wstring& path) {
    wchar_t title[2048];
    // The buffer is prefilled with '#' and the length set to 12345, so a call that writes nothing
    // shows up as an unchanged value.
    std::fill(title, title + 2048, L'#');
    title[2047] = 0;
    int length = 12345;
    module->GetFileInfo(path.c_str(), title, &length);
    return {title, length};
  }
  // InfoBox's result and the box it showed.
  std::pair<int, std::vector<SeenBox>> Box(const std::wstring& path) {
    BoxWatcher boxes;
    // BoxWatcher records the message boxes shown while it lives, and Stop hands them back.
    const int result = module->InfoBox(path.c_str(), plugin.mainWindow);
    return {result, boxes.Stop()};
  }
};

TEST_F(SongInfoTest, TitleKeepsWhatFollowsAnLfAndLengthIsUnknown) {
  // The 19 bytes: the title "abc\ndef" ends at the CR, the PDX name "bank" runs from the 0x1A to
  // the NUL, and "body" follows.
  const std::wstring path = Write(L"a.mdx", std::string("abc\ndef\r\n\x1A"
                                                        "bank\0body",
                                                        19));
  const auto [title, length] = Info(path);
  // The LF inside the title becomes a space. Any file asked for by name reports the length -1000.
  EXPECT_EQ(title, L"abc def");
  EXPECT_EQ(length, -1000);
  const auto [result, boxes] = Box(path);
  EXPECT_EQ(result, 0);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, L"abc def\n\nMDXfile " + path + L"\nPDXfile bank");
  EXPECT_EQ(boxes[0].caption, L"a.mdx");
  EXPECT_FALSE(boxes[0].anyIcon);
  EXPECT_EQ(boxes[0].owner, plugin.mainWindow);
}

TEST_F(SongInfoTest, WithoutATitleThePathStandsIn) {
  const std::wstring path = Write(L"untitled.mdx", std::string("\r\n\x1A"
                                                               "bank\0",
                                                               8));
  // With an empty title, or an empty file, the full path is used as the title.
  EXPECT_EQ(Info(path).first, path);
  const std::wstring empty = Write(L"empty.mdx", "");
  EXPECT_EQ(Info(empty).first, empty);
  const auto [result, boxes] = Box(empty);
  EXPECT_EQ(result, 0);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, empty + L"\n\nMDXfile " + empty + L"\nPDXfile <none>");
}

TEST_F(SongInfoTest, LongTitlesAreCutAt255BytesBeforeConversion) {
  EXPECT_EQ(Info(Write(L"long.mdx", std::string(300, 'x'))).first, std::wstring(255, L'x'));
  // Cut in the middle of a two-byte character: the lone lead byte empties the title.
  std::string cut(254, 'x');
  cut += "\x82\xA0";
  cut += std::string(44, 'y');
  // 254 bytes plus a two-byte character are cut at 255, leaving the lead byte alone. The whole
  // conversion then fails instead of dropping just that byte.
  EXPECT_EQ(Info(Write(L"cut.mdx", cut)).first, L"");
}

TEST_F(SongInfoTest, PdxNamesAreWidenedByteForByte) {
  const std::wstring path = Write(L"hi.mdx", std::string("T\r\n\x1A\xE9\xFF\x80\0", 8));
  const auto [result, boxes] = Box(path);
  ASSERT_EQ(boxes.size(), 1u);
  // Each byte becomes the code point of the same value, with no code-page conversion: 0xE9 gives
  // U+00E9.
  EXPECT_EQ(boxes[0].text, L"T\n\nMDXfile " + path + L"\nPDXfile \u00E9\u00FF\u0080");
  // No 0x1A: no name.
  const auto [r2, noName] = Box(Write(L"noeof.mdx", "T\r\nbank"));
  ASSERT_EQ(noName.size(), 1u);
  EXPECT_NE(noName[0].text.find(L"\nPDXfile <none>"), std::wstring::npos);
}

TEST_F(SongInfoTest, MissingFileLeavesTheTitleAloneAndShowsNoBox) {
  const std::wstring missing = folder.File(L"missing.mdx");
  wchar_t title[2048] = L"untouched";
  int length = 0;
  module->GetFileInfo(missing.c_str(), title, &length);
  EXPECT_STREQ(title, L"untouched");
  // The title is left untouched, but the length is still set to -1000.
  EXPECT_EQ(length, -1000);
  const auto [result, boxes] = Box(missing);
  // InfoBox reports 1 and shows no box when the file cannot be read.
  EXPECT_EQ(result, 1);
  EXPECT_TRUE(boxes.empty());
  // Null title or length pointers are allowed.
  module->GetFileInfo(missing.c_str(), nullptr, nullptr);
}

TEST_F(SongInfoTest, NoNameReportsTheSongNowLoaded) {
  wchar_t title[2048] = L"junk";
  int length = -1;
  // With no name and nothing loaded, the title is empty and the length is 0.
  module->GetFileInfo(nullptr, title, &length);
  EXPECT_STREQ(title, L"");
  EXPECT_EQ(length, 0);

  FakeDriver().measuredLengthMs = 98765;
  const std::wstring song = Write(L"song.mdx", MdxFile("Loaded Song", "", "body"));
  ASSERT_EQ(module->Play(song.c_str()), 0);
  // The song now playing, asked by name, is read again.
  EXPECT_EQ(Info(song), std::make_pair(std::wstring(L"Loaded Song"), -1000));
  module->Stop();
  module->GetFileInfo(L"", title, &length);
  // An empty name reports the loaded song's title and measured length, still after Stop.
  EXPECT_STREQ(title, L"Loaded Song");
  EXPECT_EQ(length, 98765);
  module->GetFileInfo(nullptr, nullptr, &length);
  module->GetFileInfo(nullptr, title, nullptr);
}

TEST_F(SongInfoTest, CaptionIsTheNameAfterTheLastBackslash) {
  const std::wstring path = Write(L"song.mdx", MdxFile("T", "", ""));
  EXPECT_EQ(Box(path).second.at(0).caption, L"song.mdx");
  SetCurrentDirectoryW(folder.Path().c_str());
  // A bare relative name has no backslash, so the whole name is the caption.
  EXPECT_EQ(Box(L"song.mdx").second.at(0).caption, L"song.mdx");
  std::wstring slashed = path;
  for (wchar_t& c : slashed) c = c == L'\\' ? L'/' : c;
  // Forward slashes are not treated as separators, so the whole path becomes the caption.
  EXPECT_EQ(Box(slashed).second.at(0).caption, slashed);
  // The working directory is put back so the temporary folder can be removed later.
  SetCurrentDirectoryW(TestBinaryFolder().c_str());
}

TEST_F(SongInfoTest, OverlongInformationIsShortenedKeepingTitleAndLabels) {
  // A file more than 2047 units deep, with the longest title and PDX name.
  std::wstring dir = L"\\\\?\\" + folder.Path();
  while (dir.size() < 2000) {
    dir += L"\\" + std::wstring(200, L'd');
    ASSERT_TRUE(CreateDirectoryW(dir.c_str(), nullptr));
  }
  const std::string title(255, 't');
  const std::string pdxName(1000, 'p');
  const std::wstring path = dir + L"\\deep.mdx";
  ASSERT_TRUE(WriteFileBytes(path, title + "\r\n\x1A" + pdxName + std::string(1, '\0')));
  const auto [result, boxes] = Box(path);
  EXPECT_EQ(result, 0);
  ASSERT_EQ(boxes.size(), 1u);
  const std::wstring& text = boxes[0].text;
  EXPECT_EQ(text.size(), 2047u);
  // The box text is capped at 2047 units. The title and labels stay whole, and the path loses its
  // front, shown as "...", while its end is kept.
  EXPECT_EQ(text.rfind(std::wstring(255, L't') + L"\n\nMDXfile ...", 0), 0u);
  const size_t pdxLabel = text.find(L"\nPDXfile ");
  ASSERT_NE(pdxLabel, std::wstring::npos);
  // Only the first 1024 bytes are read: 255 title bytes and 3 line-end bytes leave 766 of the name.
  EXPECT_EQ(text.substr(pdxLabel - 9), L"\\deep.mdx\nPDXfile " + std::wstring(766, L'p'));
  EXPECT_EQ(boxes[0].caption, L"deep.mdx");
}

}  // namespace
