// Turns an MDX file (and the PDX bank it names) into a song playing in the driver.
#pragma once

#include <windows.h>

#include <cstdint>

// The load errors; each selects its message.
enum ePlay_err {
  ERR_READ_MDX = 0,     // "Failed to read MDX file (path)."
  ERR_READ_PDX = 1,     // "Failed to read PDX file (path)."
  ERR_NOT_MDX = 2,      // "Not a MDX file (path)."
  ERR_MEM_MDX = 4,      // "Not enough memory to read MDX file (path)."
  ERR_MEM_PDX = 5,      // "Not enough memory to read PDX file (path)."
  ERR_DRIVER_INIT = 6,  // "Failed to initialize mxdrv.dll."
};

// Title (at most 255 characters) and measured length of the song last loaded
// successfully; a failed load leaves both as they were.
extern wchar_t CurrentTitle[256];
extern int32_t SongLengthMs;

// Loads `path`, starts the driver with the current settings and starts the song.
// Returns 0, or -1 after a failure whose message (owned by `owner`) is shown
// unless IgnoreError is set. Main thread only, while no decode thread runs.
int LoadSong(HWND owner, const wchar_t* path);

// Finds the PDX bank `name` (8-bit, NUL-terminated) beside the song, then in the
// PDX directory, each with and without ".pdx". Returns the found path (a buffer
// of the loader's, valid until the next search) or null.
const wchar_t* FindPdxFile(const wchar_t* mdxDirectory, const wchar_t* pdxDirectory, const uint8_t* name);

// Cuts `path` in place after its last backslash.
void StripFileName(wchar_t* path);
