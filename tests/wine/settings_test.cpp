// The settings store against real INI files: LoadSettings, SaveSettings and the
// file-type switch, looked at from inside the plug-in.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/driver_api.h"
#include "host/module_state.h"
#include "settings/settings.h"
#include "temp_dir.h"

namespace {

// Reads the plug-in's file-type list, a run of NUL-terminated strings closed by one more NUL, by
// scanning for the first pair of adjacent NULs. It returns both final NULs so the result can be
// compared byte for byte: "\0\0" stops at length 0 and gives 2 bytes, and the MDX list stops at 26
// and gives 28.
std::string FileTypes() {
  const char* list = Module.Plugin.FileExtensions;
  size_t length = 0;
  while (list[length] != 0 || list[length + 1] != 0) ++length;
  return std::string(list, length + 2);
}

// The lengths are given explicitly because a std::string built from a bare literal would stop at
// the first embedded NUL.
const std::string kMdxList("MDX\0MDX Audio File (*.MDX)\0\0", 28);
const std::string kEmptyList("\0\0", 2);

// The file's lines, decoded from UTF-16LE (after its byte-order mark).
std::vector<std::wstring> Utf16Lines(const std::string& bytes) {
  std::vector<std::wstring> lines;
  // Without the FF FE mark the result is empty, so an ANSI file never matches a list of expected
  // lines.
  if (bytes.size() < 2 || bytes[0] != '\xFF' || bytes[1] != '\xFE') return lines;
  std::wstring text;
  // The i + 1 bound drops a lone trailing byte rather than reading past the end.
  for (size_t i = 2; i + 1 < bytes.size(); i += 2) {
    text.push_back(
        static_cast<wchar_t>(static_cast<unsigned char>(bytes[i]) | static_cast<unsigned char>(bytes[i + 1]) << 8));
  }
  std::wstring line;
  for (wchar_t c : text) {
    if (c == L'\r') continue;
    if (c == L'\n') {
      // Empty lines are dropped and CRs skipped, so CRLF endings and blank lines between sections
      // do not affect the comparison.
      if (!line.empty()) lines.push_back(line);
      line.clear();
    } else {
      line.push_back(c);
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

class SettingsTest : public ::testing::Test {
 protected:
  // Settings is global and survives from test to test; clearing the dirty flag keeps a write that
  // an earlier test asked for from leaking into this one.
  void SetUp() override { Settings.SettingsDirty = 0; }
  // As Init loads them: the record's file-type list follows Enable.
  void Load() {
    // The settings are loaded first, so the Enable value read from the file decides which list is
    // applied.
    LoadSettings(path.c_str());
    ApplyFileExtensions(Settings.Enable);
  }
  TempDir folder;
  // This relies on members being initialized in declaration order: folder exists before its File
  // is called.
  std::wstring path = folder.File(L"quellon.ini");
};

TEST_F(SettingsTest, MissingFileIsCreatedAsTwoBytesAndDefaultsApply) {
  // Set beforehand so the later zero shows that loading resets the mask rather than leaving it
  // alone.
  Settings.ChannelMask = 0x1234;
  Load();
  EXPECT_EQ(ReadFileBytes(path), std::string("\xFF\xFE"));
  EXPECT_EQ(Settings.SampleRate, 22050);
  EXPECT_EQ(Settings.PCMBuf, 5);
  EXPECT_EQ(Settings.Late, 500);
  EXPECT_EQ(Settings.PCM8, 1);
  EXPECT_EQ(Settings.Priority, 50);
  EXPECT_EQ(Settings.Loop, 3);
  EXPECT_EQ(Settings.Qtime, 2);
  EXPECT_EQ(Settings.TotalVolume, 100);
  EXPECT_EQ(Settings.FadeTime, 19);
  EXPECT_EQ(Settings.AGC, 0);
  EXPECT_EQ(Settings.ROMEO, 0);
  EXPECT_EQ(Settings.IgnoreError, 1);
  EXPECT_EQ(Settings.Enable, 1);
  EXPECT_STREQ(Settings.PdxDirectory, L"c:\\");
  EXPECT_EQ(Settings.ChannelMask, 0);
  EXPECT_EQ(Settings.SettingsDirty, 0);
  // Enable defaults to 1, and 1 selects the MDX list.
  EXPECT_EQ(FileTypes(), kMdxList);

  // Never confirmed: nothing is written.
  SaveSettings();
  EXPECT_EQ(ReadFileBytes(path), std::string("\xFF\xFE"));
}

TEST_F(SettingsTest, FirstSaveWritesSwitchKeysInOrderThenPathAsUtf16) {
  Load();
  Settings.Priority = -2;
  // The trailing backslash is added, so "D:\banks" is stored as "D:\banks\". The second argument
  // is used only when the first is empty, as the field-limit test shows.
  SetPdxDirectory(L"D:\\banks", L".\\");
  // SaveSettings writes only while this flag is set; without it the file would stay as two bytes.
  Settings.SettingsDirty = 1;
  SaveSettings();
  const std::vector<std::wstring> expected = {L"[Switch]",        L"SampleRate=22050", L"PCMBuf=5", L"Late=500",
                                              L"PCM8=1",          L"Priority=-2",      L"Loop=3",   L"Qtime=2",
                                              L"TotalVolume=100", L"FadeTime=19",      L"AGC=0",    L"ROMEO=0",
                                              L"IgnoreError=1",   L"Enable=1",         L"[Path]",   L"PDX=D:\\banks\\"};
  EXPECT_EQ(Utf16Lines(ReadFileBytes(path)), expected);

  // And it reads back the same, negative values included.
  Settings.Priority = 0;
  Load();
  EXPECT_EQ(Settings.Priority, -2);
  EXPECT_STREQ(Settings.PdxDirectory, L"D:\\banks\\");
}

TEST_F(SettingsTest, ExistingAnsiFileIsReadAndLeftAsItIs) {
  const std::string text = "[Switch]\r\nSampleRate=44100\r\nLoop=0\r\nPCMBuf=1000\r\nPriority=-2\r\nEnable=2\r\n";
  ASSERT_TRUE(WriteFileBytes(path, text));
  Load();
  // An existing file without the mark is read as it is and never rewritten.
  EXPECT_EQ(ReadFileBytes(path), text);
  EXPECT_EQ(Settings.SampleRate, 44100);
  EXPECT_EQ(Settings.Loop, 0);       // out of range, loaded unchanged
  EXPECT_EQ(Settings.PCMBuf, 1000);  // likewise
  EXPECT_EQ(Settings.Priority, -2);
  EXPECT_EQ(Settings.Qtime, 2);  // missing: default
  // Enable=2 is not 1, so no file types are offered.
  EXPECT_EQ(FileTypes(), kEmptyList);
}

TEST_F(SettingsTest, GarbageValuesGetTheReadersValueAndNoCrash) {
  ASSERT_TRUE(WriteFileBytes(path,
                             "[Switch]\r\nLoop=abc\r\nQtime=\r\nLate=12xyz\r\nFadeTime=99999999999999\r\n"
                             "[Path]\r\nPDX=\r\n"));
  Load();
  // Text that is not a number reads as 0, and a leading number followed by junk keeps its digits
  // (12xyz gives 12). The overflowing FadeTime is checked only for not crashing.
  EXPECT_EQ(Settings.Loop, 0);
  EXPECT_EQ(Settings.Late, 12);
  // An empty PDX value still gets its backslash.
  EXPECT_STREQ(Settings.PdxDirectory, L"\\");
}

TEST_F(SettingsTest, EnableSelectsTheFileTypeList) {
  // Only 1 selects the MDX list. 0, 2 and -1 all give the empty list, and each pass rewrites the
  // file and reloads it.
  for (const auto& [value, list] : std::vector<std::pair<std::string, std::string>>{
           {"1", kMdxList}, {"0", kEmptyList}, {"2", kEmptyList}, {"-1", kEmptyList}}) {
    ASSERT_TRUE(WriteFileBytes(path, "[Switch]\r\nEnable=" + value + "\r\n"));
    Load();
    EXPECT_EQ(FileTypes(), list) << "Enable=" << value;
  }
}

TEST_F(SettingsTest, PdxDirectoryGetsItsBackslash) {
  struct Case {
    const char* line;
    const wchar_t* expected;
  };
  for (const Case& c : {Case{"PDX=D:\\pdx\r\n", L"D:\\pdx\\"}, Case{"PDX=D:\\pdx\\\r\n", L"D:\\pdx\\"},
                        Case{"PDX=\r\n", L"\\"}, Case{"Other=1\r\n", L"c:\\"}}) {
    ASSERT_TRUE(WriteFileBytes(path, std::string("[Path]\r\n") + c.line));
    Load();
    EXPECT_STREQ(Settings.PdxDirectory, c.expected) << c.line;
  }
}

TEST_F(SettingsTest, DirectoryTextsAtTheFieldLimit) {
  // The field holds 259 characters. 259 leaves no room for the backslash, 258 gets it, 400 is cut
  // to 259 with no backslash, and empty text takes the fallback.
  const std::wstring full(259, L'd');
  SetPdxDirectory(full.c_str(), L".\\");
  EXPECT_EQ(std::wstring(Settings.PdxDirectory), full);  // no room: kept, never overrun
  SetPdxDirectory(std::wstring(258, L'd').c_str(), L".\\");
  EXPECT_EQ(std::wstring(Settings.PdxDirectory), std::wstring(258, L'd') + L"\\");
  SetPdxDirectory(std::wstring(400, L'e').c_str(), L".\\");
  EXPECT_EQ(std::wstring(Settings.PdxDirectory), std::wstring(259, L'e'));
  SetPdxDirectory(L"", L".\\");
  EXPECT_STREQ(Settings.PdxDirectory, L".\\");
}

TEST_F(SettingsTest, UnwritableFolderGivesDefaultsAndSilentSaves) {
  // The missing parent folders make the file impossible to create. Loading still yields defaults,
  // and a dirty save fails without a box or a file.
  const std::wstring nowhere = folder.File(L"missing\\deeper\\quellon.ini");
  LoadSettings(nowhere.c_str());
  EXPECT_EQ(Settings.SampleRate, 22050);
  EXPECT_STREQ(Settings.PdxDirectory, L"c:\\");
  Settings.SettingsDirty = 1;
  SaveSettings();
  EXPECT_EQ(GetFileAttributesW(nowhere.c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST_F(SettingsTest, PathOf259CharactersWorks) {
  // Nested folders until the folder is 247 characters long (the most a folder may
  // have), so that the settings path is exactly 259.
  std::wstring dir = folder.Path();
  while (dir.size() < 247) {
    // The room excludes the backslash about to be added, and each segment is at most 100
    // characters. A 40-character start grows to 141, then 242, then 247, and the 12 characters of
    // "\quellon.ini" make 259.
    const size_t room = 247 - dir.size() - 1;
    dir += L"\\" + std::wstring(std::min<size_t>(room == 0 ? 1 : room, 100), L'n');
    ASSERT_TRUE(CreateDirectoryW(dir.c_str(), nullptr)) << dir.size();
  }
  const std::wstring longPath = dir + L"\\quellon.ini";
  ASSERT_EQ(longPath.size(), 259u);
  LoadSettings(longPath.c_str());
  EXPECT_EQ(ReadFileBytes(longPath), std::string("\xFF\xFE"));
  Settings.SettingsDirty = 1;
  SaveSettings();
  // 16 lines: the [Switch] header, its 13 keys, [Path] and PDX.
  EXPECT_EQ(Utf16Lines(ReadFileBytes(longPath)).size(), 16u);
}

TEST_F(SettingsTest, ChannelMaskIsOneWordOfTheWorkArea) {
  alignas(8) unsigned char work[kWorkAreaBytes];
  // The buffer is filled with 0xAA so that any byte the call did not write is still recognizable.
  memset(work, 0xAA, sizeof work);
  DriverWork = work;
  // Only the low 16 bits are stored, low byte first: 0x18001 writes 0x01 and then 0x80, and the
  // bit above them touches nothing.
  ApplyChannelMask(0x18001);
  EXPECT_EQ(work[kWorkChannelMask], 0x01);
  EXPECT_EQ(work[kWorkChannelMask + 1], 0x80);
  EXPECT_EQ(work[kWorkChannelMask - 1], 0xAA);
  EXPECT_EQ(work[kWorkChannelMask + 2], 0xAA);
  DriverWork = nullptr;
  ApplyChannelMask(0xFFFF);  // without a driver: nothing, and no crash
}

}  // namespace
