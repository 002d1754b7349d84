// The plug-in's error message boxes and their caption, the plug-in's version. At
// the top of src/, below every folder, so that the song loader and the host show
// the same boxes.
#pragma once

#include <windows.h>

#include "plugin_version.h"

// The caption of every error message box.
inline constexpr const wchar_t* kErrorCaption = L"" QUELLON_VERSION;

// An error message box (OK, error icon) with the caption, owned by `owner`.
void ShowErrorBox(HWND owner, const wchar_t* text);
