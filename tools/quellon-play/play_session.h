// quellon-play's session with the plug-in: the stand-in player's session
// (player_session.h) with quellon-play's hooks and message capture, and the main
// window's message loop while a song plays, which answers the plug-in's
// end-of-file message, follows the live keys and draws the progress bar.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "player_session.h"
#include "progress.h"

// ---- Start and end --------------------------------------------------------------

// How a session treats the plug-in.
struct SessionOptions {
  bool dspTest = false;          // the DSP hook runs the --dsp-test effect
  bool captureMessages = false;  // the plug-in's load errors are captured (see plugin_messages.h)
};

// Loads the plug-in at `pluginPath` (a full path) with `output` and the player's
// hooks (no-op visualisation, the DSP hook as the options say) and calls Init.
// Returns false with a reason in `error`. CloseSession (player_session.h) ends it.
bool OpenSession(const std::wstring& pluginPath, Out_Module* output, const SessionOptions& options,
                 PlayerSession& session, std::wstring& error);

// ---- While a song plays ------------------------------------------------------------

enum class PlaybackEnd {
  kSongEnded,    // the plug-in posted its end-of-file message
  kOutputStop,   // the output's stop event (limit reached, write failed)
  kTimeLimit,    // the position passed the limit (live output)
  kUserStopped,  // q or Esc
  kInterrupted,  // Ctrl+C or the console closing
};

struct PlaybackWatch {
  HANDLE outputStop = nullptr;  // signalled by the output, or null
  bool keys = false;            // live keys from the console
  int64_t limitMs = -1;         // stop once the position passes startMs + limitMs
  int32_t startMs = 0;
  ProgressBar* progress = nullptr;
  int64_t progressEndMs = -1;  // where the bar ends: what will play; -1: the plug-in's length
};

// Runs the main window's message loop until the song ends or something stops it.
// The caller then calls Stop.
PlaybackEnd RunPlayback(PlayerSession& session, const PlaybackWatch& watch);

// Installs the Ctrl+C handler; RunPlayback returns kInterrupted once it fires.
void CatchInterrupts();
