// Playback through the DLL as the player drives it: Play, Stop, pause, seeking,
// and the decode thread's song-end logic, against the scripted output module and
// the recording fake driver, on real threads.
#include <gtest/gtest.h>
#include <windows.h>
#include <psapi.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "plugin_fixture.h"
#include "song_files.h"
#include "wait_until.h"

namespace {

int Blocks() { return FakeDriver().blocksRendered.load(); }

std::vector<FakeDriverCallRecord> Requests(int32_t d0) {
  std::vector<FakeDriverCallRecord> result;
  for (const auto& call : FakeDriverCallsOf(kFakeRequest)) {
    if (call.args[0] == d0) result.push_back(call);
  }
  return result;
}

// Index in the driver log of the first call of `kind` (with d0 for requests), or -1.
int FirstIndex(FakeDriverCall kind, int32_t d0 = -1) {
  const auto calls = FakeDriverCalls();
  for (size_t i = 0; i < calls.size(); ++i) {
    if (calls[i].call == kind && (d0 < 0 || calls[i].args[0] == d0)) return static_cast<int>(i);
  }
  return -1;
}

// GetPCM calls before the log index.
int BlocksBefore(int index) {
  const auto calls = FakeDriverCalls();
  int count = 0;
  for (int i = 0; i < index; ++i) count += calls[i].call == kFakeGetPCM;
  return count;
}

// Waits until the decode thread has been round its loop `passes` more times (it
// asks CanWrite once a pass, playing or draining): what it has not done by then,
// it does not do on such a pass. The check that something did not happen waits
// for the chances it had, not for a time.
bool WaitForPasses(int passes) {
  const size_t seen = OutputCallsOf(kOutCanWrite).size();
  return WaitUntil([&] { return OutputCallsOf(kOutCanWrite).size() >= seen + static_cast<size_t>(passes); });
}

// Waits until the decode thread (the one that rendered the first block) has ended.
bool WaitForDecodeThreadEnd() {
  const auto blocks = FakeDriverCallsOf(kFakeGetPCM);
  if (blocks.empty()) return false;
  HANDLE thread = OpenThread(SYNCHRONIZE, FALSE, blocks.front().threadId);
  if (thread == nullptr) return true;  // gone already
  const bool ended = WaitForSingleObject(thread, 10000) == WAIT_OBJECT_0;
  CloseHandle(thread);
  return ended;
}

class PlaybackTest : public PluginTest {
 protected:
  // Settings lines for [Switch], then Init and a song file to play.
  void StartWith(const std::string& switches = "") {
    WriteSettings("[Switch]\r\n" + switches);
    Start();
    song = folder.File(L"song.mdx");
    ASSERT_TRUE(WriteFileBytes(song, MdxFile("Song", "", "body")));
  }
  std::wstring song;
};

TEST_F(PlaybackTest, PlayOpensAnnouncesLoadsAndRenders) {
  StartWith("SampleRate=44100\r\n");
  FakeDriver().measuredLengthMs = 77777;
  ASSERT_EQ(module->Play(song.c_str()), 0);
  ASSERT_TRUE(WaitUntil([] { return Blocks() >= 3; }));
  module->Stop();

  const auto opens = OutputCallsOf(kOutOpen);
  ASSERT_EQ(opens.size(), 1u);
  EXPECT_EQ(std::vector<int>(opens[0].args, opens[0].args + 5), (std::vector<int>{44100, 2, 16, 0, 0}));
  const auto hooks = HookCalls();
  ASSERT_GE(hooks.size(), 3u);
  EXPECT_EQ(hooks[0].kind, kHookSetInfo);
  EXPECT_EQ(std::vector<int>(hooks[0].args, hooks[0].args + 4), (std::vector<int>{1411, 44, 2, 1}));
  EXPECT_EQ(hooks[1].kind, kHookSAVSAInit);
  EXPECT_EQ(hooks[1].args[0], 100);  // the output's latency
  EXPECT_EQ(hooks[1].args[1], 44100);
  EXPECT_EQ(hooks[2].kind, kHookVSASetInfo);
  EXPECT_EQ(hooks[2].args[0], 44100);
  EXPECT_EQ(hooks[2].args[1], 2);
  EXPECT_EQ(OutputCallsOf(kOutSetVolume).front().args[0], -666);
  EXPECT_EQ(HookCallsOf(kHookSAVSADeInit).size(), 1u);
  EXPECT_EQ(module->GetLength(), 77777);

  // Every block: the driver renders 4096 frames, the hooks see it with the time
  // stamp, the output gets 16384 bytes.
  const auto writes = OutputCallsOf(kOutWrite);
  ASSERT_GE(writes.size(), 3u);
  for (const auto& write : writes) EXPECT_EQ(write.args[0], 16384);
  for (const auto& get : FakeDriverCallsOf(kFakeGetPCM)) EXPECT_EQ(get.args[0], 4096);
  const auto stamps = HookCallsOf(kHookSAAddPCMData);
  ASSERT_GE(stamps.size(), 3u);
  EXPECT_EQ(stamps[0].args[2], 0);
  EXPECT_EQ(stamps[1].args[2], 92);
  EXPECT_EQ(stamps[2].args[2], 184);
  EXPECT_EQ(HookCallsOf(kHookVSAAddPCMData).size(), stamps.size());

  // Stop: the thread is gone before the driver is stopped and ended, then the
  // output is closed.
  const auto sequence = FakeDriverCallSequence();
  ASSERT_GE(sequence.size(), 2u);
  EXPECT_EQ(sequence[sequence.size() - 2], kFakeRequest);
  EXPECT_EQ(sequence.back(), kFakeEnd);
  EXPECT_EQ(FakeDriverCalls().back().call, kFakeEnd);
  EXPECT_FALSE(OutputIsOpen());
  // GetLength keeps the song's length after Stop.
  EXPECT_EQ(module->GetLength(), 77777);
}

TEST_F(PlaybackTest, StreamIsAnnouncedForEachRate) {
  const std::vector<std::vector<int>> table = {{96000, 3072, 96}, {88200, 2822, 88}, {62500, 2000, 62},
                                               {48000, 1536, 48}, {44100, 1411, 44}, {22050, 705, 22}};
  StartWith();
  for (const auto& row : table) {
    Shutdown();
    ResetHookLog();
    WriteSettings("[Switch]\r\nSampleRate=" + std::to_string(row[0]) + "\r\n");
    Start();
    ASSERT_EQ(module->Play(song.c_str()), 0);
    module->Stop();
    const auto info = HookCallsOf(kHookSetInfo);
    ASSERT_FALSE(info.empty());
    EXPECT_EQ(info[0].args[0], row[1]) << row[0];
    EXPECT_EQ(info[0].args[1], row[2]) << row[0];
  }
}

TEST_F(PlaybackTest, OutputThatWillNotOpenFailsPlayWithOneMessage) {
  StartWith();
  Output.openResult = -1;
  const size_t driverCalls = FakeDriverCalls().size();
  BoxWatcher boxes;
  EXPECT_EQ(module->Play(song.c_str()), 1);
  const auto seen = boxes.Stop();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].text, L"outMod open error");
  EXPECT_EQ(seen[0].caption, L"v1.14.5");
  EXPECT_TRUE(seen[0].errorIcon) << (seen[0].anyIcon ? "another icon" : "no icon");
  EXPECT_TRUE(HookCallsOf(kHookSetInfo).empty());
  EXPECT_EQ(FakeDriverCalls().size(), driverCalls);
}

TEST_F(PlaybackTest, RejectedSongLeavesTheOutputOpenUntilStop) {
  StartWith();
  ASSERT_TRUE(WriteFileBytes(song, "not an mdx file"));
  EXPECT_EQ(module->Play(song.c_str()), 1);
  EXPECT_TRUE(OutputIsOpen());
  EXPECT_EQ(Blocks(), 0);
  module->Stop();
  EXPECT_FALSE(OutputIsOpen());
  EXPECT_EQ(HookCallsOf(kHookSAVSADeInit).size(), 1u);
}

TEST_F(PlaybackTest, StopWithoutPlayStillStopsTheDriverAndClosesTheOutput) {
  StartWith();
  module->Stop();
  const auto requests = Requests(kRequestStop);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].args[1], 0);
  EXPECT_EQ(requests[0].args[2], 0);  // every other register 0
  EXPECT_EQ(FakeDriverCallsOf(kFakeEnd).size(), 1u);
  EXPECT_EQ(OutputCallsOf(kOutClose).size(), 1u);
  EXPECT_EQ(HookCallsOf(kHookSAVSADeInit).size(), 1u);
}

TEST_F(PlaybackTest, VolumePanAndPausePassThrough) {
  StartWith();
  ASSERT_EQ(module->Play(song.c_str()), 0);
  module->SetVolume(200);
  module->SetPan(-128);
  module->SetPan(77);
  EXPECT_EQ(module->IsPaused(), 0);
  module->Pause();
  EXPECT_EQ(module->IsPaused(), 1);
  module->UnPause();
  EXPECT_EQ(module->IsPaused(), 0);
  module->Pause();
  module->Stop();
  ASSERT_EQ(module->Play(song.c_str()), 0);
  EXPECT_EQ(module->IsPaused(), 0);
  module->Stop();
  const auto volumes = OutputCallsOf(kOutSetVolume);
  EXPECT_EQ(volumes[1].args[0], 200);
  const auto pans = OutputCallsOf(kOutSetPan);
  ASSERT_EQ(pans.size(), 2u);
  EXPECT_EQ(pans[0].args[0], -128);
  EXPECT_EQ(pans[1].args[0], 77);
  const auto pauses = OutputCallsOf(kOutPause);
  ASSERT_EQ(pauses.size(), 3u);
  EXPECT_EQ(pauses[0].args[0], 1);
  EXPECT_EQ(pauses[1].args[0], 0);
  EXPECT_EQ(pauses[2].args[0], 1);
}

TEST_F(PlaybackTest, DecodeThreadRunsAtTheConfiguredPriority) {
  for (const auto& [setting, expected] :
       std::vector<std::pair<std::string, int>>{{"", THREAD_PRIORITY_NORMAL},
                                                {"Priority=2\r\n", THREAD_PRIORITY_HIGHEST},
                                                {"Priority=-2\r\n", THREAD_PRIORITY_LOWEST}}) {
    if (module != nullptr) Shutdown();
    ResetFakeDriverControl(FakeDriver());
    StartWith(setting);
    ASSERT_EQ(module->Play(song.c_str()), 0);
    ASSERT_TRUE(WaitUntil([] { return Blocks() >= 1; }));
    const DWORD threadId = FakeDriverCallsOf(kFakeGetPCM).front().threadId;
    HANDLE thread = OpenThread(THREAD_QUERY_INFORMATION, FALSE, threadId);
    ASSERT_NE(thread, nullptr);
    EXPECT_EQ(GetThreadPriority(thread), expected) << setting;
    CloseHandle(thread);
    EXPECT_NE(threadId, GetCurrentThreadId());
    module->Stop();
  }
}

TEST_F(PlaybackTest, LoopZeroFadesBeforeTheFirstBlock) {
  StartWith("Loop=0\r\nFadeTime=7\r\n");
  ASSERT_EQ(module->Play(song.c_str()), 0);
  ASSERT_TRUE(WaitUntil([] { return Blocks() >= 2; }));
  module->Stop();
  const int fade = FirstIndex(kFakeRequest, kRequestFadeOut);
  ASSERT_GE(fade, 0);
  EXPECT_EQ(FakeDriverCalls()[fade].args[1], 7);
  EXPECT_EQ(BlocksBefore(fade), 0);
  EXPECT_EQ(Requests(kRequestFadeOut).size(), 1u);  // once only
}

TEST_F(PlaybackTest, SongFadesAfterLoopCountThenEndsWithOneEndOfFileMessage) {
  StartWith("Loop=3\r\n");
  FakeDriver().blocksPerLoop = 2;  // the counter reaches 3 after block 6
  FakeDriver().fadeBlocks = 4;     // the fade ends 4 blocks after its request
  ASSERT_EQ(module->Play(song.c_str()), 0);
  ASSERT_TRUE(WaitUntil([&] { return TakeEndOfFileMessage(plugin); }));
  const int fade = FirstIndex(kFakeRequest, kRequestFadeOut);
  ASSERT_GE(fade, 0);
  EXPECT_EQ(BlocksBefore(fade), 6);
  EXPECT_EQ(FakeDriverCalls()[fade].args[1], 19);  // the default FadeTime
  // The block in whose pass the end flag was first seen is still written.
  EXPECT_EQ(Blocks(), 6 + 4 + 1);
  // The thread ends once it has posted the message: nothing can follow it.
  ASSERT_TRUE(WaitForDecodeThreadEnd());
  EXPECT_EQ(DrainEndOfFileMessages(plugin), 0);
  EXPECT_EQ(Requests(kRequestFadeOut).size(), 1u);
  // SetInfo with 0 at the fade and at the end.
  int unsynched = 0;
  for (const auto& call : HookCallsOf(kHookSetInfo)) unsynched += call.args[3] == 0;
  EXPECT_EQ(unsynched, 2);
  module->Stop();
}

TEST_F(PlaybackTest, SongWithoutLoopEndsWithoutFade) {
  StartWith();
  FakeDriver().endAfterBlocks = 5;
  ASSERT_EQ(module->Play(song.c_str()), 0);
  ASSERT_TRUE(WaitUntil([&] { return TakeEndOfFileMessage(plugin); }));
  EXPECT_TRUE(Requests(kRequestFadeOut).empty());
  EXPECT_EQ(Blocks(), 6);
  EXPECT_EQ(OutputCallsOf(kOutWrite).size(), 6u);
  module->Stop();
}

TEST_F(PlaybackTest, TimeLimitFadesOnceTheHeardPositionPassesIt) {
  // Qtime 2: the fade comes once the position heard passes 120000 ms. The position
  // heard is what was rendered less what the output holds but has not played (its
  // latency). A seek brings the song close to the limit; at 22050 Hz a block is
  // 185 ms, so the fade precedes block n + 1 for the first n with
  // 119000 + n * 185 - latency > 120000.
  struct Case {
    int latencyMs;
    int blocksBeforeFade;
  };
  StartWith();
  for (const Case c : {Case{0, 6}, Case{500, 9}, Case{1000, 11}}) {
    ResetFakeDriverControl(FakeDriver());
    ResetOutput();
    Output.mode = kOutputManual;
    Output.canWrite = 0;
    Output.latencyMs = c.latencyMs;
    ASSERT_EQ(module->Play(song.c_str()), 0);
    module->SetOutputTime(119000);
    ASSERT_TRUE(WaitUntil([] { return !FakeDriverCallsOf(kFakePlayAt).empty(); }));
    const int blocksAtSeek = Blocks();
    Output.canWrite = 1 << 20;
    ASSERT_TRUE(WaitUntil([] { return !Requests(kRequestFadeOut).empty(); }));
    const int fade = FirstIndex(kFakeRequest, kRequestFadeOut);
    EXPECT_EQ(BlocksBefore(fade) - blocksAtSeek, c.blocksBeforeFade) << c.latencyMs << " ms held";
    module->Stop();
  }
}

TEST_F(PlaybackTest, SeekPastTheTimeLimitFadesBeforeTheNextBlock) {
  StartWith();
  Output.mode = kOutputManual;
  Output.canWrite = 0;
  ASSERT_EQ(module->Play(song.c_str()), 0);
  module->SetOutputTime(180000);
  ASSERT_TRUE(WaitUntil([] { return !FakeDriverCallsOf(kFakePlayAt).empty(); }));
  const int blocksAtSeek = Blocks();
  Output.canWrite = 1 << 20;
  ASSERT_TRUE(WaitUntil([] { return !Requests(kRequestFadeOut).empty(); }));
  EXPECT_EQ(BlocksBefore(FirstIndex(kFakeRequest, kRequestFadeOut)), blocksAtSeek);
  module->Stop();
}

TEST_F(PlaybackTest, SeekCutsThePositionToWholeSecondsButFlushesTheExactTarget) {
  StartWith("Loop=5\r\n");
  Output.mode = kOutputManual;
  Output.canWrite = 0;
  ASSERT_EQ(module->Play(song.c_str()), 0);
  module->SetOutputTime(61500);
  ASSERT_TRUE(WaitUntil([] { return !FakeDriverCallsOf(kFakePlayAt).empty(); }));
  const auto playAt = FakeDriverCallsOf(kFakePlayAt);
  ASSERT_EQ(playAt.size(), 1u);
  EXPECT_EQ(playAt[0].args[0], 61500);
  EXPECT_EQ(playAt[0].args[1], 5);
  EXPECT_EQ(playAt[0].args[2], 1);
  const auto flushes = OutputCallsOf(kOutFlush);
  ASSERT_EQ(flushes.size(), 1u);
  EXPECT_EQ(flushes[0].args[0], 61500);
  // Stop request right before PlayAt; the output now holds nothing.
  const auto sequence = FakeDriverCallSequence();
  ASSERT_GE(sequence.size(), 2u);
  EXPECT_EQ(sequence[sequence.size() - 2], kFakeRequest);
  EXPECT_EQ(module->GetOutputTime(), 61000);
  module->Stop();
}

TEST_F(PlaybackTest, SeekWhileFadingOrFinishedPlaysOnFromTheTarget) {
  StartWith("Loop=3\r\n");
  FakeDriver().blocksPerLoop = 1;
  FakeDriver().fadeBlocks = 2;
  Output.mode = kOutputManual;
  Output.isPlaying = 1;  // the output never drains: the thread stays finished
  ASSERT_EQ(module->Play(song.c_str()), 0);
  ASSERT_TRUE(WaitUntil([] { return FakeDriver().work[kWorkEndFlag] != 0; }));
  // Finished once it asks whether the output still plays.
  ASSERT_TRUE(WaitUntil([] { return !OutputCallsOf(kOutIsPlaying).empty(); }));
  const int blocksFinished = Blocks();
  ASSERT_TRUE(WaitForPasses(5));
  EXPECT_EQ(Blocks(), blocksFinished);  // nothing rendered once finished
  ResetHookLog();
  FakeDriver().work[kWorkLoopCounter] = 0;
  FakeDriver().work[kWorkLoopCounter + 1] = 0;
  module->SetOutputTime(5000);
  ASSERT_TRUE(WaitUntil([&] { return Blocks() > blocksFinished + 2; }));
  const auto info = HookCallsOf(kHookSetInfo);
  ASSERT_FALSE(info.empty());
  EXPECT_EQ(info[0].args[3], 1);  // synched again after the seek
  // Playing again, and the fade is asked for again after the loops.
  ASSERT_TRUE(WaitUntil([] { return Requests(kRequestFadeOut).size() == 2; }));
  EXPECT_EQ(DrainEndOfFileMessages(plugin), 0);
  module->Stop();
}

TEST_F(PlaybackTest, PositionDropsTheFractionOfEveryBlock) {
  StartWith("SampleRate=44100\r\n");
  ASSERT_EQ(module->Play(song.c_str()), 0);
  ASSERT_TRUE(WaitUntil([] { return HookCallsOf(kHookSAAddPCMData).size() > 100; }, 15000));
  module->Stop();
  // The 101st block is stamped with the position after 100 blocks.
  EXPECT_EQ(HookCallsOf(kHookSAAddPCMData)[100].args[2], 9200);
}

TEST_F(PlaybackTest, ActiveDspNeedsRoomForTwoBlocks) {
  StartWith();
  Dsp.active = 1;
  Output.mode = kOutputManual;
  Output.canWrite = 32767;
  ASSERT_EQ(module->Play(song.c_str()), 0);
  ASSERT_TRUE(WaitForPasses(5));
  EXPECT_EQ(Blocks(), 0);
  Output.canWrite = 32768;
  ASSERT_TRUE(WaitUntil([] { return Blocks() >= 2; }));
  module->Stop();
  const auto dsp = HookCallsOf(kHookDspDoSamples);
  ASSERT_FALSE(dsp.empty());
  EXPECT_EQ(std::vector<int>(dsp[0].args, dsp[0].args + 4), (std::vector<int>{4096, 16, 2, 22050}));
}

TEST_F(PlaybackTest, DspResultsAreBoundedToTheBuffer) {
  StartWith();
  Dsp.active = 1;
  Dsp.fill = 1234;
  for (const auto& [returned, bytes] :
       std::vector<std::pair<int, int>>{{8192, 32768}, {4096, 16384}, {100000, 32768}, {-5, 0}, {1000, 4000}}) {
    ResetOutput();
    Dsp.returnFrames = returned;
    ASSERT_EQ(module->Play(song.c_str()), 0);
    ASSERT_TRUE(WaitUntil([] { return OutputCallsOf(kOutWrite).size() >= 2; }));
    module->Stop();
    for (const auto& write : OutputCallsOf(kOutWrite)) EXPECT_EQ(write.args[0], bytes) << returned;
  }
}

TEST_F(PlaybackTest, StopWhileDrainingPostsNoEndOfFile) {
  StartWith();
  FakeDriver().endAfterBlocks = 2;
  Output.mode = kOutputManual;
  Output.isPlaying = 1;
  ASSERT_EQ(module->Play(song.c_str()), 0);
  ASSERT_TRUE(WaitUntil([] { return Blocks() >= 3; }));
  // Draining once it asks whether the output still plays.
  ASSERT_TRUE(WaitUntil([] { return !OutputCallsOf(kOutIsPlaying).empty(); }));
  module->Stop();  // waits for the thread: a message it posted is queued by now
  EXPECT_EQ(DrainEndOfFileMessages(plugin), 0);
}

TEST_F(PlaybackTest, QuitDuringPlaybackEndsTheThreadBeforeTheLibraryGoes) {
  StartWith();
  ASSERT_EQ(module->Play(song.c_str()), 0);
  ASSERT_TRUE(WaitUntil([] { return Blocks() >= 2; }));
  Shutdown();
  const auto calls = FakeDriverCalls();
  ASSERT_GE(calls.size(), 3u);
  EXPECT_EQ(calls.back().call, kFakeUnload);
  EXPECT_EQ(calls[calls.size() - 2].call, kFakeEnd);
  EXPECT_EQ(calls[calls.size() - 3].call, kFakeRequest);
  // Every call reached a loaded library; the unload is the last event.
  for (size_t i = 0; i + 1 < calls.size(); ++i) EXPECT_EQ(calls[i].loaded, 1) << calls[i].call;
}

TEST_F(PlaybackTest, SampleRateZeroPlaysWithoutDividingByZero) {
  StartWith("SampleRate=0\r\n");
  ASSERT_EQ(module->Play(song.c_str()), 0);
  ASSERT_TRUE(WaitUntil([] { return Blocks() >= 3; }));
  EXPECT_EQ(module->GetOutputTime(), 0);
  module->Stop();
}

TEST_F(PlaybackTest, ThousandCyclesOfPlaySeekPauseAndStopStayClean) {
  StartWith("SampleRate=96000\r\n");
  Output.mode = kOutputRealTime;
  Output.speed = 20;
  Output.recordCanWrite = 0;
  FakeDriver().endAfterBlocks = 40;
  std::mt19937 random(1234);
  auto handles = [] {
    DWORD count = 0;
    GetProcessHandleCount(GetCurrentProcess(), &count);
    return count;
  };
  auto privateBytes = [] {
    PROCESS_MEMORY_COUNTERS_EX counters{};
    GetProcessMemoryInfo(GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters), sizeof counters);
    return counters.PrivateUsage;
  };
  DWORD handlesAfterWarmUp = 0;
  size_t memoryAfterWarmUp = 0;
  for (int cycle = 0; cycle < 1000; ++cycle) {
    if (cycle == 50) {
      handlesAfterWarmUp = handles();
      memoryAfterWarmUp = privateBytes();
    }
    if (cycle % 100 == 0) ResetOutput(), Output.mode = kOutputRealTime, Output.speed = 20, Output.recordCanWrite = 0;
    FakeDriver().work[kWorkEndFlag] = 0;
    FakeDriver().blocksRendered = 0;
    ASSERT_EQ(module->Play(song.c_str()), 0);
    const int actions = static_cast<int>(random() % 4);
    for (int a = 0; a < actions; ++a) {
      switch (random() % 3) {
        case 0: module->SetOutputTime(static_cast<int>(random() % 200000)); break;
        case 1: module->Pause(); break;
        case 2: module->UnPause(); break;
      }
      Sleep(random() % 4);
    }
    Sleep(random() % 6);
    module->Stop();
    DrainEndOfFileMessages(plugin);  // a song that ended by itself may have posted one
    ASSERT_EQ(EndOfFileMessagesPostedSoFar(plugin), 0) << "end-of-file message after Stop, cycle " << cycle;
    FakeDriver().callCount = 0;  // keep the log from filling up
  }
  EXPECT_LE(handles(), handlesAfterWarmUp + 5);
  EXPECT_LT(privateBytes(), memoryAfterWarmUp + (8u << 20));
}

}  // namespace
