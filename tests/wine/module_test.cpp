// The module record, Init, Quit and About, as the player sees them through the DLL.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "plugin_fixture.h"

namespace {

using ModuleTest = PluginTest;

// Walks the list until two zero bytes in a row and returns it with both terminators, so an entry
// that differs only after its first zero still fails the compare. For "A\0\0" it stops at length 1
// and returns 3 bytes. The list must end with two zeros, or the scan runs on.
std::string FileTypes(const In_Module* module) {
  const char* list = module->FileExtensions;
  size_t length = 0;
  while (list[length] != 0 || list[length + 1] != 0) ++length;
  return std::string(list, length + 2);
}

// The length is given explicitly because the literal holds zeros: 3 + 1 + 22 + 2 = 28 bytes, the
// last two being the list's double terminator.
const std::string kMdxList("MDX\0MDX Audio File (*.MDX)\0\0", 28);

TEST_F(ModuleTest, RecordHasItsStaticContentsAndOneAddress) {
  Load();
  auto getModule =
      reinterpret_cast<GetInModuleFn>(reinterpret_cast<void*>(GetProcAddress(plugin.dll, "winampGetInModule2")));
  ASSERT_NE(getModule, nullptr);
  // Two lookups give the same pointer, so the record is one object and not rebuilt per call.
  EXPECT_EQ(getModule(), getModule());
  EXPECT_EQ(getModule(), module);
  EXPECT_EQ(module->version, 0x0F000100);
  EXPECT_STREQ(module->description, "Quellon v1.14.5 (x86)");
  EXPECT_EQ(module->is_seekable, 1);
  EXPECT_EQ(module->UsesOutputPlug, 1);
  EXPECT_EQ(FileTypes(module), kMdxList);
  // Every entry the player may call is checked, so a null one fails here instead of crashing
  // later.
  for (auto entry : {(void*)module->Config, (void*)module->About, (void*)module->Init, (void*)module->Quit,
                     (void*)module->GetFileInfo, (void*)module->InfoBox, (void*)module->IsOurFile, (void*)module->Play,
                     (void*)module->Pause, (void*)module->UnPause, (void*)module->IsPaused, (void*)module->Stop,
                     (void*)module->GetLength, (void*)module->GetOutputTime, (void*)module->SetOutputTime,
                     (void*)module->SetVolume, (void*)module->SetPan, (void*)module->EQSet}) {
    EXPECT_NE(entry, nullptr);
  }
  // Looking the record up starts nothing: no driver was loaded, no file written.
  EXPECT_TRUE(FakeDriverCalls().empty());
  // The settings file must still be absent, since only Init reads or writes it.
  EXPECT_EQ(GetFileAttributesW(SettingsFile().c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST_F(ModuleTest, IsOurFileClaimsNothingAndEqSetIsIgnored) {
  Start();
  for (const wchar_t* name : {L"song.mdx", L"SONG.MDX", L"C:\\music\\x.mdx", L"", L"a.pdx"}) {
    // The name's length is streamed on failure to show which case failed.
    EXPECT_EQ(module->IsOurFile(name), 0) << std::wstring(name).size();
  }
  char bands[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  const size_t callsBefore = FakeDriverCalls().size();
  // Ten bands and a preamp are passed; the driver log length must not change.
  module->EQSet(1, bands, 20);
  EXPECT_EQ(FakeDriverCalls().size(), callsBefore);
}

TEST_F(ModuleTest, InitLoadsTheDriverAndFetchesItsWorkAreaWithoutAMessage) {
  BoxWatcher boxes;
  Start();
  EXPECT_TRUE(boxes.Stop().empty());
  const auto sequence = FakeDriverCallSequence();
  // Init makes exactly two driver calls, the load and one work-area fetch, in that order.
  ASSERT_EQ(sequence.size(), 2u);
  EXPECT_EQ(sequence[0], kFakeLoad);
  EXPECT_EQ(sequence[1], kFakeGetWork);
  EXPECT_EQ(FakeDriverCalls()[1].args[0], kWorkSelectArea);
}

TEST_F(ModuleTest, QuitWithoutAStartedSongUnloadsWithoutDriverCalls) {
  Start();
  Shutdown();
  const auto sequence = FakeDriverCallSequence();
  // Quit adds exactly one call to the two from Init, and it is the unload.
  ASSERT_EQ(sequence.size(), 3u);
  EXPECT_EQ(sequence[2], kFakeUnload);
}

struct UnusableDriverCase {
  const char* name;
  DriverVariant variant;
  bool nullWork;
};

class UnusableDriverTest : public PluginTest, public ::testing::WithParamInterface<UnusableDriverCase> {};

TEST_P(UnusableDriverTest, ShowsOneErrorAndLeavesTheDriverAlone) {
  // Set before Start so the work-area fetch inside Init already returns null.
  FakeDriver().workIsNull = GetParam().nullWork;
  BoxWatcher boxes;
  Start(GetParam().variant);
  const auto seen = boxes.Stop();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].text, L"Failed to load mxdrv.dll.");
  EXPECT_EQ(seen[0].caption, L"v1.14.5");
  EXPECT_TRUE(seen[0].errorIcon);
  EXPECT_EQ(seen[0].owner, nullptr);  // owned by the desktop
  // The settings are loaded all the same, and the file-type list follows Enable.
  EXPECT_EQ(FileTypes(module), kMdxList);
  // The settings file is written even though the driver is unusable, and it holds only these two
  // bytes.
  EXPECT_EQ(ReadFileBytes(SettingsFile()), std::string("\xFF\xFE"));

  // Nothing later calls into a driver that is not there, nor shows another box.
  const size_t callsAfterInit = FakeDriverCalls().size();
  BoxWatcher later;
  module->Stop();
  module->SetOutputTime(1000);
  EXPECT_EQ(module->GetLength(), 0);
  module->Quit();
  // Quit was called directly here, so the fixture's flag is cleared to match.
  initialised = false;
  EXPECT_EQ(FakeDriverCalls().size(), callsAfterInit);
  EXPECT_TRUE(later.Stop().empty());
}

// The name lambda turns each case's name into the test's suffix.
INSTANTIATE_TEST_SUITE_P(Drivers, UnusableDriverTest,
                         ::testing::Values(UnusableDriverCase{"missing", DriverVariant::kMissing, false},
                                           UnusableDriverCase{"without_PlayAt", DriverVariant::kNoPlayAt, false},
                                           UnusableDriverCase{"null_work_area", DriverVariant::kComplete, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ModuleTest, AnIncompleteDriverIsUnloadedAgainAtOnce) {
  BoxWatcher boxes;
  Start(DriverVariant::kNoPlayAt);
  boxes.Stop();
  const auto sequence = FakeDriverCallSequence();
  // A driver lacking PlayAt is unloaded right after loading, with no work-area fetch between.
  ASSERT_EQ(sequence.size(), 2u);
  EXPECT_EQ(sequence[0], kFakeLoad);
  EXPECT_EQ(sequence[1], kFakeUnload);
}

TEST_F(ModuleTest, AboutShowsTheDriverVersionBelowTheName) {
  Start();
  BoxWatcher boxes;
  module->About(plugin.mainWindow);
  const auto seen = boxes.Stop();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].caption, L"About Quellon");
  EXPECT_EQ(seen[0].text, L"Quellon v1.14.5 By Orvik / Lemmiss .\nfake mxdrv 1.0");
  EXPECT_FALSE(seen[0].anyIcon);
  EXPECT_EQ(seen[0].owner, plugin.mainWindow);
  // About fetches the version text through the same work call, with the version selector.
  EXPECT_EQ(FakeDriverCallsOf(kFakeGetWork).back().args[0], kWorkSelectVersionText);
}

TEST_F(ModuleTest, AboutWidensHighBytesAndCutsLongVersionsAt255) {
  // 300 characters: "\xE9" then 299 times 'v'.
  std::memset(FakeDriver().versionText, 'v', 300);
  FakeDriver().versionText[0] = '\xE9';
  // A terminator at index 300 makes a 300-character string, longer than the 255 kept.
  FakeDriver().versionText[300] = 0;
  Start();
  BoxWatcher boxes;
  module->About(plugin.mainWindow);
  const auto seen = boxes.Stop();
  ASSERT_EQ(seen.size(), 1u);
  // 1 widened character plus 254 'v' gives the 255 characters kept from the 300 supplied.
  const std::wstring expected = L"Quellon v1.14.5 By Orvik / Lemmiss .\n\u00E9" + std::wstring(254, L'v');
  EXPECT_EQ(seen[0].text, expected);
}

TEST_F(ModuleTest, AboutWithoutADriverStillShowsTheName) {
  BoxWatcher initBox;
  Start(DriverVariant::kMissing);
  initBox.Stop();
  BoxWatcher boxes;
  module->About(plugin.mainWindow);
  const auto seen = boxes.Stop();
  ASSERT_EQ(seen.size(), 1u);
  // rfind at position 0 tests only the prefix; whatever follows the newline is not checked when no
  // driver is loaded.
  EXPECT_EQ(seen[0].text.rfind(L"Quellon v1.14.5 By Orvik / Lemmiss .\n", 0), 0u);
}

}  // namespace
