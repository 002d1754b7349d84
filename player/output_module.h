// Output modules for the stand-in player. Each output fills in the entries it
// serves by name over a module whose every entry does nothing, so no table of the
// player's record is written out by position; the null output is that module as
// it is.
#pragma once

#include "player_interface.h"

// The record's version field of an output module.
inline constexpr int kOutModuleVersion = 0x10;

// The module `entries` describes, its entries named (designated initialisers), with
// the version set and every entry left null doing nothing: Open succeeds with no
// latency, Write takes nothing, CanWrite, IsPlaying, Pause and both times give 0.
Out_Module OutputModule(Out_Module entries);

// An output module that opens and takes nothing (CanWrite 0): lets the plug-in
// load a song, and so measure it, without rendering any of it.
Out_Module* NullOutputModule();
