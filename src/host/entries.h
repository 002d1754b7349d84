// The record's entries, grouped by the file that implements them.
#pragma once

#include "player_interface.h"

// module.cpp keeps its own entries (start-up, shut-down, the About box) to itself.

// playback.cpp: playback control.
int QUELLON_CDECL Play(const wchar_t* file);
void QUELLON_CDECL Pause();
void QUELLON_CDECL UnPause();
int QUELLON_CDECL IsPaused();
void QUELLON_CDECL Stop();
int QUELLON_CDECL GetLength();
int QUELLON_CDECL GetOutputTime();
void QUELLON_CDECL SetOutputTime(int positionMs);
void QUELLON_CDECL SetVolume(int volume);
void QUELLON_CDECL SetPan(int pan);

// delegated_entries.cpp: playlist titles, the information box and the
// configuration sheet, handed on to the song and settings folders.
void QUELLON_CDECL GetFileInfo(const wchar_t* file, wchar_t* title, int* lengthMs);
int QUELLON_CDECL InfoBox(const wchar_t* file, HWND parent);
void QUELLON_CDECL Config(HWND parent);
