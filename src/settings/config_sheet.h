// The configuration sheet: three pages in one modal property sheet. The first two
// edit the Settings record and write it only on OK; the third edits the channel
// mask live. The record's Config entry (host) shows it.
#pragma once

#include <windows.h>

// Shows the sheet, owned by `parent`, with the dialog templates of the module
// `templates`; returns when it is closed. Main thread.
void ShowConfigSheet(HWND parent, HINSTANCE templates);

// ---- Page dialog procedures ----------------------------------------------------

// Page 0, template 101: sample rate, buffers, volume, PCM8 and ROMEO.
// Fills its controls on WM_INITDIALOG, writes them back on PSN_APPLY.
INT_PTR CALLBACK X68SoundPage(HWND page, UINT message, WPARAM wParam, LPARAM lParam);

// Page 1, template 102: PDX directory, priority, loops, playing time, fade time
// and the switches. Fills on WM_INITDIALOG, writes on PSN_APPLY; button 1015
// opens the folder browser, which changes only the edit box.
INT_PTR CALLBACK PluginPage(HWND page, UINT message, WPARAM wParam, LPARAM lParam);

// Page 2, template 103: sixteen channel boxes; every click rebuilds ChannelMask
// and hands it to the driver at once. Does nothing on OK or Cancel.
INT_PTR CALLBACK ChannelMaskPage(HWND page, UINT message, WPARAM wParam, LPARAM lParam);
