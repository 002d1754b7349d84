// The song loader against real files and the recording fake driver: what the
// driver is handed, in which order, and every way a load can fail.
#include <gtest/gtest.h>
#include <windows.h>
#include <psapi.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "driver/driver_api.h"
#include "driver/driver_session.h"
#include "plugin_fixture.h"
#include "settings/settings.h"
#include "song/song_loader.h"
#include "song_files.h"

namespace {

// Header fields in the buffers handed to the driver are big-endian, so they are read high byte
// first.
uint16_t Be16(const uint8_t* at) { return static_cast<uint16_t>(at[0] << 8 | at[1]); }

class SongLoaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetFakeDriverControl(FakeDriver());
    // 4 MiB per capture, filled with 0xCC so that bytes the loader never wrote stand apart from
    // the zeros it did write.
    mdxSeen.assign(4 << 20, 0xCC);
    pdxSeen.assign(4 << 20, 0xCC);
    // The tests read back from these captures what the fake driver was handed.
    FakeDriver().mdxCapture = mdxSeen.data();
    FakeDriver().mdxCaptureCapacity = static_cast<uint32_t>(mdxSeen.size());
    FakeDriver().pdxCapture = pdxSeen.data();
    FakeDriver().pdxCaptureCapacity = static_cast<uint32_t>(pdxSeen.size());
    FakeDriver().measuredLengthMs = 123456;
    // The complete fake driver is copied beside the temporary folder made the DLL search folder,
    // so LoadDriver finds this copy.
    ASSERT_TRUE(CopyFileW((TestBinaryFolder() + L"\\drivers\\complete\\mxdrv.dll").c_str(),
                          folder.File(L"mxdrv.dll").c_str(), FALSE));
    SetDllDirectoryW(folder.Path().c_str());
    // A fresh settings file in the temporary folder gives the defaults.
    LoadSettings(folder.File(L"quellon.ini").c_str());
    // Error boxes stay hidden unless a test clears this, as the failure tests do.
    Settings.IgnoreError = 1;
    SetPdxDirectory(pdxFolder.Path().c_str(), L".\\");
    ASSERT_TRUE(LoadDriver());
    // The title, length and session flag are global. They are reset so each test sees only what
    // its own load did.
    Song.CurrentTitle[0] = 0;
    Song.SongLengthMs = 0;
    DriverSession.Started = 0;
  }

  void TearDown() override {
    // A session is ended only if one was started, before the driver it runs on is unloaded.
    if (DriverSession.Started) EndDriverSession();
    UnloadDriver();
    // A null folder restores the default DLL search order.
    SetDllDirectoryW(nullptr);
  }

  // Writes `bytes` as song.mdx in the song folder and loads it.
  int Load(const std::string& bytes, const std::wstring& name = L"song.mdx") {
    const std::wstring path = songFolder.File(name);
    EXPECT_TRUE(WriteFileBytes(path, bytes));
    return LoadSong(GetDesktopWindow(), path.c_str());
  }

  const FakeDriverCallRecord& StartCall() {
    // Both records are static, so the returned reference stays valid after the local vector is
    // gone. Each call overwrites `last`, and with no Start call the zeroed `none` is returned.
    static FakeDriverCallRecord none{};
    const auto calls = FakeDriverCallsOf(kFakeStart);
    if (calls.empty()) return none;
    static FakeDriverCallRecord last;
    last = calls.back();
    return last;
  }

  TempDir folder;      // the DLL's folder
  TempDir songFolder;  // where the songs are
  TempDir pdxFolder;   // the PDX directory setting
  std::vector<uint8_t> mdxSeen;
  std::vector<uint8_t> pdxSeen;
};

TEST_F(SongLoaderTest, CallsTheDriverInOrderWithTheSettingsOfTheMoment) {
  Settings.SampleRate = 44100;
  Settings.PCMBuf = 7;
  Settings.Late = 300;
  Settings.ROMEO = 1;
  Settings.PCM8 = 1;
  Settings.Loop = 4;
  Settings.ChannelMask = 0x8001;
  ASSERT_EQ(Load(MdxFile("Song", "", "BODY")), 0);

  const std::vector<FakeDriverCall> expected = {kFakeLoad,    kFakeGetWork,         kFakeStart, kFakeTotalVolume,
                                                kFakeGetWork, kFakeMeasurePlayTime, kFakePlay};
  EXPECT_EQ(FakeDriverCallSequence(), expected);
  const auto calls = FakeDriverCalls();
  // The indexes follow the expected order: 2 is Start, 3 TotalVolume, 4 the second GetWork, 5
  // MeasurePlayTime and 6 Play.
  const FakeDriverCallRecord& start = calls[2];
  // Start receives the sample rate, PCMBuf in args[2], Late in args[3], the MDX buffer size in
  // args[4], the PDX buffer size in args[5] and ROMEO in args[6].
  EXPECT_EQ(start.args[0], 44100);
  EXPECT_EQ(start.args[1], 0);
  EXPECT_EQ(start.args[2], 7);
  EXPECT_EQ(start.args[3], 300);
  EXPECT_EQ(start.args[4], 65536);
  EXPECT_EQ(start.args[5], 0);  // no PDX bank
  EXPECT_EQ(start.args[6], 1);
  EXPECT_EQ(calls[3].args[0], 256);
  EXPECT_EQ(calls[4].args[0], kWorkSelectPcm8Flag);
  EXPECT_EQ(FakeDriver().pcm8Flag, 1);
  const FakeDriverCallRecord& measure = calls[5];
  const uint32_t fileSize = static_cast<uint32_t>(MdxFile("Song", "", "BODY").size());
  // The size handed over is the file plus the 8-byte header placed before it.
  EXPECT_EQ(measure.args[1], static_cast<int32_t>(fileSize + 8));
  EXPECT_EQ(measure.args[2], 0);  // null PDX buffer
  EXPECT_EQ(measure.args[3], 0);
  // The Loop setting reaches the driver as args[4].
  EXPECT_EQ(measure.args[4], 4);
  EXPECT_EQ(measure.args[5], 1);
  EXPECT_EQ(calls[6].args[0], measure.args[0]);  // the same buffer for both
  EXPECT_EQ(calls[6].args[1], static_cast<int32_t>(fileSize + 8));
  EXPECT_TRUE(FakeDriver().pdxWasNull);
  // The mask is applied after the song started.
  EXPECT_EQ(FakeDriver().work[kWorkChannelMask], 0x01);
  EXPECT_EQ(FakeDriver().work[0x43], 0x80);
  EXPECT_EQ(DriverSession.Started, 1);
  EXPECT_STREQ(Song.CurrentTitle, L"Song");
  EXPECT_EQ(Song.SongLengthMs, 123456);
}

TEST_F(SongLoaderTest, Pcm8SettingOffClearsTheDriversByte) {
  Settings.PCM8 = 0;
  ASSERT_EQ(Load(MdxFile("x", "", "b")), 0);
  EXPECT_EQ(FakeDriver().pcm8Flag, 0);
}

TEST_F(SongLoaderTest, TotalVolumeIsScaledTo256AndTruncated) {
  // The percentage is scaled as percent * 256 / 100, truncated and not clamped: 33 gives 8448 /
  // 100, which is 84, and 300 gives 768.
  for (const auto& [percent, expected] :
       std::vector<std::pair<int, int>>{{100, 256}, {50, 128}, {33, 84}, {300, 768}, {0, 0}}) {
    Settings.TotalVolume = percent;
    ASSERT_EQ(Load(MdxFile("x", "", "b")), 0);
    EXPECT_EQ(FakeDriverCallsOf(kFakeTotalVolume).back().args[0], expected) << percent;
    // Each pass ends its session so the next load starts a new one.
    EndDriverSession();
  }
}

// One layout case: a name for the test, the file bytes, the expected title, the big-endian body
// offset in buffer bytes 4-5, and single buffer bytes to check.
struct LayoutCase {
  const char* name;
  std::string file;
  const wchar_t* title;
  uint16_t bodyOffset;
  // Buffer bytes the scan turned to NUL, and bytes it must leave alone.
  std::vector<std::pair<size_t, uint8_t>> bytes;
};

class SongLayoutTest : public SongLoaderTest, public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(SongLayoutTest, BufferHeaderAndTitleAreAsTheDriverSeesThem) {
  const LayoutCase& c = GetParam();
  ASSERT_EQ(Load(c.file), 0);
  EXPECT_STREQ(Song.CurrentTitle, c.title);
  // Header as checked here: bytes 0-1 are zero, 2-3 hold 0xFFFF when no bank was loaded, 4-5 hold
  // the body offset, and 6-7 hold 8, where the file's own bytes begin.
  EXPECT_EQ(mdxSeen[0], 0);
  EXPECT_EQ(mdxSeen[1], 0);
  EXPECT_EQ(Be16(&mdxSeen[2]), 0xFFFF);  // no bank found
  EXPECT_EQ(Be16(&mdxSeen[4]), c.bodyOffset);
  EXPECT_EQ(Be16(&mdxSeen[6]), 8);
  for (const auto& [offset, value] : c.bytes) EXPECT_EQ(mdxSeen[offset], value) << "offset " << offset;
  EXPECT_EQ(FakeDriver().mdxPlayedSize, c.file.size() + 8);
}

// The file starts at buffer offset 8. In even_title, "AB" fills 8-9, CR and LF at 10-11 become
// NUL, 0x1A sits at 12, "bank" runs 13-16, its NUL is at 17 and the body starts at 18.
INSTANTIATE_TEST_SUITE_P(
    Layouts, SongLayoutTest,
    ::testing::Values(
        // Even title: the LF after the CR is the pad byte and becomes NUL.
        LayoutCase{"even_title",
                   MdxFile("AB", "bank", "BODY"),
                   L"AB",
                   18,
                   {{10, 0}, {11, 0}, {12, 0x1A}, {13, 'b'}, {17, 0}, {18, 'B'}}},
        // Odd title: the LF stays; step 5 passes over it.
        LayoutCase{
            "odd_title", MdxFile("ABC", "", "BODY"), L"ABC", 15, {{11, 0}, {12, 0x0A}, {13, 0x1A}, {14, 0}, {15, 'B'}}},
        // Title ended by LF, with a CR later on the line.
        LayoutCase{"lf_then_cr", std::string("ABC\nxy\r\x1A\0BODY", 13), L"ABC", 17, {{11, 0}, {12, 'x'}, {17, 'B'}}},
        // Only CR, LF, 0x1A.
        LayoutCase{"line_end_only", std::string("\r\n\x1A"), L"", 12, {{8, 0}, {9, 0}}},
        // The file ends with its 0x1A: empty name in the fill, empty body at N + 9.
        LayoutCase{"ends_with_eof", std::string("AB\r\n\x1A"), L"AB", 5 + 9, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// Every way a load fails, each with the one error box it shows: the message, the
// caption, the error icon, owned by the desktop window passed in; and what the
// driver saw of that load.
TEST_F(SongLoaderTest, EveryFailedLoadShowsOneErrorBox) {
  // Each case's expected box text is built in advance from the song's full path.
  const std::wstring song = songFolder.File(L"song.mdx");
  const std::wstring notMdx = L"Not a MDX file (" + song + L").";
  const std::wstring unreadable = L"Failed to read MDX file (" + song + L").";
  const std::wstring noDriver = L"Failed to initialize mxdrv.dll.";
  using Calls = std::vector<FakeDriverCallRecord>;
  auto count = [](const Calls& calls, FakeDriverCall kind) {
    return std::count_if(calls.begin(), calls.end(), [kind](const auto& c) { return c.call == kind; });
  };
  auto noStart = [&](const Calls& calls) { EXPECT_EQ(count(calls, kFakeStart), 0); };
  auto path = [](const std::wstring& p) { return L"Failed to read MDX file (" + p + L")."; };

  // A folder given as the song, a missing file, and a file another program holds locked.
  const std::wstring directory = songFolder.File(L"adir.mdx");
  ASSERT_TRUE(CreateDirectoryW(directory.c_str(), nullptr));
  const std::wstring locked = songFolder.File(L"locked.mdx");
  ASSERT_TRUE(WriteFileBytes(locked, MdxFile("x", "", "b")));
  // More than 259 characters. The message shows the path cut to its first 259.
  const std::wstring longPath = L"C:\\" + std::wstring(300, L'a') + L".mdx";
  // Packed bodies that are no valid stream.
  const std::string packed = Lzx(PatternBytes(4000));
  // Bytes 18-21 hold the packed body's unpacked size, high byte first, as smallSize's 0, 0, 0, 16
  // shows. Each variant damages the stream another way.
  const std::string truncated = packed.substr(0, packed.size() / 2);
  std::string hugeSize = packed;
  hugeSize[18] = hugeSize[19] = hugeSize[20] = hugeSize[21] = '\xFF';
  const std::string noMarker = packed.substr(0, 30) + std::string(20, 'z');
  std::string smallSize = packed;  // says 16 bytes, holds 4000
  smallSize[18] = smallSize[19] = smallSize[20] = 0;
  smallSize[21] = 16;
  // The truncated stream doubles as a corrupt bank for the "bad" case.
  ASSERT_TRUE(WriteFileBytes(songFolder.File(L"bad.pdx"), truncated));
  // Files one byte past the largest the loader takes on (sparse: nothing is written).
  auto makeOversized = [](const std::wstring& file) {
    HANDLE h = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    LARGE_INTEGER size{};
    // The file is lengthened to one byte past kLargestFile by moving the end, without writing any
    // data.
    size.QuadPart = static_cast<LONGLONG>(kLargestFile) + 1;
    EXPECT_TRUE(SetFilePointerEx(h, size, nullptr, FILE_BEGIN) && SetEndOfFile(h));
    CloseHandle(h);
  };
  const std::wstring oversizedSong = songFolder.File(L"huge.mdx");
  makeOversized(oversizedSong);
  makeOversized(songFolder.File(L"huge.pdx"));

  struct Case {
    std::string name;
    std::function<int()> load;
    std::wstring message;
    // When prefixOnly is set, only the start of the box text is compared.
    bool prefixOnly = false;
    // The check sees only the driver calls made during its own case.
    std::function<void(const Calls&)> check = [](const Calls&) {};
  };
  // The bytes are captured by value, so each case's loader outlives this argument.
  auto loadBytes = [this](std::string bytes) { return [this, bytes] { return Load(bytes); }; };
  auto loadPath = [](std::wstring p) { return [p] { return LoadSong(GetDesktopWindow(), p.c_str()); }; };
  // A 70000-byte title puts the body past what the 16-bit offset field can hold.
  std::vector<Case> cases = {
      {"empty", loadBytes(""), notMdx, false, noStart},
      {"no line end", loadBytes("ABCDEF"), notMdx, false, noStart},
      {"line end is the last byte", loadBytes("AB\r"), notMdx, false, noStart},
      {"LF and no CR after it", loadBytes("AB\nxyz\x1A"), notMdx, false, noStart},
      {"no 0x1A", loadBytes("AB\r\nxyz"), notMdx, false, noStart},
      {"name runs to the end",
       loadBytes("AB\r\n\x1A"
                 "bank"),
       notMdx, false, noStart},
      {"line ends only", loadBytes("\n\n\n\n\n\n"), notMdx, false, noStart},
      {"0x1A only", loadBytes("\x1A\x1A\x1A"), notMdx, false, noStart},
      {"body offset beyond 16 bits", loadBytes(MdxFile(std::string(70000, 'a'), "", "body")), L"Not a MDX file (",
       true},
      {"a folder", loadPath(directory), path(directory)},
      {"a missing file", loadPath(songFolder.File(L"missing.mdx")), path(songFolder.File(L"missing.mdx"))},
      {"a locked file",
       [&] {
         // Share mode 0 denies every other open, so the loader's read of the file must fail.
         HANDLE hold = CreateFileW(locked.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
         EXPECT_NE(hold, INVALID_HANDLE_VALUE);
         const int result = LoadSong(GetDesktopWindow(), locked.c_str());
         CloseHandle(hold);
         return result;
       },
       path(locked)},
      {"a relative path, made absolute",
       [&] {
         SetCurrentDirectoryW(songFolder.Path().c_str());
         const int result = LoadSong(GetDesktopWindow(), L"nothere.mdx");
         SetCurrentDirectoryW(TestBinaryFolder().c_str());  // a folder in use as the current one cannot be removed
         return result;
       },
       path(songFolder.File(L"nothere.mdx"))},
      {"a path longer than 259 characters", loadPath(longPath), path(longPath.substr(0, 259))},
      {"a truncated packed body", loadBytes(MdxFile("T", "", truncated)), unreadable, false, noStart},
      {"a packed body of a huge size", loadBytes(MdxFile("T", "", hugeSize)), unreadable, false, noStart},
      {"a packed body without its marker", loadBytes(MdxFile("T", "", noMarker)), unreadable, false, noStart},
      {"a packed body larger than it says", loadBytes(MdxFile("T", "", smallSize)), unreadable, false, noStart},
      {"a song too large to hold", loadPath(oversizedSong),
       L"Not enough memory to read MDX file (" + oversizedSong + L").", false, noStart},
      {"a bank too large to hold", loadBytes(MdxFile("T", "huge", "body")),
       L"Not enough memory to read PDX file (" + songFolder.File(L"huge.pdx") + L").", false, noStart},
      {"a corrupt bank names the bank", loadBytes(MdxFile("T", "bad", "body")),
       L"Failed to read PDX file (" + songFolder.File(L"bad.pdx") + L").", false, noStart},
      {"the driver fails to start",
       [&] {
         // A failing Start must stop the load before any volume or play call. The result is reset
         // so later cases start normally.
         FakeDriver().startResult = -1;
         const int result = Load(MdxFile("x", "", "b"));
         FakeDriver().startResult = 0;
         return result;
       },
       noDriver, false,
       [&](const Calls& calls) {
         EXPECT_EQ(count(calls, kFakePlay), 0);
         EXPECT_EQ(count(calls, kFakeTotalVolume), 0);
       }},
      {"no driver: fails before any call",
       [&] {
         UnloadDriver();
         // The count before and after must match: without a driver the loader fails before calling
         // anything.
         const size_t calls = FakeDriverCalls().size();
         const int result = Load(MdxFile("x", "", "b"));
         EXPECT_EQ(FakeDriverCalls().size(), calls);
         EXPECT_EQ(DriverSession.Started, 0);
         EXPECT_TRUE(LoadDriver());  // for what the fixture does after the test
         return result;
       },
       noDriver},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Set on each pass, since the fixture's default of 1 would hide the box.
    Settings.IgnoreError = 0;
    const size_t before = FakeDriverCalls().size();
    BoxWatcher boxes;
    EXPECT_EQ(c.load(), -1);
    const auto seen = boxes.Stop();
    const Calls all = FakeDriverCalls();
    // Only the calls recorded since `before` belong to this case.
    c.check(Calls(all.begin() + static_cast<std::ptrdiff_t>(before), all.end()));
    // Exactly one box per failure, never none and never two.
    ASSERT_EQ(seen.size(), 1u);
    if (c.prefixOnly) {
      EXPECT_EQ(seen[0].text.rfind(c.message, 0), 0u) << std::string(seen[0].text.begin(), seen[0].text.end());
    } else {
      EXPECT_EQ(seen[0].text, c.message);
    }
    EXPECT_EQ(seen[0].caption, L"v1.14.5");
    EXPECT_TRUE(seen[0].errorIcon);
    EXPECT_EQ(seen[0].owner, nullptr);
  }
}

TEST_F(SongLoaderTest, IgnoreErrorHidesTheMessageButStillFails) {
  // With errors ignored, the load still returns -1 but shows nothing.
  Settings.IgnoreError = 1;
  BoxWatcher boxes;
  EXPECT_EQ(LoadSong(GetDesktopWindow(), songFolder.File(L"missing.mdx").c_str()), -1);
  EXPECT_TRUE(boxes.Stop().empty());
}

TEST_F(SongLoaderTest, FailedLoadKeepsTitleLengthAndDriverState) {
  FakeDriver().measuredLengthMs = 5000;
  ASSERT_EQ(Load(MdxFile("First", "", "b")), 0);
  EndDriverSession();
  EXPECT_EQ(Load("no line end"), -1);
  // Any nonzero result from Start counts as a failure, not only -1.
  FakeDriver().startResult = 3;
  EXPECT_EQ(Load(MdxFile("Second", "", "b")), -1);
  // Neither failed load changes the first song's title or length, and no session is left started.
  EXPECT_STREQ(Song.CurrentTitle, L"First");
  EXPECT_EQ(Song.SongLengthMs, 5000);
  EXPECT_EQ(DriverSession.Started, 0);
}

TEST_F(SongLoaderTest, MdxBufferSizeFollowsTheFileSize) {
  for (const auto& [fileSize, bufferSize] :
       std::vector<std::pair<size_t, int>>{{100, 65536}, {57344, 65536}, {57345, 65537}, {200000, 208192}}) {
    const std::string head = MdxFile("T", "", "");
    // The song is padded with 'x' after its header up to the exact file size wanted.
    ASSERT_EQ(Load(head + std::string(fileSize - head.size(), 'x')), 0);
    EXPECT_EQ(StartCall().args[4], bufferSize) << fileSize;
    EXPECT_EQ(FakeDriver().mdxPlayedSize, fileSize + 8);
    EndDriverSession();
  }
}

TEST_F(SongLoaderTest, PdxBankIsFoundInSearchOrder) {
  ASSERT_TRUE(WriteFileBytes(songFolder.File(L"bank"), "beside, bare"));
  ASSERT_TRUE(WriteFileBytes(songFolder.File(L"bank.pdx"), "beside, .pdx"));
  ASSERT_TRUE(WriteFileBytes(pdxFolder.File(L"bank"), "directory, bare"));
  ASSERT_TRUE(WriteFileBytes(pdxFolder.File(L"bank.pdx"), "directory, .pdx"));
  // The search order: beside the song under the bare name, then with ".pdx", then the PDX
  // directory in the same two forms. Deleting each found file exposes the next one.
  const std::vector<std::pair<std::wstring, std::string>> order = {{songFolder.File(L"bank"), "beside, bare"},
                                                                   {songFolder.File(L"bank.pdx"), "beside, .pdx"},
                                                                   {pdxFolder.File(L"bank"), "directory, bare"},
                                                                   {pdxFolder.File(L"bank.pdx"), "directory, .pdx"}};
  for (const auto& [file, content] : order) {
    ASSERT_EQ(Load(MdxFile("T", "bank", "body")), 0);
    // A found bank puts 0x0000 where a missing one puts 0xFFFF.
    EXPECT_EQ(Be16(&mdxSeen[2]), 0x0000);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(&pdxSeen[10]), content.size()), content);
    EXPECT_EQ(FakeDriver().pdxPlayedSize, content.size() + 10);
    // The bank's data starts at offset 10, which bytes 4-5 record, behind a 10-byte header.
    EXPECT_EQ(pdxSeen[4], 0);
    EXPECT_EQ(pdxSeen[5], 10);
    // A bank of this size gets the 1 MiB minimum buffer.
    EXPECT_EQ(StartCall().args[5], 1048576);
    EndDriverSession();
    DeleteFileW(file.c_str());
  }
  // Found nowhere: the song plays without a bank.
  ASSERT_EQ(Load(MdxFile("T", "bank", "body")), 0);
  EXPECT_EQ(Be16(&mdxSeen[2]), 0xFFFF);
  EXPECT_TRUE(FakeDriver().pdxWasNull);
  EXPECT_EQ(FakeDriver().pdxPlayedSize, 0u);
  EXPECT_EQ(StartCall().args[5], 0);
}

TEST_F(SongLoaderTest, PdxBufferSizesAndTheEmptyBank) {
  for (const auto& [fileSize, bufferSize] :
       std::vector<std::pair<size_t, int>>{{0, 1048576}, {1040384, 1048576}, {1040385, 1048577}}) {
    ASSERT_TRUE(WriteFileBytes(songFolder.File(L"b.pdx"), std::string(fileSize, 'p')));
    ASSERT_EQ(Load(MdxFile("T", "b.pdx", "body")), 0);
    EXPECT_EQ(StartCall().args[5], bufferSize) << fileSize;
    EXPECT_EQ(FakeDriver().pdxPlayedSize, fileSize + 10);
    EXPECT_FALSE(FakeDriver().pdxWasNull);
    EndDriverSession();
  }
}

TEST_F(SongLoaderTest, AFolderNamedLikeTheBankIsNoBank) {
  Settings.IgnoreError = 0;
  ASSERT_TRUE(CreateDirectoryW(songFolder.File(L"dirbank").c_str(), nullptr));
  BoxWatcher boxes;
  // A folder matching the bank's name is passed over without an error box, and the song plays with
  // no bank.
  EXPECT_EQ(Load(MdxFile("T", "dirbank", "body")), 0);
  EXPECT_TRUE(boxes.Stop().empty());
  EXPECT_TRUE(FakeDriver().pdxWasNull);
}

TEST_F(SongLoaderTest, LzxBodyIsUnpackedInPlace) {
  const std::string body = PatternBytes(5000);
  const std::string file = MdxFile("Packed", "", Lzx(body));
  ASSERT_EQ(Load(file), 0);
  // 5264 is the 5000 unpacked bytes plus 256 plus the 8-byte header, as the bank case below adds
  // 256 and its 10-byte header.
  EXPECT_EQ(FakeDriver().mdxPlayedSize, 5264u);
  EXPECT_EQ(FakeDriverCallsOf(kFakeMeasurePlayTime).back().args[1], 5264);
  const uint16_t bodyOffset = Be16(&mdxSeen[4]);
  // The header, "Packed", CR and LF, 0x1A and the empty name's NUL put the body at 18.
  EXPECT_EQ(bodyOffset, 8 + 6 + 2 + 1 + 1);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(&mdxSeen[bodyOffset]), body.size()), body);
  // What lies behind the unpacked data up to the size handed over reads as zeros.
  for (size_t i = bodyOffset + body.size(); i < 5264; ++i) ASSERT_EQ(mdxSeen[i], 0) << i;
}

TEST_F(SongLoaderTest, LzxBodyLargerThanTheFileGrowsTheBuffer) {
  // 1 MB of zeros packs into a few kilobytes: the buffer sized from the file
  // could not hold it.
  const std::string body(1 << 20, '\0');
  ASSERT_EQ(Load(MdxFile("Big", "", Lzx(body))), 0);
  EXPECT_EQ(FakeDriver().mdxPlayedSize, (1u << 20) + 264);
  // The buffer must hold at least the played size plus the slack checked here.
  EXPECT_GE(static_cast<uint32_t>(StartCall().args[4]), (1u << 20) + 264 + 8182);
}

TEST_F(SongLoaderTest, LzxBankIsUnpackedToo) {
  const std::string bank = PatternBytes(300000, 7);
  ASSERT_TRUE(WriteFileBytes(songFolder.File(L"packed.pdx"), Lzx(bank)));
  ASSERT_EQ(Load(MdxFile("T", "packed", "body")), 0);
  EXPECT_EQ(FakeDriver().pdxPlayedSize, 300000u + 256 + 10);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(&pdxSeen[10]), bank.size()), bank);
}

TEST_F(SongLoaderTest, TitlesAreCleanedConvertedAndCut) {
  // The control byte 0x01 becomes a space, and the two two-byte characters are converted before
  // the title is stored.
  ASSERT_EQ(Load(MdxFile("\x82\xA0\x82\xA2 Title\x01", "", "b")), 0);
  EXPECT_STREQ(Song.CurrentTitle, L"\u3042\u3044 Title ");
  ASSERT_EQ(Load(MdxFile(std::string(300, 'T'), "", "b")), 0);
  EXPECT_EQ(std::wstring(Song.CurrentTitle), std::wstring(255, L'T'));
  // A lone lead byte left by the cut makes the title empty.
  ASSERT_EQ(Load(MdxFile(std::string(254, 'T') + "\x82\xA0", "", "b")), 0);
  EXPECT_STREQ(Song.CurrentTitle, L"");
}

TEST_F(SongLoaderTest, LongPdxNamesAreHandledSafely) {
  // 300-byte name: searched with its first 260 bytes; found nowhere, no crash.
  ASSERT_EQ(Load(MdxFile("T", std::string(300, 'n'), "body")), 0);
  // No bank is found and none is handed over, but the load still succeeds.
  EXPECT_TRUE(FakeDriver().pdxWasNull);
  // High bytes are widened one to one.
  ASSERT_TRUE(WriteFileBytes(songFolder.File(L"\u00E9t\u00E9.pdx"), "accented"));
  // The name bytes 0xE9 't' 0xE9 find a file whose name holds U+00E9, so each byte maps to the
  // code point of the same value.
  ASSERT_EQ(Load(MdxFile("T", "\xE9t\xE9", "body")), 0);
  EXPECT_FALSE(FakeDriver().pdxWasNull);
}

TEST_F(SongLoaderTest, BuffersAreReleasedAfterEveryLoad) {
  // A 2 MiB bank with every load makes any leak large enough to measure.
  ASSERT_TRUE(WriteFileBytes(songFolder.File(L"bank.pdx"), PatternBytes(2 << 20)));
  const std::string song = MdxFile("T", "bank", PatternBytes(100000));
  auto privateBytes = [] {
    PROCESS_MEMORY_COUNTERS_EX counters{};
    GetProcessMemoryInfo(GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters), sizeof counters);
    return counters.PrivateUsage;
  };
  // The first load happens before the baseline, so one-time allocations are not counted as growth.
  ASSERT_EQ(Load(song), 0);
  const size_t before = privateBytes();
  for (int i = 0; i < 60; ++i) {
    EndDriverSession();
    ASSERT_EQ(Load(song), 0);
    // Every pass also makes a failing load, so buffers must be released on the failure path too.
    ASSERT_EQ(Load("broken"), -1);
  }
  // 60 leaked loads would be over 120 MB.
  EXPECT_LT(privateBytes(), before + (16u << 20));
}

}  // namespace
