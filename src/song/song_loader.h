// Turns an MDX file (and the PDX bank it names) into a song playing in the driver.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

#include "song/song_buffer.h"

// The song last loaded; one instance, Song, for the DLL's life (whether the driver
// still holds it: driver/driver_session.h). Main thread only: LoadSong writes it
// while no decode thread runs.
struct LoadedSong {
  // Title (at most 255 characters) and measured length of the song last loaded
  // successfully; a failed load leaves both as they were. Read by the record's
  // GetLength and GetFileInfo.
  wchar_t CurrentTitle[256];
  int32_t SongLengthMs;
};

extern LoadedSong Song;

// Loads `path`, starts the driver with the current settings and starts the song.
// Returns 0, or -1 after a failure whose message (owned by `owner`) is shown
// unless IgnoreError is set. Main thread only, while no decode thread runs.
int LoadSong(HWND owner, const wchar_t* path);
