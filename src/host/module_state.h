// Module-wide state shared by the plug-in's parts: the record the player holds,
// the flags and handles that Init sets up and Quit releases.
#pragma once

#include <windows.h>

#include <cstdint>

#include "host/player_interface.h"

// The caption of every error message box.
constexpr const wchar_t* kErrorCaption = L"v1.14.5";

// The record returned by winampGetInModule2; one instance for the DLL's life.
extern In_Module Plugin;

// Unnamed manual-reset event: SetOutputTime signals it, the decode thread waits on
// it and resets it. Null without a driver.
extern HANDLE SeekEvent;

// The runtime locale for code page 932; null without a driver.
extern _locale_t Cp932Locale;

// 1 from a successful driver start in LoadSong until the next Stop.
extern int32_t DriverStarted;

// The two file-type lists the record can point at.
extern const char kMdxFileTypes[];
extern const char kNoFileTypes[];

// An error message box owned by the desktop window, with the caption "v1.14.5".
void ShowErrorBox(const wchar_t* text);
