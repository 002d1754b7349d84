// The live output module: plays through the Windows wave-out device in real time,
// from a ring of eight buffers. One live output per process.
#pragma once

#include <string>

#include "player_interface.h"

// ---- Before Play ---------------------------------------------------------------

// True when a wave-out device exists and takes 44.1 kHz 16-bit stereo; otherwise
// false with the reason in `error`. Lets the tool fail with its own message before
// the plug-in would show its "outMod open error" box.
bool ProbeSoundDevice(std::wstring& error);

// The module to hand to the plug-in.
Out_Module* LiveOutputModule();

// ---- After a failed Play -------------------------------------------------------------

// Why the last Open failed, or empty when it did not.
std::wstring LiveOutputOpenError();
