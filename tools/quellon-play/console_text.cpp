/*
 * Writes wide text to stdout or stderr and converts between UTF-16 and UTF-8 with the Win32
 * code-page functions. A console gets the UTF-16 text directly through WriteConsoleW, so no
 * console code page alters it; a redirected stream gets UTF-8 bytes through WriteFile.
 */
#include "console_text.h"

#include <windows.h>

#include "terminal.h"

namespace {

void Write(StdStream stream, const std::wstring& text) {
  const HANDLE handle = GetStdHandle(stream == StdStream::kOut ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
  // A missing handle or empty text writes nothing, and results of the writes are not checked.
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE || text.empty()) return;
  DWORD done = 0;
  if (IsTerminal(stream)) {
    WriteConsoleW(handle, text.data(), static_cast<DWORD>(text.size()), &done, nullptr);
    return;
  }
  const std::string bytes = ToUtf8(text);
  WriteFile(handle, bytes.data(), static_cast<DWORD>(bytes.size()), &done, nullptr);
}

}  // namespace

void PrintOut(const std::wstring& text) { Write(StdStream::kOut, text); }

void PrintErr(const std::wstring& text) { Write(StdStream::kErr, text); }

void PrintError(const std::wstring& message) { PrintErr(L"quellon-play: " + message + L"\n"); }

std::wstring FromUtf8(const std::string& text) {
  // Two passes: the call with no buffer returns the needed length, then the second call fills a
  // string of exactly that size. Empty input gives size 0 and an empty string.
  const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
  return wide;
}

std::string ToUtf8(const std::wstring& text) {
  const int size =
      WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string bytes(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), bytes.data(), size, nullptr, nullptr);
  return bytes;
}
