// quellon-play run as a user runs it: a process of its own (a copy of the real
// quellon-play.exe in a fresh folder with the plug-in and the fake driver beside
// it), its exit status, its stdout and stderr, the WAV file it writes and the
// boxes it shows. The fake driver is scripted through the environment, since the
// tool runs in another process.
#include <gtest/gtest.h>
#include <windows.h>
#include <mmsystem.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "plugin_fixture.h"
#include "temp_dir.h"
#include "wav_header.h"

namespace {

constexpr DWORD kRunTimeoutMs = 60000;
// Once the child has ended, its output pipes close within moments; longer means
// another process holds them open and the readers would wait for ever.
constexpr DWORD kPipeCloseTimeoutMs = 30000;

std::string MdxSong(const std::string& title) { return title + "\r\n\x1A" + std::string(1, '\0') + "body"; }

std::wstring Quote(const std::wstring& argument) { return L"\"" + argument + L"\""; }

std::string Utf8(const std::wstring& text) {
  const int size =
      WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string bytes(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), bytes.data(), size, nullptr, nullptr);
  return bytes;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

// The lines quellon-play itself wrote to stderr as errors (Wine's sound libraries
// may add noise of their own on some machines).
std::vector<std::string> ErrorLines(const std::string& err) {
  std::vector<std::string> result;
  for (const std::string& line : Lines(err)) {
    if (line.rfind("quellon-play: ", 0) == 0) result.push_back(line);
  }
  return result;
}

struct ShownBox {
  std::wstring caption;
  std::wstring text;
  bool messageBox = false;  // false: another dialog (the configuration sheet)
};

struct RunResult {
  DWORD exitCode = 0xFFFFFFFF;
  bool timedOut = false;
  std::string out;
  std::string err;
  std::vector<ShownBox> boxes;
};

// Closes the dialogs the child shows, as a user pressing OK (message boxes) or
// Cancel (the configuration sheet) would, and records them.
void CloseChildDialogs(DWORD process, std::vector<HWND>& handled, std::vector<ShownBox>& boxes) {
  for (HWND dialog : VisibleDialogsOf(process)) {
    bool known = false;
    for (HWND seen : handled) known |= seen == dialog;
    if (known) continue;
    handled.push_back(dialog);
    ShownBox box;
    box.caption = TextOf(dialog);
    HWND textControl = GetDlgItem(dialog, 0xFFFF);
    box.messageBox = textControl != nullptr;
    box.text = TextOf(textControl);
    boxes.push_back(box);
    if (box.messageBox) {
      PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                   reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDOK)));
    } else {
      PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                   reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDCANCEL)));
    }
  }
}

// The environment of the test, without the fake driver's variables, plus a script.
std::vector<wchar_t> ChildEnvironment(const std::string& script) {
  std::vector<wchar_t> block;
  wchar_t* strings = GetEnvironmentStringsW();
  for (const wchar_t* entry = strings; *entry != 0; entry += wcslen(entry) + 1) {
    const std::wstring text(entry);
    if (text.rfind(L"QUELLON_FAKE_MXDRV_", 0) == 0) continue;
    block.insert(block.end(), text.begin(), text.end());
    block.push_back(0);
  }
  FreeEnvironmentStringsW(strings);
  if (!script.empty()) {
    const std::wstring entry = L"QUELLON_FAKE_MXDRV_SCRIPT=" + std::wstring(script.begin(), script.end());
    block.insert(block.end(), entry.begin(), entry.end());
    block.push_back(0);
  }
  block.push_back(0);
  return block;
}

std::string ReadAll(HANDLE pipe) {
  std::string bytes;
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0) bytes.append(buffer, got);
  return bytes;
}

// Runs `exe` with the arguments in `folder`, with stdin from NUL, stdout and stderr
// captured, the fake driver scripted by `script`, and dialogs closed as they come.
//
// Two rules keep another process from holding a run's output pipes open (the
// readers would then never see their end): the pipes' inheritable ends exist only
// while that one child is created (runs on other threads wait), and Wine's
// desktop process is running before any of them exists. Wine starts that process
// on demand, from the first program that needs a window (this test, or a child
// making its message window), and hands it that program's standard handles; it
// lives as long as this test does, so a run's pipe handed to it never closed.
RunResult RunProgram(const std::wstring& exe, const std::vector<std::wstring>& arguments, const std::wstring& folder,
                     const std::string& script = "") {
  static std::mutex inheritableHandles;
  RunResult result;
  GetDesktopWindow();
  std::unique_lock<std::mutex> creating(inheritableHandles);
  SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
  HANDLE outRead, outWrite, errRead, errWrite;
  if (!CreatePipe(&outRead, &outWrite, &inheritable, 0) || !CreatePipe(&errRead, &errWrite, &inheritable, 0)) {
    ADD_FAILURE() << "CreatePipe failed";
    return result;
  }
  SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(errRead, HANDLE_FLAG_INHERIT, 0);
  HANDLE input =
      CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable, OPEN_EXISTING, 0, nullptr);

  std::wstring commandLine = Quote(exe);
  for (const std::wstring& argument : arguments) commandLine += L" " + Quote(argument);
  std::vector<wchar_t> mutableLine(commandLine.begin(), commandLine.end());
  mutableLine.push_back(0);
  std::vector<wchar_t> environment = ChildEnvironment(script);

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = input;
  startup.hStdOutput = outWrite;
  startup.hStdError = errWrite;
  PROCESS_INFORMATION process{};
  // Wine's process creation now and then fails with ERROR_INTERNAL_ERROR under
  // load (seen once in a clean CI run); a second attempt is what a user would make.
  BOOL started = FALSE;
  for (int attempt = 0; attempt < 3 && !started; ++attempt) {
    if (attempt > 0) Sleep(200);
    started = CreateProcessW(exe.c_str(), mutableLine.data(), nullptr, nullptr, TRUE,
                             CREATE_UNICODE_ENVIRONMENT | CREATE_NO_WINDOW, environment.data(), folder.c_str(),
                             &startup, &process);
    if (!started && GetLastError() != ERROR_INTERNAL_ERROR) break;
  }
  CloseHandle(outWrite);
  CloseHandle(errWrite);
  CloseHandle(input);
  creating.unlock();
  if (!started) {
    ADD_FAILURE() << "CreateProcessW failed: " << GetLastError();
    CloseHandle(outRead);
    CloseHandle(errRead);
    return result;
  }
  std::atomic<int32_t> readersDone{0};
  std::thread outReader([&] {
    result.out = ReadAll(outRead);
    ++readersDone;
  });
  std::thread errReader([&] {
    result.err = ReadAll(errRead);
    ++readersDone;
  });

  std::vector<HWND> handled;
  const ULONGLONG deadline = GetTickCount64() + kRunTimeoutMs;
  while (WaitForSingleObject(process.hProcess, 20) == WAIT_TIMEOUT) {
    CloseChildDialogs(process.dwProcessId, handled, result.boxes);
    if (GetTickCount64() > deadline) {
      result.timedOut = true;
      TerminateProcess(process.hProcess, 99);
      WaitForSingleObject(process.hProcess, INFINITE);
      break;
    }
  }
  GetExitCodeProcess(process.hProcess, &result.exitCode);
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);
  const ULONGLONG pipesDeadline = GetTickCount64() + kPipeCloseTimeoutMs;
  while (readersDone.load() < 2 && GetTickCount64() < pipesDeadline) Sleep(20);
  if (readersDone.load() < 2) {
    // Said and ended here: the readers cannot be woken, and a test that waits for
    // ever says nothing at all.
    std::fprintf(stderr, "quellon-play ended (exit %lu) but another process still holds its output pipes open\n",
                 result.exitCode);
    std::fflush(stderr);
    std::_Exit(3);
  }
  outReader.join();
  errReader.join();
  CloseHandle(outRead);
  CloseHandle(errRead);
  return result;
}

// ---- WAV files ----------------------------------------------------------------------

struct WavFile {
  bool valid = false;
  std::string problem;
  bool rf64 = false;
  uint16_t formatTag = 0, channels = 0, bits = 0, blockAlign = 0;
  uint32_t rate = 0, byteRate = 0;
  std::vector<int16_t> samples;  // interleaved
  size_t frames() const { return channels != 0 ? samples.size() / channels : 0; }
};

uint32_t Le32(const std::string& b, size_t at) {
  return static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8 | static_cast<uint8_t>(b[at + 2]) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(b[at + 3])) << 24;
}
uint16_t Le16(const std::string& b, size_t at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8);
}

// Reads a RIFF WAV file chunk by chunk, as a strict reader would: every size must
// agree with the file.
WavFile ReadWav(const std::wstring& path) {
  WavFile wav;
  const std::string b = ReadFileBytes(path);
  if (b.size() < 12 || b.compare(0, 4, "RIFF") != 0 || b.compare(8, 4, "WAVE") != 0) {
    wav.problem = "no RIFF WAVE header";
    return wav;
  }
  if (Le32(b, 4) != b.size() - 8) {
    wav.problem = "RIFF size " + std::to_string(Le32(b, 4)) + " for a file of " + std::to_string(b.size());
    return wav;
  }
  bool haveFormat = false;
  for (size_t at = 12; at + 8 <= b.size();) {
    const std::string id = b.substr(at, 4);
    const uint32_t size = Le32(b, at + 4);
    if (at + 8 + size > b.size()) {
      wav.problem = "chunk " + id + " runs past the end";
      return wav;
    }
    if (id == "fmt ") {
      wav.formatTag = Le16(b, at + 8);
      wav.channels = Le16(b, at + 10);
      wav.rate = Le32(b, at + 12);
      wav.byteRate = Le32(b, at + 16);
      wav.blockAlign = Le16(b, at + 20);
      wav.bits = Le16(b, at + 22);
      haveFormat = true;
    } else if (id == "data") {
      if (!haveFormat) {
        wav.problem = "data before fmt";
        return wav;
      }
      if (at + 8 + size != b.size()) {
        wav.problem = "data size " + std::to_string(size) + " does not reach the end of the file";
        return wav;
      }
      wav.samples.resize(size / 2);
      std::memcpy(wav.samples.data(), b.data() + at + 8, wav.samples.size() * 2);
      wav.valid = true;
      return wav;
    }
    at += 8 + size + (size & 1);
  }
  wav.problem = "no data chunk";
  return wav;
}

double Rms(const std::vector<int16_t>& samples) {
  double sum = 0;
  for (int16_t s : samples) sum += static_cast<double>(s) * s;
  return samples.empty() ? 0 : std::sqrt(sum / samples.size());
}

// The frequency of a tone in the left channel, from its rising zero crossings.
double ToneHz(const WavFile& wav) {
  int crossings = 0;
  for (size_t i = 1; i < wav.frames(); ++i) {
    crossings += wav.samples[(i - 1) * 2] < 0 && wav.samples[i * 2] >= 0;
  }
  return wav.frames() > 0 ? crossings * static_cast<double>(wav.rate) / wav.frames() : 0;
}

bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// ---- The fixture ---------------------------------------------------------------------

constexpr int kBlockFrames = 4096;

class QuellonPlayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::wstring bin = TestBinaryFolder();
    ASSERT_TRUE(CopyFileW((bin + L"\\..\\..\\tools\\quellon-play\\quellon-play.exe").c_str(), Exe().c_str(), FALSE));
    ASSERT_TRUE(
        CopyFileW((bin + L"\\..\\..\\src\\in_quellon.dll").c_str(), folder.File(L"in_quellon.dll").c_str(), FALSE));
    ASSERT_TRUE(CopyFileW((bin + L"\\drivers\\complete\\mxdrv.dll").c_str(), folder.File(L"mxdrv.dll").c_str(), FALSE));
    ASSERT_TRUE(WriteFileBytes(folder.File(L"song.mdx"), MdxSong("Test Song")));
  }

  std::wstring Exe() const { return folder.File(L"quellon-play.exe"); }
  void Settings(const std::string& switches) const {
    ASSERT_TRUE(WriteFileBytes(folder.File(L"quellon.ini"), "[Switch]\r\n" + switches));
  }
  RunResult Tool(const std::vector<std::wstring>& arguments, const std::string& script = "") const {
    RunResult result = RunProgram(Exe(), arguments, folder.Path(), script);
    EXPECT_FALSE(result.timedOut) << "quellon-play did not end; stderr: " << result.err;
    return result;
  }

  TempDir folder;
};

// ---- Playing to a WAV file -------------------------------------------------------------

// Players started together where no quellon.ini exists yet, as two first runs:
// each plays with the defaults, and the one file the plug-in made is whole (the
// byte-order mark alone), with nothing left of the other attempts.
TEST_F(QuellonPlayTest, PlayersStartedTogetherMakeOneWholeSettingsFile) {
  ASSERT_EQ(GetFileAttributesW(folder.File(L"quellon.ini").c_str()), INVALID_FILE_ATTRIBUTES);
  std::vector<RunResult> results(4);
  std::vector<std::thread> runs;
  for (RunResult& result : results) {
    runs.emplace_back([&] { result = RunProgram(Exe(), {L"info", L"song.mdx"}, folder.Path(), "length_ms=3700"); });
  }
  for (std::thread& run : runs) run.join();
  for (const RunResult& result : results) {
    EXPECT_EQ(result.exitCode, 0u) << result.err;
    EXPECT_NE(result.out.find("0:03"), std::string::npos) << result.out;
  }
  EXPECT_EQ(ReadFileBytes(folder.File(L"quellon.ini")), std::string("\xFF\xFE", 2));
  WIN32_FIND_DATAW entry;
  HANDLE leftover = FindFirstFileW(folder.File(L"*.new").c_str(), &entry);
  EXPECT_EQ(leftover, INVALID_HANDLE_VALUE);
  if (leftover != INVALID_HANDLE_VALUE) FindClose(leftover);
}

TEST_F(QuellonPlayTest, PlaysASongThatEndsByItselfIntoAWavFile) {
  Settings("SampleRate=44100\r\n");
  const RunResult run = Tool({L"play", L"song.mdx", L"-o", L"out.wav"}, "tone=1000,end_after_blocks=40,length_ms=3700");
  EXPECT_EQ(run.exitCode, 0u) << run.err;
  EXPECT_EQ(run.out, "");
  EXPECT_TRUE(run.boxes.empty());
  // Status on stderr; no progress bar, since stderr is a pipe.
  EXPECT_NE(run.err.find("Playing \"Test Song\" (0:03) to out.wav"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("Wrote out.wav: 0:03.808 (167936 frames at 44100 Hz)"), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find('\r'), std::string::npos);
  EXPECT_TRUE(ErrorLines(run.err).empty()) << run.err;

  const WavFile wav = ReadWav(folder.File(L"out.wav"));
  ASSERT_TRUE(wav.valid) << wav.problem;
  EXPECT_EQ(wav.formatTag, 1);
  EXPECT_EQ(wav.channels, 2);
  EXPECT_EQ(wav.bits, 16);
  EXPECT_EQ(wav.rate, 44100u);
  EXPECT_EQ(wav.blockAlign, 4);
  EXPECT_EQ(wav.byteRate, 44100u * 4);
  // The end flag comes after 40 blocks; the block of the pass that notices it is
  // still written, then the plug-in posts its end-of-file message.
  EXPECT_EQ(wav.frames(), 41u * kBlockFrames);
  EXPECT_GT(Rms(wav.samples), 5000.0);  // the fake's 1000 Hz sine of amplitude 8000
  EXPECT_NEAR(ToneHz(wav), 1000.0, 2.0);
}

TEST_F(QuellonPlayTest, WavHeaderCarriesTheRateThePluginOpensWith) {
  for (int rate : {22050, 48000, 96000}) {
    Settings("SampleRate=" + std::to_string(rate) + "\r\n");
    const RunResult run = Tool({L"play", L"song.mdx", L"-o", L"out.wav", L"-q"}, "tone=440,end_after_blocks=5");
    EXPECT_EQ(run.exitCode, 0u) << rate << ": " << run.err;
    EXPECT_EQ(run.err, "") << rate;  // -q: nothing but errors
    const WavFile wav = ReadWav(folder.File(L"out.wav"));
    ASSERT_TRUE(wav.valid) << rate << ": " << wav.problem;
    EXPECT_EQ(wav.rate, static_cast<uint32_t>(rate));
    EXPECT_EQ(wav.byteRate, static_cast<uint32_t>(rate) * 4);
    EXPECT_EQ(wav.frames(), 6u * kBlockFrames) << rate;
    // Counting crossings is exact to one crossing over the file.
    EXPECT_NEAR(ToneHz(wav), 440.0, 2.0 * rate / wav.frames()) << rate;
  }
}

TEST_F(QuellonPlayTest, LoopingSongEndsAfterThePluginsFade) {
  // Loop 2: the loop counter reaches 2 after 10 blocks, the fade is asked for
  // before the 11th, the fake ends 10 blocks later, and one more block is written.
  Settings("SampleRate=44100\r\nLoop=2\r\n");
  const RunResult run = Tool({L"play", L"song.mdx", L"-o", L"out.wav"}, "tone=1000,blocks_per_loop=5,fade_blocks=10");
  EXPECT_EQ(run.exitCode, 0u) << run.err;
  const WavFile wav = ReadWav(folder.File(L"out.wav"));
  ASSERT_TRUE(wav.valid) << wav.problem;
  EXPECT_EQ(wav.frames(), 21u * kBlockFrames);
}

TEST_F(QuellonPlayTest, MaxSecondsCutsASongThatNeverEndsAtTheExactFrame) {
  Settings("SampleRate=44100\r\n");
  const RunResult run =
      Tool({L"play", L"song.mdx", L"-o", L"out.wav", L"--max-seconds", L"1.5"}, "tone=1000,length_ms=600000");
  EXPECT_EQ(run.exitCode, 0u) << run.err;
  EXPECT_NE(run.err.find("at the time limit"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("(10:00, plays 0:01 with --max-seconds)"), std::string::npos) << run.err;
  const WavFile wav = ReadWav(folder.File(L"out.wav"));
  ASSERT_TRUE(wav.valid) << wav.problem;
  EXPECT_EQ(wav.frames(), 66150u);
  EXPECT_GT(Rms(wav.samples), 5000.0);
}

TEST_F(QuellonPlayTest, StartSeeksAndTheWavBeginsAtTheSeekPoint) {
  // After MXDRV_PlayAt(p) the fake renders p / 10 in every sample; before it,
  // a tone. A file holding anything but 500 kept audio from before the seek.
  Settings("SampleRate=44100\r\n");
  const RunResult run = Tool({L"play", L"song.mdx", L"-o", L"out.wav", L"--start", L"5000", L"--max-seconds", L"1"},
                             "tone=1000,seek_marker=1");
  EXPECT_EQ(run.exitCode, 0u) << run.err;
  const WavFile wav = ReadWav(folder.File(L"out.wav"));
  ASSERT_TRUE(wav.valid) << wav.problem;
  ASSERT_EQ(wav.frames(), 44100u);
  size_t notMarker = 0;
  for (int16_t s : wav.samples) notMarker += s != 500;
  EXPECT_EQ(notMarker, 0u);
}

TEST_F(QuellonPlayTest, StartNearTheTimeLimitFadesFromTheSeekPoint) {
  // Qtime 2: after the seek to 119000 ms the position passes 120000 after 11
  // blocks of 92 ms, the fade is asked for before the 12th, the fake ends 5 blocks
  // later and one more block is written. Blocks from before the seek are not in
  // the file.
  Settings("SampleRate=44100\r\nQtime=2\r\n");
  const RunResult run =
      Tool({L"play", L"song.mdx", L"-o", L"out.wav", L"--start", L"119000"}, "tone=1000,fade_blocks=5");
  EXPECT_EQ(run.exitCode, 0u) << run.err;
  const WavFile wav = ReadWav(folder.File(L"out.wav"));
  ASSERT_TRUE(wav.valid) << wav.problem;
  EXPECT_EQ(wav.frames(), 17u * kBlockFrames);
}

TEST_F(QuellonPlayTest, DspTestLengthensEveryBlockByAQuarter) {
  Settings("SampleRate=44100\r\n");
  const RunResult run = Tool({L"play", L"song.mdx", L"-o", L"out.wav", L"--dsp-test"}, "tone=1000,end_after_blocks=40");
  EXPECT_EQ(run.exitCode, 0u) << run.err;
  const WavFile wav = ReadWav(folder.File(L"out.wav"));
  ASSERT_TRUE(wav.valid) << wav.problem;
  EXPECT_EQ(wav.frames(), 41u * kBlockFrames * 5 / 4);
  // Stretched, not padded: the tone comes out a quarter slower.
  EXPECT_NEAR(ToneHz(wav), 800.0, 4.0);
  EXPECT_GT(Rms(wav.samples), 5000.0);
}

// ---- Failures ------------------------------------------------------------------------

// Without an X display for the whole Wine session no box can appear at all; the
// line on stderr does not depend on one (a child without DISPLAY still reaches the
// test's display through Wine's desktop, so that case is not run here).
TEST_F(QuellonPlayTest, LoadFailuresSayWhyWhateverIgnoreErrorSays) {
  ASSERT_TRUE(WriteFileBytes(folder.File(L"bad.mdx"), std::string("no song here")));
  ASSERT_TRUE(WriteFileBytes(folder.File(L"locked.mdx"), MdxSong("Locked")));
  ASSERT_TRUE(CreateDirectoryW(folder.File(L"songs.mdx").c_str(), nullptr));
  // Held open without sharing, so the plug-in cannot read it.
  HANDLE lock = CreateFileW(folder.File(L"locked.mdx").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(lock, INVALID_HANDLE_VALUE);
  struct Case {
    std::vector<std::wstring> arguments;
    std::string line;        // the whole error line
    std::wstring pluginBox;  // the plug-in's box text with IgnoreError 0; empty: none
  };
  const std::vector<Case> cases = {
      {{L"play", L"bad.mdx", L"-o", L"out.wav"},
       "quellon-play: cannot play 'bad.mdx': Not a MDX file (bad.mdx).",
       L"Not a MDX file (" + folder.File(L"bad.mdx") + L")."},
      {{L"info", L"bad.mdx"},
       "quellon-play: cannot read 'bad.mdx': Not a MDX file (bad.mdx).",
       L"Not a MDX file (" + folder.File(L"bad.mdx") + L")."},
      {{L"play", L"locked.mdx", L"-o", L"out.wav"},
       "quellon-play: cannot play 'locked.mdx': Failed to read MDX file (locked.mdx).",
       L"Failed to read MDX file (" + folder.File(L"locked.mdx") + L")."},
      {{L"play", L"songs.mdx", L"-o", L"out.wav"}, "quellon-play: cannot open 'songs.mdx': is a directory", L""},
      {{L"info", L"songs.mdx"}, "quellon-play: cannot read 'songs.mdx': is a directory", L""},
  };
  for (const Case& c : cases) {
    for (const int ignoreError : {1, 0}) {
      const std::string what = c.line + " IgnoreError=" + std::to_string(ignoreError);
      Settings("SampleRate=44100\r\nIgnoreError=" + std::to_string(ignoreError) + "\r\n");
      const RunResult run = Tool(c.arguments);
      EXPECT_EQ(run.exitCode, 1u) << what;
      EXPECT_EQ(ErrorLines(run.err), std::vector<std::string>{c.line}) << what << "\n" << run.err;
      // The box as the plug-in shows it to the player: only with IgnoreError 0.
      if (ignoreError == 0 && !c.pluginBox.empty()) {
        ASSERT_EQ(run.boxes.size(), 1u) << what;
        EXPECT_EQ(run.boxes[0].caption, L"v1.14.5");
        EXPECT_EQ(run.boxes[0].text, c.pluginBox);
      } else {
        EXPECT_TRUE(run.boxes.empty()) << what;
      }
      EXPECT_FALSE(Exists(folder.File(L"out.wav"))) << "a failed song leaves no file";
    }
  }
  CloseHandle(lock);
}

TEST_F(QuellonPlayTest, MissingDriverIsReportedAfterThePluginsOwnMessage) {
  ASSERT_TRUE(DeleteFileW(folder.File(L"mxdrv.dll").c_str()));
  const RunResult run = Tool({L"play", L"song.mdx", L"-o", L"out.wav"});
  EXPECT_EQ(run.exitCode, 1u);
  ASSERT_EQ(run.boxes.size(), 1u);
  EXPECT_EQ(run.boxes[0].text, L"Failed to load mxdrv.dll.");
  const auto errors = ErrorLines(run.err);
  ASSERT_EQ(errors.size(), 1u) << run.err;
  EXPECT_NE(errors[0].find("mxdrv.dll could not be loaded"), std::string::npos) << errors[0];
  EXPECT_FALSE(Exists(folder.File(L"out.wav")));
}

TEST_F(QuellonPlayTest, PluginAndDriverAreFoundBesideAPluginNamedByPath) {
  // Nothing beside the program: the plug-in's own folder is searched for the driver.
  const std::wstring plugins = folder.File(L"plugins");
  ASSERT_TRUE(CreateDirectoryW(plugins.c_str(), nullptr));
  ASSERT_TRUE(MoveFileW(folder.File(L"in_quellon.dll").c_str(), (plugins + L"\\in_quellon.dll").c_str()));
  ASSERT_TRUE(MoveFileW(folder.File(L"mxdrv.dll").c_str(), (plugins + L"\\mxdrv.dll").c_str()));

  const RunResult missing = Tool({L"play", L"song.mdx", L"-o", L"out.wav"});
  EXPECT_EQ(missing.exitCode, 1u);
  ASSERT_EQ(ErrorLines(missing.err).size(), 1u) << missing.err;
  EXPECT_NE(missing.err.find("in_quellon.dll' not found"), std::string::npos) << missing.err;

  const RunResult run =
      Tool({L"play", L"song.mdx", L"-o", L"out.wav", L"--plugin", L"plugins\\in_quellon.dll"}, "end_after_blocks=3");
  EXPECT_EQ(run.exitCode, 0u) << run.err;
  EXPECT_TRUE(run.boxes.empty());
  EXPECT_TRUE(ReadWav(folder.File(L"out.wav")).valid);
  EXPECT_TRUE(Exists(plugins + L"\\quellon.ini")) << "the plug-in keeps its settings beside itself";
}

TEST_F(QuellonPlayTest, FailuresBeforePlayingEndWithOneLineAndStatusOne) {
  struct Case {
    std::vector<std::wstring> arguments;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {{L"play", L"missing.mdx", L"-o", L"out.wav"}, "cannot open 'missing.mdx': no such file"},
      {{L"play", L"song.mdx", L"-o", L"no-such-folder\\out.wav"}, "cannot write 'no-such-folder\\out.wav'"},
      {{L"infobox", L"missing.mdx"}, "cannot read 'missing.mdx'"},
  };
  for (const Case& c : cases) {
    const RunResult run = Tool(c.arguments);
    EXPECT_EQ(run.exitCode, 1u) << c.expected;
    EXPECT_EQ(run.out, "");
    const auto errors = ErrorLines(run.err);
    ASSERT_EQ(errors.size(), 1u) << run.err;
    EXPECT_NE(errors[0].find(c.expected), std::string::npos) << errors[0];
    EXPECT_TRUE(run.boxes.empty()) << c.expected;
  }
}

// An output that cannot be written names the system's reason, and leaves neither
// the file nor its staged .part behind; a folder in the way is found at once.
TEST_F(QuellonPlayTest, AnUnwritableOutputNamesTheReasonAndLeavesNoFile) {
  ASSERT_TRUE(CreateDirectoryW(folder.File(L"taken.wav").c_str(), nullptr));
  const struct {
    std::wstring output;
    std::string expected;
  } cases[] = {
      {L"no-such-folder\\out.wav", "cannot write 'no-such-folder\\out.wav': "},
      {L"taken.wav", "cannot write 'taken.wav': "},
  };
  for (const auto& c : cases) {
    const RunResult run = Tool({L"play", L"song.mdx", L"-o", c.output}, "end_after_blocks=3");
    EXPECT_EQ(run.exitCode, 1u) << c.expected;
    const auto errors = ErrorLines(run.err);
    ASSERT_EQ(errors.size(), 1u) << run.err;
    const std::string line = errors[0];
    ASSERT_NE(line.find(c.expected), std::string::npos) << line;
    EXPECT_GT(line.size(), line.find(c.expected) + c.expected.size() + 3) << "the reason is missing: " << line;
  }
  EXPECT_FALSE(Exists(folder.File(L"taken.wav.part")));
  EXPECT_FALSE(Exists(folder.File(L"no-such-folder")));
}

// A finished file is written beside its name and renamed into place: no .part stays.
TEST_F(QuellonPlayTest, AFinishedFileLeavesNoStagedPartBehind) {
  const RunResult run = Tool({L"play", L"song.mdx", L"-o", L"out.wav"}, "end_after_blocks=3");
  EXPECT_EQ(run.exitCode, 0u) << run.err;
  EXPECT_TRUE(ReadWav(folder.File(L"out.wav")).valid);
  EXPECT_FALSE(Exists(folder.File(L"out.wav.part")));
}

TEST_F(QuellonPlayTest, LiveWithoutASoundDeviceFailsClearlyAndAtOnce) {
  if (waveOutGetNumDevs() > 0) GTEST_SKIP() << "this machine has a sound device";
  const RunResult run = Tool({L"play", L"song.mdx"}, "tone=1000");
  EXPECT_EQ(run.exitCode, 1u);
  EXPECT_TRUE(run.boxes.empty()) << "the plug-in's 'outMod open error' box is not reached";
  const auto errors = ErrorLines(run.err);
  ASSERT_EQ(errors.size(), 1u) << run.err;
  EXPECT_NE(errors[0].find("cannot play live: no usable sound device"), std::string::npos) << errors[0];
}

// ---- Command line -----------------------------------------------------------------------

TEST_F(QuellonPlayTest, BadUsageEndsWithOneLineAndStatusTwo) {
  const std::vector<std::vector<std::wstring>> cases = {
      {},
      {L"frobnicate"},
      {L"play"},
      {L"play", L"a.mdx", L"b.mdx"},
      {L"play", L"song.mdx", L"--start", L"abc"},
      {L"play", L"song.mdx", L"--start", L"-5"},
      {L"play", L"song.mdx", L"--max-seconds", L"0"},
      {L"play", L"song.mdx", L"--max-seconds", L"1.2345"},
      {L"play", L"song.mdx", L"-o"},
      {L"play", L"song.mdx", L"--dsp-test=1"},
      {L"info"},
      {L"info", L"--bogus", L"song.mdx"},
      {L"info", L"song.mdx", L"--start", L"5"},
      {L"about", L"extra"},
      {L"infobox"},
      {L"help", L"nothing"},
      {L"play", L"song.mdx", L"-o", L"SONG.MDX"},  // would overwrite the song
  };
  for (const auto& arguments : cases) {
    std::wstring shown;
    for (const auto& a : arguments) shown += a + L" ";
    const RunResult run = Tool(arguments);
    EXPECT_EQ(run.exitCode, 2u) << Utf8(shown);
    EXPECT_EQ(run.out, "") << Utf8(shown);
    const auto lines = Lines(run.err);
    ASSERT_EQ(lines.size(), 1u) << Utf8(shown) << run.err;
    EXPECT_EQ(lines[0].rfind("quellon-play: ", 0), 0u) << lines[0];
    EXPECT_TRUE(run.boxes.empty());
  }
  EXPECT_EQ(ReadFileBytes(folder.File(L"song.mdx")), MdxSong("Test Song"));
}

TEST_F(QuellonPlayTest, HelpForEachCommand) {
  const std::vector<std::pair<std::vector<std::wstring>, std::string>> cases = {
      {{L"--help"}, "usage: quellon-play COMMAND"},
      {{L"help"}, "usage: quellon-play COMMAND"},
      {{L"play", L"--help"}, "usage: quellon-play play FILE"},
      {{L"help", L"play"}, "usage: quellon-play play FILE"},
      {{L"info", L"-h"}, "usage: quellon-play info FILE..."},
      {{L"about", L"--help"}, "usage: quellon-play about"},
      {{L"config", L"--help"}, "usage: quellon-play config"},
      {{L"infobox", L"--help"}, "usage: quellon-play infobox FILE"},
      {{L"settings", L"--help"}, "usage: quellon-play settings"},
  };
  for (const auto& [arguments, start] : cases) {
    const RunResult run = Tool(arguments);
    EXPECT_EQ(run.exitCode, 0u) << start;
    EXPECT_EQ(run.out.rfind(start, 0), 0u) << run.out;
    EXPECT_EQ(run.err, "");
  }
}

// ---- info ---------------------------------------------------------------------------------

TEST_F(QuellonPlayTest, InfoPrintsTitleAndMeasuredLengthPerLine) {
  ASSERT_TRUE(WriteFileBytes(folder.File(L"second.mdx"), MdxSong("Second\tTune")));
  // Shift_JIS "テスト".
  ASSERT_TRUE(WriteFileBytes(folder.File(L"kana.mdx"), MdxSong("\x83\x65\x83\x58\x83\x67")));
  // Qtime 3 (the default fade) cuts none of them: they play what they measure.
  Settings("Qtime=3\r\n");
  const RunResult run = Tool({L"info", L"song.mdx", L"second.mdx", L"kana.mdx"}, "length_ms=123456");
  EXPECT_EQ(run.exitCode, 0u) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out,
            "song.mdx\tTest Song\t2:03\t123456\t2:03\t123456\tsong end\t-\t-\t?\t-1\t-1\n"
            "second.mdx\tSecond Tune\t2:03\t123456\t2:03\t123456\tsong end\t-\t-\t?\t-1\t-1\n"
            "kana.mdx\t" +
                Utf8(L"\u30c6\u30b9\u30c8") + "\t2:03\t123456\t2:03\t123456\tsong end\t-\t-\t?\t-1\t-1\n");
}

TEST_F(QuellonPlayTest, InfoJsonIsOneObjectPerLine) {
  const RunResult run = Tool({L"info", L"--json", L"song.mdx", L"song.mdx"}, "length_ms=61000");
  EXPECT_EQ(run.exitCode, 0u) << run.err;
  const std::string object =
      "{\"file\": \"song.mdx\", \"title\": \"Test Song\", \"length_ms\": 61000, "
      "\"length\": \"1:01\", \"plays_ms\": 61000, \"plays\": \"1:01\", \"ends_by\": \"song end\", "
      "\"fade_start_ms\": null, \"pdx\": null, \"pdx_path\": null, \"pdx_found_in\": null, \"channels\": null, "
      "\"loop_start_ms\": null, \"loop_length_ms\": null}";
  EXPECT_EQ(run.out, "[\n" + object + ",\n" + object + "\n]\n");
}

TEST_F(QuellonPlayTest, InfoMarksSongsItCannotMeasure) {
  Settings("IgnoreError=1\r\n");
  ASSERT_TRUE(WriteFileBytes(folder.File(L"bad.mdx"), std::string("Not \"music\"\r\n")));
  const RunResult run = Tool({L"info", L"bad.mdx", L"missing.mdx", L"song.mdx"}, "length_ms=5000");
  EXPECT_EQ(run.exitCode, 1u);
  // The unreadable song keeps its line (the playlist shows it too), the missing one
  // has none; each has one error line.
  EXPECT_EQ(run.out,
            "bad.mdx\tNot \"music\"\t?\t-1\t?\t-1\t?\t-\t-\t?\t-1\t-1\n"
            "song.mdx\tTest Song\t0:05\t5000\t0:05\t5000\tsong end\t-\t-\t?\t-1\t-1\n");
  const auto errors = ErrorLines(run.err);
  ASSERT_EQ(errors.size(), 2u) << run.err;
  EXPECT_NE(errors[0].find("cannot read 'bad.mdx'"), std::string::npos);
  EXPECT_NE(errors[1].find("cannot read 'missing.mdx': no such file"), std::string::npos);

  const RunResult json = Tool({L"info", L"--json", L"bad.mdx"});
  EXPECT_EQ(json.out,
            "[\n{\"file\": \"bad.mdx\", \"title\": \"Not \\\"music\\\"\", \"length_ms\": null, \"length\": null, "
            "\"plays_ms\": null, \"plays\": null, \"ends_by\": null, \"fade_start_ms\": null, \"pdx\": null, "
            "\"pdx_path\": null, \"pdx_found_in\": null, \"channels\": null, \"loop_start_ms\": null, "
            "\"loop_length_ms\": null}\n]\n");
}

// ---- Sample banks --------------------------------------------------------------------------

TEST_F(QuellonPlayTest, MissingSampleBankIsWarnedAboutOnceWithThePlacesLookedAt) {
  const std::wstring banks = folder.File(L"banks");
  ASSERT_TRUE(CreateDirectoryW(banks.c_str(), nullptr));
  ASSERT_TRUE(WriteFileBytes(folder.File(L"quellon.ini"), "[Path]\r\nPDX=" + Utf8(banks) + "\r\n"));
  // The song names "drums" in its header, behind the 0x1A.
  ASSERT_TRUE(WriteFileBytes(folder.File(L"drums.mdx"),
                             "Drum Song\r\n\x1A" + std::string("drums") + std::string(1, '\0') + "body"));

  const RunResult play = Tool({L"play", L"drums.mdx", L"-o", L"out.wav"}, "end_after_blocks=3");
  EXPECT_EQ(play.exitCode, 0u) << play.err;
  EXPECT_TRUE(ReadWav(folder.File(L"out.wav")).valid) << "the song still plays, without samples";
  const std::string looked =
      "quellon-play: warning: the song names the sample bank 'drums', found nowhere "
      "(looked for drums and drums.pdx beside the song, " +
      Utf8(banks) + "\\drums and " + Utf8(banks) + "\\drums.pdx in PdxDirectory): it plays without samples";
  EXPECT_EQ(ErrorLines(play.err), std::vector<std::string>{looked}) << play.err;

  const RunResult missing = Tool({L"info", L"--json", L"drums.mdx"}, "length_ms=1000");
  EXPECT_EQ(missing.exitCode, 0u) << missing.err;
  EXPECT_NE(missing.out.find("\"pdx\": \"drums\", \"pdx_path\": null, \"pdx_found_in\": null, "), std::string::npos)
      << missing.out;
  EXPECT_EQ(ErrorLines(missing.err), std::vector<std::string>{looked});

  // Found in PdxDirectory, with the extension the loader adds: no warning.
  ASSERT_TRUE(WriteFileBytes(banks + L"\\drums.pdx", std::string(64, '\0')));
  const RunResult found = Tool({L"info", L"--json", L"drums.mdx"}, "length_ms=1000");
  EXPECT_EQ(found.exitCode, 0u) << found.err;
  EXPECT_EQ(found.err, "");
  std::string escaped;
  for (char c : Utf8(banks + L"\\drums.pdx")) escaped += c == '\\' ? std::string("\\\\") : std::string(1, c);
  EXPECT_NE(found.out.find("\"pdx\": \"drums\", \"pdx_path\": \"" + escaped + "\", \"pdx_found_in\": \"pdx folder\", "),
            std::string::npos)
      << found.out;

  // Beside the song comes first.
  ASSERT_TRUE(WriteFileBytes(folder.File(L"drums"), std::string(64, '\0')));
  const RunResult beside = Tool({L"info", L"--json", L"drums.mdx"}, "length_ms=1000");
  EXPECT_NE(beside.out.find("\"pdx_path\": \"drums\", \"pdx_found_in\": \"song folder\", "), std::string::npos)
      << beside.out;
}

// ---- Paths as the user wrote them ------------------------------------------------------------

TEST_F(QuellonPlayTest, LinuxPathsComeBackAsLinuxPaths) {
  // scripts/quellon-play hands an absolute Linux path over as the same path on Z:.
  using UnixName = char*(CDECL*)(const wchar_t*);
  const auto unixName = reinterpret_cast<UnixName>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  ASSERT_NE(unixName, nullptr) << "runs under Wine";
  char* linuxFolder = unixName(folder.Path().c_str());
  ASSERT_NE(linuxFolder, nullptr);
  const std::string linux(linuxFolder);
  HeapFree(GetProcessHeap(), 0, linuxFolder);
  std::wstring onZ = L"Z:";
  for (char c : linux) onZ += c == '/' ? L'\\' : static_cast<wchar_t>(static_cast<unsigned char>(c));
  ASSERT_TRUE(WriteFileBytes(folder.File(L"bad.mdx"), std::string("no song here")));

  const RunResult info = Tool({L"info", onZ + L"\\song.mdx", onZ + L"\\bad.mdx"}, "length_ms=5000");
  EXPECT_EQ(info.exitCode, 1u);
  EXPECT_EQ(Lines(info.out)[0].substr(0, linux.size() + 10), linux + "/song.mdx\t") << info.out;
  EXPECT_EQ(ErrorLines(info.err), std::vector<std::string>{"quellon-play: cannot read '" + linux +
                                                           "/bad.mdx': Not a MDX file (" + linux + "/bad.mdx)."})
      << info.err;

  const RunResult play = Tool({L"play", onZ + L"\\song.mdx", L"-o", onZ + L"\\out.wav"}, "end_after_blocks=2");
  EXPECT_EQ(play.exitCode, 0u) << play.err;
  EXPECT_NE(play.err.find("Wrote " + linux + "/out.wav: "), std::string::npos) << play.err;
  EXPECT_EQ(play.err.find("Z:"), std::string::npos) << play.err;
}

// ---- Settings from the command line -------------------------------------------------------------

std::wstring Utf16Text(const std::string& bytes) {
  std::wstring text;
  for (size_t i = 2; i + 1 < bytes.size(); i += 2) {
    text += static_cast<wchar_t>(static_cast<uint8_t>(bytes[i]) | static_cast<uint8_t>(bytes[i + 1]) << 8);
  }
  return text;
}

TEST_F(QuellonPlayTest, SettingsArePrintedAndWrittenAsThePluginReadsThem) {
  const std::string iniShown = "; " + Utf8(folder.File(L"quellon.ini"));
  const RunResult fresh = Tool({L"settings"});
  EXPECT_EQ(fresh.exitCode, 0u) << fresh.err;
  const auto freshLines = Lines(fresh.out);
  ASSERT_EQ(freshLines.size(), 17u) << fresh.out;
  EXPECT_EQ(freshLines[0], iniShown + " (no such file yet: every setting is its default)");
  EXPECT_EQ(freshLines[1], "[Switch]");
  EXPECT_EQ(freshLines[2], "SampleRate=22050 (default)");
  EXPECT_EQ(freshLines[6], "Priority=50 (default)");
  EXPECT_EQ(freshLines[7], "Loop=3 (default)");
  EXPECT_EQ(freshLines[15], "[Path]");
  EXPECT_EQ(freshLines[16], "PDX=c:\\ (default)");
  EXPECT_FALSE(Exists(folder.File(L"quellon.ini"))) << "printing creates nothing";

  const RunResult set = Tool({L"settings", L"sampleRATE=48000", L"Qtime=+07", L"Priority=-2", L"PDX=C:\\banks"});
  EXPECT_EQ(set.exitCode, 0u) << set.err;
  EXPECT_TRUE(ErrorLines(set.err).empty()) << set.err;
  const std::string bytes = ReadFileBytes(folder.File(L"quellon.ini"));
  ASSERT_GE(bytes.size(), 2u);
  EXPECT_EQ(bytes.substr(0, 2), "\xFF\xFE") << "UTF-16, as the plug-in creates it";
  EXPECT_EQ(Utf16Text(bytes), L"[Switch]\r\nSampleRate=48000\r\nQtime=7\r\nPriority=-2\r\n[Path]\r\nPDX=C:\\banks\r\n");

  const RunResult shown = Tool({L"settings"});
  const auto lines = Lines(shown.out);
  ASSERT_EQ(lines.size(), 17u) << shown.out;
  EXPECT_EQ(lines[0], iniShown);
  EXPECT_EQ(lines[2], "SampleRate=48000");
  EXPECT_EQ(lines[6], "Priority=-2");
  EXPECT_EQ(lines[7], "Loop=3 (default)");
  EXPECT_EQ(lines[8], "Qtime=7");
  EXPECT_EQ(lines[16], "PDX=C:\\banks\\");

  // The plug-in reads what was written.
  const RunResult play = Tool({L"play", L"song.mdx", L"-o", L"out.wav", L"-q"}, "end_after_blocks=2");
  EXPECT_EQ(play.exitCode, 0u) << play.err;
  EXPECT_EQ(ReadWav(folder.File(L"out.wav")).rate, 48000u);

  // A value outside the sheet's range is written, with a warning.
  const RunResult outside = Tool({L"settings", L"Loop=0"});
  EXPECT_EQ(outside.exitCode, 0u);
  ASSERT_EQ(ErrorLines(outside.err).size(), 1u) << outside.err;
  EXPECT_NE(outside.err.find("Loop=0 is outside what the settings sheet keeps (1 to 99)"), std::string::npos);
}

TEST_F(QuellonPlayTest, SettingsRefuseUnknownKeysAndNonNumbersAndWriteNothing) {
  ASSERT_TRUE(Tool({L"settings", L"Loop=4"}).exitCode == 0u);
  const std::string before = ReadFileBytes(folder.File(L"quellon.ini"));
  struct Case {
    std::vector<std::wstring> arguments;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {{L"settings", L"Bogus=1"}, "unknown setting 'Bogus'"},
      {{L"settings", L"Loop=abc"}, "Loop needs a whole number"},
      {{L"settings", L"Loop=5", L"Qtime=two"}, "Qtime needs a whole number"},
      {{L"settings", L"Loop="}, "Loop needs a whole number"},
      {{L"settings", L"Loop=2.5"}, "Loop needs a whole number"},
      {{L"settings", L"Loop=2147483648"}, "Loop needs a whole number"},
      {{L"settings", L"Loop"}, "'Loop' is not KEY=VALUE"},
      {{L"settings", L"PDX="}, "PDX needs a folder"},
  };
  for (const Case& c : cases) {
    const RunResult run = Tool(c.arguments);
    EXPECT_EQ(run.exitCode, 2u) << c.reason;
    const auto lines = Lines(run.err);
    ASSERT_EQ(lines.size(), 1u) << run.err;
    EXPECT_EQ(lines[0].rfind("quellon-play: " + c.reason, 0), 0u) << lines[0];
    EXPECT_EQ(ReadFileBytes(folder.File(L"quellon.ini")), before) << c.reason;
  }
}

TEST_F(QuellonPlayTest, EightBitLinesAfterAUtf16MarkAreIgnoredAndSaidSo) {
  // What "echo Loop=1 >> quellon.ini" does to the file the plug-in created.
  ASSERT_TRUE(WriteFileBytes(folder.File(L"quellon.ini"),
                             "\xFF\xFE"
                             "[Switch]\r\nLoop=1\r\n"));
  const RunResult run = Tool({L"settings"});
  EXPECT_EQ(run.exitCode, 0u);
  EXPECT_NE(run.out.find("\nLoop=3 (default)\n"), std::string::npos) << run.out;
  ASSERT_EQ(ErrorLines(run.err).size(), 1u) << run.err;
  EXPECT_NE(run.err.find("begins with a UTF-16 byte-order mark but holds 8-bit text"), std::string::npos);
}

// ---- The plug-in's dialogs -------------------------------------------------------------------

TEST_F(QuellonPlayTest, AboutAndInfoBoxShowThePluginsBoxes) {
  const RunResult about = Tool({L"about"});
  EXPECT_EQ(about.exitCode, 0u) << about.err;
  ASSERT_EQ(about.boxes.size(), 1u);
  EXPECT_EQ(about.boxes[0].caption, L"About Quellon");
  EXPECT_EQ(about.boxes[0].text, L"Quellon v1.14.5 By Orvik / Lemmiss .\nfake mxdrv 1.0");

  const RunResult info = Tool({L"infobox", L"song.mdx"});
  EXPECT_EQ(info.exitCode, 0u) << info.err;
  ASSERT_EQ(info.boxes.size(), 1u);
  EXPECT_EQ(info.boxes[0].caption, L"song.mdx");
  EXPECT_EQ(info.boxes[0].text.rfind(L"Test Song\n\nMDXfile " + folder.File(L"song.mdx"), 0), 0u);
}

TEST_F(QuellonPlayTest, ConfigShowsTheSettingsSheet) {
  const RunResult run = Tool({L"config"});
  EXPECT_EQ(run.exitCode, 0u) << run.err;
  ASSERT_GE(run.boxes.size(), 1u);
  EXPECT_FALSE(run.boxes[0].messageBox) << "a property sheet, not a message box";
}

// ---- The header of large files -----------------------------------------------------------------

TEST(WavHeaderTest, PlainRiffUpTo2GiBThenRf64) {
  const WavFormat format{44100, 2, 16};
  struct Case {
    uint64_t dataBytes;
    bool rf64;
  };
  const uint64_t largestPlain = 0x7FFFFFFFull - (kWavHeaderBytes - 8);
  for (const Case c : {Case{0, false}, Case{167936 * 4, false}, Case{largestPlain, false}, Case{largestPlain + 4, true},
                       Case{3ull << 30, true}, Case{5ull << 30, true}}) {
    const auto h = ComposeWavHeader(format, c.dataBytes);
    const std::string b(h.begin(), h.end());
    auto le64 = [&](size_t at) { return Le32(b, at) | static_cast<uint64_t>(Le32(b, at + 4)) << 32; };
    EXPECT_EQ(WavNeedsRf64(c.dataBytes), c.rf64) << c.dataBytes;
    EXPECT_EQ(b.substr(0, 4), c.rf64 ? "RF64" : "RIFF") << c.dataBytes;
    EXPECT_EQ(b.substr(8, 4), "WAVE");
    EXPECT_EQ(b.substr(12, 4), c.rf64 ? "ds64" : "JUNK");
    EXPECT_EQ(Le32(b, 16), 28u);
    EXPECT_EQ(b.substr(48, 4), "fmt ");
    EXPECT_EQ(Le16(b, 56), 1);
    EXPECT_EQ(Le32(b, 60), 44100u);
    EXPECT_EQ(Le32(b, 64), 44100u * 4);
    EXPECT_EQ(Le16(b, 68), 4);
    EXPECT_EQ(Le16(b, 70), 16);
    EXPECT_EQ(b.substr(72, 4), "data");
    if (c.rf64) {
      EXPECT_EQ(Le32(b, 4), 0xFFFFFFFFu);
      EXPECT_EQ(Le32(b, 76), 0xFFFFFFFFu);
      EXPECT_EQ(le64(20), c.dataBytes + 72);  // RIFF size
      EXPECT_EQ(le64(28), c.dataBytes);       // data size
      EXPECT_EQ(le64(36), c.dataBytes / 4);   // frames
    } else {
      EXPECT_EQ(Le32(b, 4), c.dataBytes + 72);
      EXPECT_EQ(Le32(b, 76), c.dataBytes);
      EXPECT_EQ(b.substr(20, 28), std::string(28, '\0'));
    }
  }
}

// ---- The demo through our own driver library ------------------------------------------

#ifdef QUELLON_OWN_DRIVER
std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields;
  size_t start = 0;
  for (size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1) {
    fields.push_back(line.substr(start, tab - start));
  }
  fields.push_back(line.substr(start));
  return fields;
}

// The Windows path of a file of the source tree (Wine maps Z: to the root).
std::wstring SourceFile(const std::string& relative) {
  std::string path = std::string("Z:") + QUELLON_SOURCE_DIR + "/" + relative;
  std::wstring wide(path.begin(), path.end());
  for (wchar_t& c : wide) c = c == L'/' ? L'\\' : c;
  return wide;
}

class DemoSongTest : public QuellonPlayTest {
 protected:
  void SetUp() override {
    QuellonPlayTest::SetUp();
    // Our mxdrv.dll in place of the fake, and the demo with its drum bank.
    ASSERT_TRUE(CopyFileW((TestBinaryFolder() + L"\\..\\..\\mxdrv\\mxdrv.dll").c_str(),
                          folder.File(L"mxdrv.dll").c_str(), FALSE));
    ASSERT_TRUE(CopyFileW(SourceFile("demo/demo.mdx").c_str(), folder.File(L"demo.mdx").c_str(), FALSE));
    ASSERT_TRUE(CopyFileW(SourceFile("demo/drums.pdx").c_str(), folder.File(L"drums.pdx").c_str(), FALSE));
  }
};

TEST_F(DemoSongTest, PlaysToTheMeasuredLengthAndEndsByItself) {
  // One loop, then the fade; a time limit well past it.
  Settings("Loop=1\r\nQtime=10\r\nSampleRate=22050\r\nIgnoreError=0\r\n");
  const RunResult info = Tool({L"info", L"demo.mdx"});
  ASSERT_EQ(info.exitCode, 0u) << info.err;
  const auto lines = Lines(info.out);
  ASSERT_EQ(lines.size(), 1u);
  const auto fields = Fields(lines[0]);
  ASSERT_EQ(fields.size(), 12u) << lines[0];
  const long measuredMs = std::stol(fields[3]);
  EXPECT_GT(measuredMs, 60000);
  EXPECT_EQ(fields[5], fields[3]) << "the time limit cuts nothing";
  EXPECT_EQ(fields[6], "song end");
  EXPECT_EQ(fields[7], "drums.pdx");
  EXPECT_EQ(fields[8], "drums.pdx") << "found beside the song, shown as written";

  const RunResult play = Tool({L"play", L"demo.mdx", L"-o", L"demo.wav", L"-q"});
  ASSERT_EQ(play.exitCode, 0u) << play.err;
  EXPECT_TRUE(play.boxes.empty());
  const WavFile wav = ReadWav(folder.File(L"demo.wav"));
  ASSERT_TRUE(wav.valid) << wav.problem;
  EXPECT_EQ(wav.rate, 22050u);
  EXPECT_EQ(wav.channels, 2u);
  // Ended by the driver's own end flag: within a few blocks of the measured length.
  const double renderedMs = wav.frames() * 1000.0 / wav.rate;
  EXPECT_NEAR(renderedMs, static_cast<double>(measuredMs), 3 * kBlockFrames * 1000.0 / wav.rate);
  EXPECT_GT(Rms(wav.samples), 300.0);
  // The fade ends in near silence.
  const std::vector<int16_t> tail(wav.samples.end() - 2 * 2205, wav.samples.end());
  EXPECT_LT(Rms(tail), 30.0);
}
TEST_F(DemoSongTest, InfoAndTheStatusLineTellWhatPlaysWhenTheTimeLimitCutsTheSong) {
  // The demo measures 3:11 with three loops; Qtime 1 fades it after a minute.
  Settings("Qtime=1\r\nSampleRate=22050\r\nFadeTime=10\r\n");
  const RunResult info = Tool({L"info", L"demo.mdx"});
  ASSERT_EQ(info.exitCode, 0u) << info.err;
  const auto fields = Fields(Lines(info.out).at(0));
  ASSERT_EQ(fields.size(), 12u) << info.out;
  EXPECT_EQ(fields[2], "3:11");
  EXPECT_EQ(fields[6], "Qtime 1");
  const long playsMs = std::stol(fields[5]);
  const RunResult json = Tool({L"info", L"--json", L"demo.mdx"});
  EXPECT_NE(json.out.find("\"length_ms\": " + fields[3] + ", \"length\": \"3:11\", \"plays_ms\": " + fields[5] +
                          ", \"plays\": \"" + fields[4] + "\""),
            std::string::npos)
      << json.out;

  const RunResult play = Tool({L"play", L"demo.mdx", L"-o", L"demo.wav"});
  ASSERT_EQ(play.exitCode, 0u) << play.err;
  EXPECT_NE(play.err.find("(3:11, plays " + fields[4] + " with Qtime 1) to demo.wav"), std::string::npos) << play.err;
  const WavFile wav = ReadWav(folder.File(L"demo.wav"));
  ASSERT_TRUE(wav.valid) << wav.problem;
  // To the millisecond: the fade starts in the block after the limit and ends the song.
  EXPECT_EQ(static_cast<long>(wav.frames() * 1000 / wav.rate), playsMs);
  EXPECT_LT(playsMs, 70000);
}

// After a seek the fade at the end of the loops lasts FadeTime, as it does without
// one, through the plug-in and our driver library: the WAV file, written from the
// seek, holds the rest of the loops and then the fade. (Our driver's own seek fade,
// at its default speed, once pre-empted the plug-in's request.)
TEST_F(DemoSongTest, AfterASeekTheFadeLastsFadeTime) {
  constexpr int kRate = 22050;
  for (const int fadeTime : {3, 10}) {
    Settings("Loop=1\r\nQtime=10\r\nSampleRate=22050\r\nFadeTime=" + std::to_string(fadeTime) + "\r\n");
    const RunResult info = Tool({L"info", L"demo.mdx"});
    ASSERT_EQ(info.exitCode, 0u) << info.err;
    const auto fields = Fields(Lines(info.out).at(0));
    ASSERT_EQ(fields.size(), 12u) << info.out;
    // The measured length assumes the driver's default fade (speed 19, 5120 ms).
    const long loopsEndMs = std::stol(fields[3]) - 256 * (19 + 1);
    const long startMs = loopsEndMs - 2000;
    const RunResult play =
        Tool({L"play", L"demo.mdx", L"-o", L"seek.wav", L"-q", L"--start", std::to_wstring(startMs)});
    ASSERT_EQ(play.exitCode, 0u) << play.err;
    const WavFile wav = ReadWav(folder.File(L"seek.wav"));
    ASSERT_TRUE(wav.valid) << wav.problem;
    const long fadeFrames = static_cast<long>(wav.frames()) - (loopsEndMs - startMs) * kRate / 1000;
    const long expected = 256L * (fadeTime + 1) * kRate / 1000;
    // The plug-in asks for the fade before the block after the loops' end and sees
    // its end before the block after that, which it still writes; the measured
    // length is rounded to the millisecond.
    EXPECT_GE(fadeFrames, expected - kRate / 1000) << "FadeTime " << fadeTime;
    EXPECT_LE(fadeFrames, expected + 3 * kBlockFrames) << "FadeTime " << fadeTime;
    EXPECT_LT(Rms(std::vector<int16_t>(wav.samples.end() - 2 * 2205, wav.samples.end())), 30.0);
  }
}

TEST_F(DemoSongTest, AnUnusableSampleRateIsNamedAndTheSongIsNotBlamed) {
  for (const std::string rate : {"abc", "1", "99999999"}) {
    Settings("SampleRate=" + rate + "\r\n");
    const std::string named = "quellon-play: SampleRate=" + rate + " in " + Utf8(folder.File(L"quellon.ini")) +
                              " is unusable (the plug-in offers 96000, 88200, 62500, 48000, 44100 and 22050 Hz";
    const std::vector<std::vector<std::wstring>> commands = {{L"play", L"demo.mdx", L"-o", L"demo.wav"},
                                                             {L"info", L"demo.mdx"}};
    for (const auto& arguments : commands) {
      const RunResult run = Tool(arguments);
      EXPECT_EQ(run.exitCode, 1u) << rate;
      const auto errors = ErrorLines(run.err);
      ASSERT_EQ(errors.size(), 1u) << rate << ": " << run.err;
      EXPECT_EQ(errors[0].rfind(named, 0), 0u) << errors[0];
      EXPECT_EQ(errors[0].find("demo.mdx"), std::string::npos) << errors[0];
      EXPECT_TRUE(run.boxes.empty()) << rate;
    }
  }
  // A song that is at fault stays at fault, whatever the rate.
  ASSERT_TRUE(WriteFileBytes(folder.File(L"bad.mdx"), std::string("no song here")));
  const RunResult bad = Tool({L"info", L"bad.mdx"});
  EXPECT_EQ(ErrorLines(bad.err),
            std::vector<std::string>{"quellon-play: cannot read 'bad.mdx': Not a MDX file (bad.mdx)."});
  // Also when the path given is the full one the plug-in names.
  const std::string full = Utf8(folder.File(L"bad.mdx"));
  const RunResult badFull = Tool({L"info", folder.File(L"bad.mdx")});
  EXPECT_EQ(ErrorLines(badFull.err),
            std::vector<std::string>{"quellon-play: cannot read '" + full + "': Not a MDX file (" + full + ")."});
}
#endif

}  // namespace
