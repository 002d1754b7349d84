// The decode thread: renders blocks from the driver into the output module,
// carries out seeks, and ends the song by itself.
#include <array>
#include <atomic>

#include "driver/driver_api.h"
#include "host/entries.h"
#include "host/module_state.h"
#include "host/playback_state.h"
#include "settings/settings.h"

namespace {

constexpr int kBlockFrames = 4096;
constexpr int kBlockBytes = kBlockFrames * 4;
// A DSP may return up to twice the frames it was given; the buffer holds that.
constexpr int kMostDspFrames = 2 * kBlockFrames;
constexpr int kSeekWaitMs = 20;

// 4096000 / rate, the fraction dropped; a rate that is not positive (only from a
// hand-edited settings file) gives no time step rather than a division by zero.
int32_t MillisecondsPerBlock(int32_t rate) { return rate > 0 ? 4096000 / rate : 0; }

void CarryOutSeek(int32_t& endState) {
  ResetEvent(Module.SeekEvent);
  SendDriverRequest(kRequestStop, 0);
  endState = kEndPlaying;
  const int32_t target = Playback.SeekTarget;
  Playback.DecodePosMs = target - target % 1000;
  AnnounceStream(Playback.SongRate, 1);
  Module.Plugin.outMod->Flush(target);
  Driver.PlayAt(static_cast<uint32_t>(target), Settings.Loop, 1);
}

}  // namespace

void CheckSongEnd(int32_t& endState) {
  if (ReadEndFlag() != 0) {
    endState = kEndFinished;
    AnnounceStream(Playback.SongRate, 0);
    return;
  }
  // Compared wide, so that a huge hand-edited Qtime cannot overflow.
  const int64_t limitMs = static_cast<int64_t>(Settings.Qtime) * 60000;
  if (static_cast<uint32_t>(ReadLoopCounter()) < static_cast<uint32_t>(Settings.Loop.load()) &&
      GetOutputTime() <= limitMs) {
    return;
  }
  if (endState != kEndPlaying) return;
  AnnounceStream(Playback.SongRate, 0);
  SendDriverRequest(kRequestFadeOut, Settings.FadeTime);
  endState = kEndFading;
}

DWORD WINAPI DecodeThread(LPVOID param) {
  auto* running = static_cast<std::atomic<int32_t>*>(param);
  // Owned by the thread for its life: no allocation per block.
  std::array<int16_t, kMostDspFrames * 2> block{};
  Playback.DecodePosMs = 0;
  int32_t endState = kEndPlaying;
  const int32_t rate = Playback.SongRate;
  // A reference: every use reads the record's fields as they are then.
  const In_Module& plugin = Module.Plugin;

  while (running->load() != 0) {
    Out_Module* output = plugin.outMod;
    if (endState == kEndFinished) {
      output->CanWrite();
      if (output->IsPlaying() == 0) {
        PostMessageW(plugin.hMainWindow, WM_WA_MPEG_EOF, 0, 0);
        break;
      }
    } else {
      const bool dsp = plugin.dsp_isactive != nullptr && plugin.dsp_isactive() != 0;
      const int threshold = dsp ? 2 * kBlockBytes : kBlockBytes;
      if (output->CanWrite() >= threshold) {
        CheckSongEnd(endState);
        int bytes = kBlockBytes;
        Driver.GetPCM(block.data(), kBlockFrames);
        if (plugin.dsp_isactive != nullptr && plugin.dsp_isactive() != 0 && plugin.dsp_dosamples != nullptr) {
          int frames = plugin.dsp_dosamples(block.data(), kBlockFrames, 16, 2, rate);
          // Never more than the buffer holds, never a negative length.
          if (frames < 0) frames = 0;
          if (frames > kMostDspFrames) frames = kMostDspFrames;
          bytes = frames * 4;
        }
        if (plugin.SAAddPCMData != nullptr) plugin.SAAddPCMData(block.data(), 2, 16, Playback.DecodePosMs);
        if (plugin.VSAAddPCMData != nullptr) plugin.VSAAddPCMData(block.data(), 2, 16, Playback.DecodePosMs);
        Playback.DecodePosMs += MillisecondsPerBlock(rate);
        output->Write(reinterpret_cast<char*>(block.data()), bytes);
      }
    }

    if (Module.SeekEvent == nullptr) {
      Sleep(kSeekWaitMs);
    } else if (WaitForSingleObject(Module.SeekEvent, kSeekWaitMs) == WAIT_OBJECT_0) {
      CarryOutSeek(endState);
    }
  }
  return 0;
}
