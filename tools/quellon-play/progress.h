// The progress line on stderr while a song plays: position and length as the
// plug-in reports them (GetOutputTime, GetLength), redrawn in place on a terminal,
// never written when stderr is a file or a pipe.
#pragma once

#include <cstdint>
#include <string>

// ---- Texts (no Windows API) -----------------------------------------------------

// MinutesSeconds (info_text.h), as wide text.
std::wstring FormatPlaylistLength(int64_t ms);
// "m:ss.mmm".
std::wstring FormatPrecise(int64_t ms);
// The line for a position and length in `width` columns: times, a bar and the
// percentage; without a known length (length <= 0) only the position. `state`
// ("paused") is shown after the times when not empty.
std::wstring ProgressLine(int64_t positionMs, int64_t lengthMs, int width, const std::wstring& state);

// ---- Drawing ------------------------------------------------------------------------

struct ProgressBar {
  bool enabled = false;  // stderr is a terminal and the user did not ask for quiet
  int width = 79;
  bool drawn = false;
};

// A bar that draws only when stderr is a terminal and `wanted` is true.
ProgressBar StartProgress(bool wanted);
// Redraws the line in place.
void DrawProgress(ProgressBar& bar, int64_t positionMs, int64_t lengthMs, const std::wstring& state);
// Clears the line, so later messages start on an empty line.
void EndProgress(ProgressBar& bar);
