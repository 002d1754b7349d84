// The player's side: loads in_quellon.dll as the media player does (export
// lookup, the record's host fields, a hidden main window), calls Init first and
// Quit last, and runs the main window's message loop while a song plays, which
// answers the plug-in's end-of-file message.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "plugin_host.h"
#include "progress.h"

struct PlayerSession {
  LoadedPlugin plugin;
  In_Module* module = nullptr;
  std::wstring pluginPath;  // full path
  bool initialised = false;
};

// ---- Start and end --------------------------------------------------------------

// The plug-in to load: `requested` made a full path, or in_quellon.dll beside
// quellon-play.exe when it is empty.
std::wstring ResolvePluginPath(const std::wstring& requested);

// How a session treats the plug-in.
struct SessionOptions {
  bool dspTest = false;          // the DSP hook runs the --dsp-test effect
  bool captureMessages = false;  // the plug-in's load errors are captured (see plugin_messages.h)
};

// Loads the plug-in with `output` and the player's hooks (no-op visualisation, the
// DSP hook as the options say), puts the plug-in's folder in the library search
// order (after the program's own folder) so a mxdrv.dll beside it is found, and
// calls Init. Returns false with a reason in `error`.
bool OpenSession(const std::wstring& pluginPath, Out_Module* output, const SessionOptions& options,
                 PlayerSession& session, std::wstring& error);

// True when the plug-in's Init found and loaded mxdrv.dll.
bool SessionHasDriver();

// Calls Quit (when Init ran) and unloads the plug-in.
void CloseSession(PlayerSession& session);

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
