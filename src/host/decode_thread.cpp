// The decode thread: renders blocks from the driver into the output module,
// carries out seeks, and ends the song by itself.
#include "host/decode_thread.h"

#include <array>
#include <atomic>

#include "driver/driver_api.h"
#include "host/module_state.h"
#include "host/play_rules.h"
#include "host/playback_state.h"
#include "settings/settings.h"

PlaybackState Playback;

namespace {

constexpr int kBlockBytes = kBlockFrames * kFrameBytes;
// A DSP may return up to twice the frames it was given; the buffer holds that.
constexpr int kMostDspFrames = 2 * kBlockFrames;
constexpr int kSeekWaitMs = 20;
constexpr SIZE_T kDecodeThreadStackBytes = 2 << 20;

void CarryOutSeek(EndState& endState) {
  ResetEvent(Module.SeekEvent);
  SendDriverRequest(kRequestStop, 0);
  endState = EndState::kPlaying;
  const int32_t target = Playback.SeekTarget;
  Playback.DecodePosMs = target - target % 1000;
  AnnounceStream(Playback.SongRate, 1);
  Module.Plugin.outMod->Flush(target);
  Driver.PlayAt(static_cast<uint32_t>(target), Settings.Loop, 1);
}

// What the end rule reads: the driver's work area and the player's position.
bool DriverEnded(void*) { return ReadEndFlag() != 0; }
uint32_t LoopsPlayed(void*) { return ReadLoopCounter(); }
int64_t PositionMs(void*) { return HeardPositionMs(); }

// Before each block: follows the end rule; asks the driver to fade out when the
// rule starts the fade, and tells the player the stream ends.
void CheckSongEnd(EndState& endState) {
  const EndState next =
      NextEndState(endState, EndProbe{nullptr, DriverEnded, LoopsPlayed, PositionMs}, Settings.Loop, Settings.Qtime);
  if (next == endState) return;
  AnnounceStream(Playback.SongRate, 0);
  if (next == EndState::kFading) SendDriverRequest(kRequestFadeOut, Settings.FadeTime);
  endState = next;
}

DWORD WINAPI DecodeThread(LPVOID param) {
  auto* running = static_cast<std::atomic<int32_t>*>(param);
  // Owned by the thread for its life: no allocation per block.
  std::array<int16_t, kMostDspFrames * kOutputChannels> block{};
  Playback.DecodePosMs = 0;
  EndState endState = EndState::kPlaying;
  const int32_t rate = Playback.SongRate;
  // A reference: every use reads the record's fields as they are then.
  const In_Module& plugin = Module.Plugin;

  while (running->load() != 0) {
    Out_Module* output = plugin.outMod;
    if (endState == EndState::kFinished) {
      output->CanWrite();
      if (output->IsPlaying() == 0) {
        PostMessageW(plugin.hMainWindow, WM_WA_MPEG_EOF, 0, 0);
        break;
      }
    } else {
      // Asked once a pass: the room needed and the block's treatment agree.
      const bool dsp = plugin.dsp_isactive != nullptr && plugin.dsp_isactive() != 0;
      const int threshold = dsp ? 2 * kBlockBytes : kBlockBytes;
      if (output->CanWrite() >= threshold) {
        CheckSongEnd(endState);
        int bytes = kBlockBytes;
        Driver.GetPCM(block.data(), kBlockFrames);
        if (dsp && plugin.dsp_dosamples != nullptr) {
          int frames = plugin.dsp_dosamples(block.data(), kBlockFrames, kOutputBits, kOutputChannels, rate);
          // Never more than the buffer holds, never a negative length.
          if (frames < 0) frames = 0;
          if (frames > kMostDspFrames) frames = kMostDspFrames;
          bytes = frames * kFrameBytes;
        }
        if (plugin.SAAddPCMData != nullptr) {
          plugin.SAAddPCMData(block.data(), kOutputChannels, kOutputBits, Playback.DecodePosMs);
        }
        if (plugin.VSAAddPCMData != nullptr) {
          plugin.VSAAddPCMData(block.data(), kOutputChannels, kOutputBits, Playback.DecodePosMs);
        }
        Playback.DecodePosMs += BlockMs(rate);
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

}  // namespace

bool StartDecodeThread(int32_t rateHz, int32_t priority) {
  Playback.SongRate = rateHz;
  Playback.DecodeRunning = 1;
  // The driver works on its blocks on this thread's stack (some 300 KB), so the
  // stack is reserved here rather than left to the player's default.
  Playback.DecodeThread = CreateThread(nullptr, kDecodeThreadStackBytes, DecodeThread, &Playback.DecodeRunning,
                                       STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (Playback.DecodeThread == nullptr) {
    Playback.DecodeRunning = 0;
    return false;
  }
  // 50, the default, is no priority level: the call fails and the thread keeps normal.
  SetThreadPriority(Playback.DecodeThread, priority);
  return true;
}

void StopDecodeThread() {
  if (Playback.DecodeThread == nullptr) return;
  Playback.DecodeRunning = 0;
  WaitForSingleObject(Playback.DecodeThread, INFINITE);
  CloseHandle(Playback.DecodeThread);
  Playback.DecodeThread = nullptr;
}

void AnnounceStream(int32_t rateHz, int synched) {
  if (Module.Plugin.SetInfo == nullptr) return;
  const int bitrateKbps = rateHz * kOutputChannels * kOutputBits / 1000;
  Module.Plugin.SetInfo(bitrateKbps, rateHz / 1000, kOutputChannels, synched);
}

int32_t HeardPositionMs() {
  const int written = Module.Plugin.outMod->GetWrittenTime();
  const int played = Module.Plugin.outMod->GetOutputTime();
  return Playback.DecodePosMs + played - written;
}
