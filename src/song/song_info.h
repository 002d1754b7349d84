// Playlist titles and the file information box.
#pragma once

#include <windows.h>

// Reads title and PDX name from the first 1024 bytes of `path`. `title` holds 2048
// UTF-16 units (at most 257 are written), `pdxName` 1024. Returns 0, or -1 when
// the file cannot be read (then neither buffer is written). Any thread.
int ReadSongInfo(const wchar_t* path, wchar_t* title, wchar_t* pdxName);

// The information text for a file: title, "\n\nMDXfile ", the file, "\nPDXfile ",
// the PDX name or "<none>", within `capacity` units (at least 512): when it would
// not fit, the file name and then the PDX name are shortened, keeping their ends
// and the title and both labels whole. Returns false when the file cannot be read.
bool BuildInfoText(const wchar_t* file, wchar_t* text, size_t capacity);

// The record's GetFileInfo: for no file (null or empty) the song now loaded, its
// title and length; for a file, its title and -1000 (its length is not known
// without loading it). Either output may be null.
void ReportFileInfo(const wchar_t* file, wchar_t* title, int* lengthMs);

// The record's InfoBox: the information text in a box owned by `parent`, captioned
// with the file's name. Returns 0, or 1 when the file cannot be read (no box).
int ShowInfoBox(const wchar_t* file, HWND parent);
