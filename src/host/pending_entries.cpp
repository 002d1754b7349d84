// Entries whose behaviour is not built yet: each does nothing and reports failure.
#include "host/entries.h"

void QUELLON_CDECL GetFileInfo(const wchar_t*, wchar_t*, int*) {}
int QUELLON_CDECL InfoBox(const wchar_t*, HWND) { return 1; }
void QUELLON_CDECL Config(HWND) {}
