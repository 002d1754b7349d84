// The WAV output module: everything the plug-in writes goes into a 16-bit PCM
// WAV file as fast as the plug-in renders it. The file counts as played the moment
// it is written, so IsPlaying is always 0 and the output and written times are the
// same: milliseconds written since Open or the last Flush, plus that Flush's
// position. One WAV output per process.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "player_interface.h"

// ---- Set-up (main thread, before Play) ----------------------------------------

// Creates the file (as PATH.part, renamed into place when finished, so a failure
// leaves no partial file and an older file at PATH stays until then), so a path
// that cannot be written fails here and not inside the plug-in. `maxMs` >= 0 cuts the audio there; `dropUntilFlush`
// drops everything written before the first Flush (a start position: the file
// then begins at the seek). Returns false with a reason in `error`.
bool CreateWavOutput(const std::wstring& path, int64_t maxMs, bool dropUntilFlush, std::wstring& error);

// The module to hand to the plug-in.
Out_Module* WavOutputModule();

// Signalled once the limit is reached or writing failed: time to Stop the song.
HANDLE WavStopEvent();

// ---- After Stop -------------------------------------------------------------------

struct WavOutcome {
  bool failed = false;  // writing failed, the file is removed; `error` says why
  std::wstring error;
  uint32_t sampleRate = 0;
  uint64_t frames = 0;  // frames in the file
  bool rf64 = false;
};

// Finishes the file (its header, if Close has not already), moves it into place
// and reports it.
WavOutcome FinishWavOutput();

// Abandons the file, after a song that could not be played: nothing is left of it.
void DiscardWavOutput();
