/*
 * Enumerates the top-level windows, keeps those that belong to a given process, are visible and
 * have the dialog class #32770, and wraps the reading of a window's title and class name.
 */
#include "window_search.h"

namespace {

struct Search {
  DWORD process;
  std::vector<HWND> found;
};

// Returning TRUE keeps EnumWindows going, so every top-level window is checked.
BOOL CALLBACK CollectDialogs(HWND window, LPARAM param) {
  auto* search = reinterpret_cast<Search*>(param);
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  if (process == search->process && IsWindowVisible(window) && ClassOf(window) == L"#32770") {
    search->found.push_back(window);
  }
  return TRUE;
}

}  // namespace

std::vector<HWND> VisibleDialogsOf(DWORD process) {
  Search search{process, {}};
  EnumWindows(CollectDialogs, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

HWND FindDialogOf(DWORD process, const std::function<bool(HWND)>& match) {
  for (HWND dialog : VisibleDialogsOf(process))
    if (match(dialog)) return dialog;
  return nullptr;
}

std::wstring TextOf(HWND window) {
  if (window == nullptr) return {};
  wchar_t text[4096] = {};
  // Text longer than 4095 characters is cut off.
  GetWindowTextW(window, text, 4096);
  return text;
}

std::wstring ClassOf(HWND window) {
  wchar_t name[64] = {};
  GetClassNameW(window, name, 64);
  return name;
}
