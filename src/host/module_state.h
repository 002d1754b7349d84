// The module's own state: the record the player holds and the resources that Init
// sets up and Quit releases.
#pragma once

#include <windows.h>

#include <cstdint>

#include "player_interface.h"

// One instance, Module, for the DLL's life.
struct ModuleState {
  // The record returned by winampGetInModule2. The player fills in its fields
  // before Init; Init and Config switch its file-type list (main thread); the
  // decode thread calls its output module and hooks.
  In_Module Plugin;
  // Unnamed manual-reset event: SetOutputTime signals it (main thread), the decode
  // thread waits on it and resets it. Created by Init, closed by Quit; null
  // without a driver.
  HANDLE SeekEvent;
  // The runtime locale for code page 932; created by Init, freed by Quit; null
  // without a driver.
  _locale_t Cp932Locale;
};

extern ModuleState Module;

// Points the record's file-type list at the MDX list when enable is 1, at the
// empty list otherwise. Main thread.
void ApplyFileExtensions(int32_t enable);
