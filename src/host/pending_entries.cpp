// Entries whose behaviour is not built yet: each does nothing and reports failure.
#include "host/entries.h"

int QUELLON_CDECL Play(const wchar_t*) { return 1; }
void QUELLON_CDECL Pause() {}
void QUELLON_CDECL UnPause() {}
int QUELLON_CDECL IsPaused() { return 0; }
void QUELLON_CDECL Stop() {}
int QUELLON_CDECL GetLength() { return 0; }
int QUELLON_CDECL GetOutputTime() { return 0; }
void QUELLON_CDECL SetOutputTime(int) {}
void QUELLON_CDECL SetVolume(int) {}
void QUELLON_CDECL SetPan(int) {}
void StopDecodeThread() {}
void QUELLON_CDECL GetFileInfo(const wchar_t*, wchar_t*, int*) {}
int QUELLON_CDECL InfoBox(const wchar_t*, HWND) { return 1; }
void QUELLON_CDECL Config(HWND) {}
