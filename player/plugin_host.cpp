/*
 * Loads an input plug-in DLL, checks that it exports the module getter and reports the Unicode
 * version, creates a hidden main window and writes the caller's hooks and output module into the
 * plug-in's record. That window is also where end-of-file messages are read back:
 * TakeEndOfFileMessage and DrainEndOfFileMessages look without waiting, while
 * EndOfFileMessagesPostedSoFar blocks until a marker it posts comes back. UnloadPlugin frees the
 * library, destroys the window and clears the handles.
 */
#include "plugin_host.h"

namespace {

constexpr const wchar_t* kMainWindowClass = L"QuellonStandInPlayer";

// The flag is set whether or not RegisterClassW succeeds, so registration is tried once per
// process.
void RegisterMainWindowClass() {
  static bool registered = false;
  if (registered) return;
  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = DefWindowProcW;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.lpszClassName = kMainWindowClass;
  RegisterClassW(&windowClass);
  registered = true;
}

void QUELLON_CDECL NoSAVSAInit(int, int) {}
void QUELLON_CDECL NoSAVSADeInit() {}
void QUELLON_CDECL NoAddPCMData(void*, int, int, int) {}
int QUELLON_CDECL NoSAGetMode() { return 0; }
int QUELLON_CDECL NoSAAdd(void*, int, int) { return 0; }
int QUELLON_CDECL NoVSAGetMode(int*, int*) { return 0; }
int QUELLON_CDECL NoVSAAdd(void*, int) { return 0; }
void QUELLON_CDECL NoVSASetInfo(int, int) {}
int QUELLON_CDECL NoDspActive() { return 0; }
// Returning frames unchanged tells the plug-in the buffer still holds exactly the frames it
// passed.
int QUELLON_CDECL NoDsp(short*, int frames, int, int, int) { return frames; }
void QUELLON_CDECL NoSetInfo(int, int, int, int) {}

}  // namespace

HostHooks SilentHostHooks() {
  // The order must match the field order of HostHooks; NoAddPCMData fills both the SA and VSA PCM
  // slots because they share a signature.
  return HostHooks{NoSAVSAInit,  NoSAVSADeInit, NoAddPCMData, NoSAGetMode, NoSAAdd, NoAddPCMData,
                   NoVSAGetMode, NoVSAAdd,      NoVSASetInfo, NoDspActive, NoDsp,   NoSetInfo};
}

bool LoadPlugin(const std::wstring& dllPath, const HostHooks& hooks, Out_Module* output, LoadedPlugin& plugin,
                std::wstring& error) {
  plugin = LoadedPlugin{};
  plugin.dll = LoadLibraryW(dllPath.c_str());
  if (plugin.dll == nullptr) {
    error = L"cannot load " + dllPath + L" (error " + std::to_wstring(GetLastError()) + L")";
    return false;
  }
  // The cast goes through void* to turn the FARPROC into the getter's function-pointer type.
  auto getModule =
      reinterpret_cast<GetInModuleFn>(reinterpret_cast<void*>(GetProcAddress(plugin.dll, "winampGetInModule2")));
  In_Module* module = getModule != nullptr ? getModule() : nullptr;
  // A missing export and a wrong version give the same error; the library is freed and the record
  // reset, so the caller sees nothing loaded.
  if (module == nullptr || module->version != kInModuleVersionUnicode) {
    error = dllPath + L" is not a Unicode input plug-in";
    FreeLibrary(plugin.dll);
    plugin = LoadedPlugin{};
    return false;
  }
  RegisterMainWindowClass();
  // The window belongs to the calling thread, so its queue can be read only from that thread; a
  // null result is left for LoadSession to replace.
  plugin.mainWindow = CreateWindowExW(0, kMainWindowClass, L"Quellon stand-in player", WS_OVERLAPPEDWINDOW, 0, 0, 100,
                                      100, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  plugin.module = module;
  module->hMainWindow = plugin.mainWindow;
  module->hDllInstance = plugin.dll;
  module->SAVSAInit = hooks.SAVSAInit;
  module->SAVSADeInit = hooks.SAVSADeInit;
  module->SAAddPCMData = hooks.SAAddPCMData;
  module->SAGetMode = hooks.SAGetMode;
  module->SAAdd = hooks.SAAdd;
  module->VSAAddPCMData = hooks.VSAAddPCMData;
  module->VSAGetMode = hooks.VSAGetMode;
  module->VSAAdd = hooks.VSAAdd;
  module->VSASetInfo = hooks.VSASetInfo;
  module->dsp_isactive = hooks.dsp_isactive;
  module->dsp_dosamples = hooks.dsp_dosamples;
  module->SetInfo = hooks.SetInfo;
  module->outMod = output;
  return true;
}

void UnloadPlugin(LoadedPlugin& plugin) {
  // The record is reset afterwards, so a second call does nothing.
  if (plugin.dll != nullptr) FreeLibrary(plugin.dll);
  if (plugin.mainWindow != nullptr) DestroyWindow(plugin.mainWindow);
  plugin = LoadedPlugin{};
}

bool TakeEndOfFileMessage(const LoadedPlugin& plugin) {
  MSG message;
  // Filtering on this window and on a range of the single EOF value leaves every other message
  // queued.
  return PeekMessageW(&message, plugin.mainWindow, WM_WA_MPEG_EOF, WM_WA_MPEG_EOF, PM_REMOVE) != 0;
}

int DrainEndOfFileMessages(const LoadedPlugin& plugin) {
  int count = 0;
  while (TakeEndOfFileMessage(plugin)) ++count;
  return count;
}

int EndOfFileMessagesPostedSoFar(const LoadedPlugin& plugin) {
  constexpr UINT kMarker = WM_APP + 0x7A;
  if (!PostMessageW(plugin.mainWindow, kMarker, 0, 0)) return -1;
  int count = 0;
  MSG message;
  // GetMessageW blocks; the loop also ends on WM_QUIT (0) or an error (−1). For example, with two
  // EOF messages and one paint message queued before the marker, the paint is dispatched and 2 is
  // returned.
  while (GetMessageW(&message, plugin.mainWindow, 0, 0) > 0 && message.message != kMarker) {
    if (message.message == WM_WA_MPEG_EOF) ++count;
    else DispatchMessageW(&message);
  }
  return count;
}
