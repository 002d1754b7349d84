/*
 * Sets up a plug-in session: picks the DLL to load, adds its folder to the DLL search, loads it
 * through LoadPlugin and, when no top-level window was made, gives it a message-only main window
 * instead. StartSession and CloseSession bracket the plug-in's Init and Quit, with the initialised
 * flag making Quit run only after Init.
 */
#include "player_session.h"

namespace {

// With no separator the folder is ".", so "song.dll" gives "." and "C:\a\b.dll" gives "C:\a".
std::wstring FolderOf(const std::wstring& path) {
  const size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? std::wstring(L".") : path.substr(0, slash);
}

// On a later call RegisterClassW fails because the class already exists, and CreateWindowExW then
// uses that existing class.
HWND CreateMessageWindow() {
  static const wchar_t kClass[] = L"QuellonPlayMessages";
  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = DefWindowProcW;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.lpszClassName = kClass;
  RegisterClassW(&windowClass);
  return CreateWindowExW(0, kClass, L"quellon-play", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, GetModuleHandleW(nullptr),
                         nullptr);
}

}  // namespace

std::wstring ResolvePluginPath(const std::wstring& requested) {
  std::wstring path = requested;
  if (path.empty()) {
    wchar_t program[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, program, MAX_PATH);
    path = FolderOf(std::wstring(program, length)) + L"\\in_quellon.dll";
  }
  wchar_t full[MAX_PATH];
  // A result of MAX_PATH or more is the buffer size needed, not a copy, and 0 is failure; either
  // way the unresolved path is returned.
  const DWORD length = GetFullPathNameW(path.c_str(), MAX_PATH, full, nullptr);
  return length > 0 && length < MAX_PATH ? std::wstring(full, length) : path;
}

bool LoadSession(const std::wstring& pluginPath, const HostHooks& hooks, Out_Module* output, PlayerSession& session,
                 std::wstring& error) {
  // Reset first, so a failed load leaves no handles from an earlier session.
  session = PlayerSession{};
  session.pluginPath = pluginPath;
  // The plug-in loads mxdrv.dll by its bare name: the program's folder comes
  // first, then this one.
  SetDllDirectoryW(FolderOf(pluginPath).c_str());
  if (!LoadPlugin(pluginPath, hooks, output, session.plugin, error)) return false;
  if (session.plugin.mainWindow == nullptr) {
    session.plugin.mainWindow = CreateMessageWindow();
    // The record needs the new window too, because LoadPlugin already stored the null one in it.
    session.plugin.module->hMainWindow = session.plugin.mainWindow;
    if (session.plugin.mainWindow == nullptr) {
      error = L"cannot create the player's main window (error " + std::to_wstring(GetLastError()) + L")";
      UnloadPlugin(session.plugin);
      return false;
    }
  }
  session.module = session.plugin.module;
  return true;
}

void StartSession(PlayerSession& session) {
  session.module->Init();
  session.initialised = true;
}

bool SessionHasDriver() { return GetModuleHandleW(L"mxdrv.dll") != nullptr; }

void CloseSession(PlayerSession& session) {
  if (session.plugin.dll == nullptr) return;
  // Quit runs before the unload, while the plug-in's code is still mapped.
  if (session.initialised) session.module->Quit();
  UnloadPlugin(session.plugin);
  session.module = nullptr;
  session.initialised = false;
}
