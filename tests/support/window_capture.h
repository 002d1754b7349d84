// Screenshots of a test's windows under Xvfb.
#pragma once

#include <windows.h>

#include <cstddef>
#include <string>

// Copies what the screen shows of `window` into a 24-bit BMP file. Returns the
// number of distinct colours seen (0 when nothing could be captured).
size_t CaptureWindow(HWND window, const std::wstring& path);
