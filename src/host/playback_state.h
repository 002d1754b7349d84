// What the player's main thread and the decode thread share while a song plays.
// Every value is one 32-bit atomic: the two threads use no lock.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>

// One instance, Playback, for the DLL's life (defined with the decode thread); the
// playback calls write it on the main thread, the decode thread reads it, and
// writes only DecodePosMs.
struct PlaybackState {
  // Set by Pause, cleared by UnPause and Play; read by IsPaused.
  std::atomic<int32_t> Paused{0};
  // Set by StartDecodeThread, cleared by StopDecodeThread; the thread polls it.
  std::atomic<int32_t> DecodeRunning{0};
  // Milliseconds rendered since the start or the last seek (written by the thread).
  std::atomic<int32_t> DecodePosMs{0};
  // The requested seek position; written by SetOutputTime before it signals
  // Module.SeekEvent, read by the thread once the event is set.
  std::atomic<int32_t> SeekTarget{0};
  // The rate the playing song was started with; the driver and the output keep it
  // until the next Play, so the thread keeps it too.
  std::atomic<int32_t> SongRate{0};
  // The decode thread, or null. Main thread only.
  HANDLE DecodeThread = nullptr;
};

extern PlaybackState Playback;
