// The record's entries whose work lies in the folders below the host: playlist
// titles and the information box (song), the configuration sheet (settings).
#include "host/entries.h"
#include "host/module_state.h"
#include "settings/config_sheet.h"
#include "settings/settings.h"
#include "song/song_info.h"

void QUELLON_CDECL GetFileInfo(const wchar_t* file, wchar_t* title, int* lengthMs) {
  ReportFileInfo(file, title, lengthMs);
}

int QUELLON_CDECL InfoBox(const wchar_t* file, HWND parent) { return ShowInfoBox(file, parent); }

void QUELLON_CDECL Config(HWND parent) {
  ShowConfigSheet(parent, Module.Plugin.hDllInstance);
  // The sheet may have changed Enable; the file-type list follows it at once.
  ApplyFileExtensions(Settings.Enable);
}
