// The player's playback calls: Play, Stop, pause, position and seeking.
#include "driver/driver_session.h"
#include "error_box.h"
#include "host/decode_thread.h"
#include "host/entries.h"
#include "host/module_state.h"
#include "host/play_rules.h"
#include "host/playback_state.h"
#include "settings/settings.h"
#include "song/song_loader.h"

int QUELLON_CDECL Play(const wchar_t* file) {
  // The player stops a song before it plays the next; should it not, the running
  // thread must not meet a driver that is restarted under it.
  if (Playback.DecodeThread != nullptr) Stop();

  const int32_t rate = Settings.SampleRate;
  const int latency = Module.Plugin.outMod->Open(rate, kOutputChannels, kOutputBits, 0, 0);
  if (latency < 0) {
    ShowErrorBox(GetDesktopWindow(), L"outMod open error");
    return 1;
  }
  Playback.Paused = 0;
  AnnounceStream(rate, 1);
  if (Module.Plugin.SAVSAInit != nullptr) Module.Plugin.SAVSAInit(latency, rate);
  if (Module.Plugin.VSASetInfo != nullptr) Module.Plugin.VSASetInfo(rate, kOutputChannels);
  Module.Plugin.outMod->SetVolume(kKeepVolume);

  if (LoadSong(GetDesktopWindow(), file) == -1) return 1;
  // Without a thread nothing renders: report the failure; the player's Stop ends the driver.
  return StartDecodeThread(rate, Settings.Priority) ? 0 : 1;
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

void QUELLON_CDECL Stop() {
  StopDecodeThread();
  EndDriverSession();
  Module.Plugin.outMod->Close();
  if (Module.Plugin.SAVSADeInit != nullptr) Module.Plugin.SAVSADeInit();
}

int QUELLON_CDECL GetLength() { return Song.SongLengthMs; }

int QUELLON_CDECL GetOutputTime() { return HeardPositionMs(); }

void QUELLON_CDECL SetOutputTime(int positionMs) {
  if (Module.SeekEvent == nullptr) return;
  Playback.SeekTarget = positionMs;
  SetEvent(Module.SeekEvent);
}

void QUELLON_CDECL SetVolume(int volume) { Module.Plugin.outMod->SetVolume(volume); }

void QUELLON_CDECL SetPan(int pan) { Module.Plugin.outMod->SetPan(pan); }
