// An output module that opens and takes nothing (CanWrite 0): lets the plug-in
// load a song, and so measure it, without rendering any of it.
#pragma once

#include "host/player_interface.h"

Out_Module* NullOutputModule();
