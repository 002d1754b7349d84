// A new settings file as the plug-in makes one: empty UTF-16LE text, only the
// byte-order mark. The private-profile functions keep writing a file in the
// encoding they find, so every later write to it is UTF-16LE too. The plug-in
// creates its quellon.ini this way, and quellon-play a file it writes first.
#pragma once

#include <windows.h>

enum class Utf16FileResult { kCreated, kCannotCreate, kCannotWrite };

// Creates `path` (never replacing a file) holding the bytes FF FE. On failure
// GetLastError() tells why.
inline Utf16FileResult CreateUtf16TextFile(const wchar_t* path) {
  HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return Utf16FileResult::kCannotCreate;
  static const unsigned char kByteOrderMark[2] = {0xFF, 0xFE};
  DWORD written = 0;
  const BOOL ok = WriteFile(file, kByteOrderMark, sizeof kByteOrderMark, &written, nullptr);
  const DWORD error = GetLastError();
  CloseHandle(file);
  SetLastError(error);
  return ok ? Utf16FileResult::kCreated : Utf16FileResult::kCannotWrite;
}
