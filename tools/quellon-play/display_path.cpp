/*
 * Maps between Wine's Z: drive paths and the Linux paths the user typed, and finds or replaces a
 * path inside text while ignoring letter case. Both mappings return the path unchanged outside
 * Wine. Wine is detected by the wine_get_version export of ntdll.dll.
 */
#include "display_path.h"

#include <windows.h>

namespace {

bool RunsUnderWine() {
  // The check is computed once, on first use, and later calls return the cached answer.
  static const bool wine = [] {
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
  }();
  return wine;
}

}  // namespace

std::wstring DisplayPath(const std::wstring& path) {
  const bool onRootDrive = path.size() >= 3 && (path[0] == L'Z' || path[0] == L'z') && path[1] == L':' &&
                           (path[2] == L'\\' || path[2] == L'/');
  if (!onRootDrive || !RunsUnderWine()) return path;
  // Drops only "Z:" and keeps the separator: Z:\tmp\a.mdx becomes /tmp/a.mdx.
  std::wstring shown = path.substr(2);
  for (wchar_t& c : shown) {
    if (c == L'\\') c = L'/';
  }
  return shown;
}

std::wstring WindowsPath(const std::wstring& path) {
  if (path.empty() || path[0] != L'/' || !RunsUnderWine()) return path;
  std::wstring windows = L"Z:" + path;
  for (wchar_t& c : windows) {
    if (c == L'/') c = L'\\';
  }
  return windows;
}

namespace {

bool PathAt(const std::wstring& text, size_t at, const std::wstring& path) {
  // The length check comes first, so CompareStringOrdinal never reads past the end of text.
  return text.size() - at >= path.size() &&
         CompareStringOrdinal(text.c_str() + at, static_cast<int>(path.size()), path.c_str(),
                              static_cast<int>(path.size()), TRUE) == CSTR_EQUAL;
}

}  // namespace

bool ContainsPath(const std::wstring& text, const std::wstring& path) {
  if (path.empty()) return false;
  for (size_t at = 0; at < text.size(); ++at) {
    if (PathAt(text, at, path)) return true;
  }
  return false;
}

std::wstring ReplacePath(const std::wstring& text, const std::wstring& path, const std::wstring& shown) {
  if (path.empty()) return text;
  std::wstring result;
  size_t at = 0;
  // A match consumes the whole path and is not rescanned, so a `shown` that itself contains `path`
  // is not replaced again.
  while (at < text.size()) {
    if (PathAt(text, at, path)) {
      result += shown;
      at += path.size();
    } else {
      result += text[at++];
    }
  }
  return result;
}
