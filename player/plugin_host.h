// A stand-in for the media player: loads an input plug-in DLL the way the player
// does and fills in the player's fields of its record. Used by the tests and by
// the command-line player.
#pragma once

#include <windows.h>

#include <string>

#include "player_interface.h"

// The player's side of the record: the hooks and the output module it hands over.
struct HostHooks {
  void(QUELLON_CDECL* SAVSAInit)(int, int);
  void(QUELLON_CDECL* SAVSADeInit)();
  void(QUELLON_CDECL* SAAddPCMData)(void*, int, int, int);
  int(QUELLON_CDECL* SAGetMode)();
  int(QUELLON_CDECL* SAAdd)(void*, int, int);
  void(QUELLON_CDECL* VSAAddPCMData)(void*, int, int, int);
  int(QUELLON_CDECL* VSAGetMode)(int*, int*);
  int(QUELLON_CDECL* VSAAdd)(void*, int);
  void(QUELLON_CDECL* VSASetInfo)(int, int);
  int(QUELLON_CDECL* dsp_isactive)();
  int(QUELLON_CDECL* dsp_dosamples)(short*, int, int, int, int);
  void(QUELLON_CDECL* SetInfo)(int, int, int, int);
};

// Hooks that do nothing (the DSP is inactive).
HostHooks SilentHostHooks();

struct LoadedPlugin {
  HMODULE dll = nullptr;
  In_Module* module = nullptr;
  HWND mainWindow = nullptr;  // hidden; receives the end-of-file message
};

// ---- Loading -------------------------------------------------------------------

// Loads the DLL at `dllPath`, looks up "winampGetInModule2", creates the hidden main
// window on the calling thread and fills in the player's fields of the record
// (main window, DLL instance, hooks, output module). Does not call Init.
// Returns false with a one-line reason in `error`.
bool LoadPlugin(const std::wstring& dllPath, const HostHooks& hooks, Out_Module* output, LoadedPlugin& plugin,
                std::wstring& error);

// Unloads the DLL and destroys the main window. Call Quit first.
void UnloadPlugin(LoadedPlugin& plugin);

// ---- The main window -------------------------------------------------------------

// Removes a pending end-of-file message from the main window's queue; true if there was one.
bool TakeEndOfFileMessage(const LoadedPlugin& plugin);

// Counts the end-of-file messages waiting in the main window's queue, removing them.
int DrainEndOfFileMessages(const LoadedPlugin& plugin);

// The end-of-file messages posted to the main window so far, taken from its queue
// (the other messages before them dispatched): a marker posted now arrives after
// every message posted before it, as a window's posted messages keep their order,
// so no fixed wait is needed. −1 when the marker cannot be posted.
int EndOfFileMessagesPostedSoFar(const LoadedPlugin& plugin);
