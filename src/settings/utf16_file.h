// A new settings file as the plug-in makes one: empty UTF-16LE text, only the
// byte-order mark. The private-profile functions keep writing a file in the
// encoding they find, so every later write to it is UTF-16LE too. The plug-in
// creates its quellon.ini this way, and quellon-play a file it writes first.
#pragma once

#include <windows.h>

enum class Utf16FileResult { kCreated, kCannotCreate, kCannotWrite };

// Creates `path` (never replacing a file) holding the bytes FF FE. The file is
// written beside it under a name of this process's and moved into place whole,
// so that another player starting at the same moment never reads or writes a
// file that is still empty or held open; when that one's file came first, it
// stays. On failure GetLastError() tells why.
inline Utf16FileResult CreateUtf16TextFile(const wchar_t* path) {
  wchar_t staged[MAX_PATH + 32];
  if (wsprintfW(staged, L"%s.%lu.new", path, GetCurrentProcessId()) <= 0) return Utf16FileResult::kCannotCreate;
  HANDLE file = CreateFileW(staged, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return Utf16FileResult::kCannotCreate;
  static const unsigned char kByteOrderMark[2] = {0xFF, 0xFE};
  DWORD written = 0;
  const BOOL ok = WriteFile(file, kByteOrderMark, sizeof kByteOrderMark, &written, nullptr);
  DWORD error = GetLastError();
  CloseHandle(file);
  Utf16FileResult result = Utf16FileResult::kCannotWrite;
  if (ok) {
    result =
        MoveFileExW(staged, path, MOVEFILE_WRITE_THROUGH) ? Utf16FileResult::kCreated : Utf16FileResult::kCannotCreate;
    error = GetLastError();
  }
  if (result != Utf16FileResult::kCreated) DeleteFileW(staged);
  SetLastError(error);
  return result;
}
