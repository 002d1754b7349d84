#include "display_path.h"

#include <windows.h>

namespace {

bool RunsUnderWine() {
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

std::wstring ReplacePath(const std::wstring& text, const std::wstring& path, const std::wstring& shown) {
  if (path.empty() || path == shown) return text;
  std::wstring result;
  size_t from = 0;
  while (from < text.size()) {
    const size_t left = text.size() - from;
    if (left >= path.size() &&
        CompareStringOrdinal(text.c_str() + from, static_cast<int>(path.size()), path.c_str(),
                             static_cast<int>(path.size()), TRUE) == CSTR_EQUAL) {
      result += shown;
      from += path.size();
    } else {
      result += text[from++];
    }
  }
  return result;
}
