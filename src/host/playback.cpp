// The player's playback calls: Play, Stop, pause, position and seeking.
#include "driver/driver_api.h"
#include "host/entries.h"
#include "host/module_state.h"
#include "host/playback_state.h"
#include "settings/settings.h"
#include "song/song_loader.h"

PlaybackState Playback;

void AnnounceStream(int32_t sampleRate, int synched) {
  if (Module.Plugin.SetInfo != nullptr) Module.Plugin.SetInfo(sampleRate * 32 / 1000, sampleRate / 1000, 2, synched);
}

int QUELLON_CDECL Play(const wchar_t* file) {
  // The player stops a song before it plays the next; should it not, the running
  // thread must not meet a driver that is restarted under it.
  if (Playback.DecodeThread != nullptr) Stop();

  const int32_t rate = Settings.SampleRate;
  const int latency = Module.Plugin.outMod->Open(rate, 2, 16, 0, 0);
  if (latency < 0) {
    ShowErrorBox(L"outMod open error");
    return 1;
  }
  Playback.Paused = 0;
  AnnounceStream(rate, 1);
  if (Module.Plugin.SAVSAInit != nullptr) Module.Plugin.SAVSAInit(latency, rate);
  if (Module.Plugin.VSASetInfo != nullptr) Module.Plugin.VSASetInfo(rate, 2);
  Module.Plugin.outMod->SetVolume(-666);

  if (LoadSong(GetDesktopWindow(), file) == -1) return 1;

  Playback.SongRate = rate;
  Playback.DecodeRunning = 1;
  Playback.DecodeThread = CreateThread(nullptr, 0, DecodeThread, &Playback.DecodeRunning, 0, nullptr);
  if (Playback.DecodeThread == nullptr) {
    // Nothing renders: report the failure; the player's Stop ends the driver.
    Playback.DecodeRunning = 0;
    return 1;
  }
  // 50, the default, is no priority level: the call fails and the thread keeps normal.
  SetThreadPriority(Playback.DecodeThread, Settings.Priority);
  return 0;
}

void QUELLON_CDECL Pause() {
  Playback.Paused = 1;
  Module.Plugin.outMod->Pause(1);
}

void QUELLON_CDECL UnPause() {
  Playback.Paused = 0;
  Module.Plugin.outMod->Pause(0);
}

int QUELLON_CDECL IsPaused() { return Playback.Paused; }

void StopDecodeThread() {
  if (Playback.DecodeThread == nullptr) return;
  Playback.DecodeRunning = 0;
  WaitForSingleObject(Playback.DecodeThread, INFINITE);
  CloseHandle(Playback.DecodeThread);
  Playback.DecodeThread = nullptr;
}

void QUELLON_CDECL Stop() {
  StopDecodeThread();
  if (DriverLoaded()) {
    SendDriverRequest(kRequestStop, 0);
    Driver.End();
  }
  Song.DriverStarted = 0;
  Module.Plugin.outMod->Close();
  if (Module.Plugin.SAVSADeInit != nullptr) Module.Plugin.SAVSADeInit();
}

int QUELLON_CDECL GetLength() { return Song.SongLengthMs; }

int QUELLON_CDECL GetOutputTime() {
  // What the output module holds but has not played yet is not heard yet.
  const int written = Module.Plugin.outMod->GetWrittenTime();
  const int played = Module.Plugin.outMod->GetOutputTime();
  return Playback.DecodePosMs + played - written;
}

void QUELLON_CDECL SetOutputTime(int positionMs) {
  if (Module.SeekEvent == nullptr) return;
  Playback.SeekTarget = positionMs;
  SetEvent(Module.SeekEvent);
}

void QUELLON_CDECL SetVolume(int volume) { Module.Plugin.outMod->SetVolume(volume); }

void QUELLON_CDECL SetPan(int pan) { Module.Plugin.outMod->SetPan(pan); }
