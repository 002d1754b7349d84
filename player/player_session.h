// The stand-in player's session: the plug-in loaded as the media player loads it,
// its Init first and its Quit last. quellon-play, the tests and the playback
// benchmark all hold the plug-in through one of these.
#pragma once

#include <windows.h>

#include <string>

#include "plugin_host.h"

struct PlayerSession {
  LoadedPlugin plugin;
  In_Module* module = nullptr;  // plugin.module while loaded
  std::wstring pluginPath;      // as passed to LoadSession
  bool initialised = false;     // Init ran and Quit has not
};

// ---- Start and end --------------------------------------------------------------

// The plug-in to load: `requested` made a full path, or in_quellon.dll beside
// the running program (quellon-play.exe) when it is empty.
std::wstring ResolvePluginPath(const std::wstring& requested);

// Puts the plug-in's folder in the library search order (after the program's own
// folder), so a mxdrv.dll beside the plug-in is found as the player finds one
// beside itself, then loads the plug-in with `hooks` and `output`. Where the
// system gives no top-level window (Wine without an X display), the main window is
// a message-only one, which still receives the end-of-file message. Does not call
// Init. Returns false with a one-line reason in `error`.
bool LoadSession(const std::wstring& pluginPath, const HostHooks& hooks, Out_Module* output, PlayerSession& session,
                 std::wstring& error);

// Calls the plug-in's Init. Once, after LoadSession.
void StartSession(PlayerSession& session);

// True when the plug-in's Init found and loaded mxdrv.dll.
bool SessionHasDriver();

// Calls Quit (when Init ran) and unloads the plug-in; a session never loaded is left as it is.
void CloseSession(PlayerSession& session);
