/*
 * Shows the plug-in's modal error box, captioned with its version.
 */
#include "error_box.h"

void ShowErrorBox(HWND owner, const wchar_t* text) { MessageBoxW(owner, text, kErrorCaption, MB_OK | MB_ICONERROR); }
