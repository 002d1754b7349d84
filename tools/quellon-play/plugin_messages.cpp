#include "plugin_messages.h"

#include "import_hooks.h"
#include "settings/setting_schema.h"

namespace {

using MessageBoxFn = int(WINAPI*)(HWND, LPCWSTR, LPCWSTR, UINT);
using ProfileIntFn = UINT(WINAPI*)(LPCWSTR, LPCWSTR, INT, LPCWSTR);

// All on the player's main thread: the plug-in reads its settings in Init and
// shows its load errors in Play.
MessageBoxFn RealMessageBox = nullptr;
ProfileIntFn RealProfileInt = nullptr;
UINT IgnoreErrorSetting = 1;  // what quellon.ini really says
bool Capturing = false;
std::wstring Captured;

bool SameName(LPCWSTR a, LPCWSTR b) { return a != nullptr && CompareStringOrdinal(a, -1, b, -1, TRUE) == CSTR_EQUAL; }

UINT WINAPI ReadProfileInt(LPCWSTR section, LPCWSTR key, INT defaultValue, LPCWSTR file) {
  const UINT value = RealProfileInt(section, key, defaultValue, file);
  const SettingKeyInfo& ignoreError = SettingKey(SettingId::kIgnoreError);
  if (!SameName(section, ignoreError.section) || !SameName(key, ignoreError.name)) return value;
  IgnoreErrorSetting = value;
  return 0;
}

int WINAPI ShowMessageBox(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
  if (!Capturing) return RealMessageBox(owner, text, caption, type);
  if (Captured.empty() && text != nullptr) Captured = text;
  // As the plug-in would for the player: the box only with IgnoreError 0.
  if (IgnoreErrorSetting == 0) return RealMessageBox(owner, text, caption, type);
  return IDOK;
}

}  // namespace

bool CapturePluginMessages(HMODULE plugin) {
  // The boxes first: IgnoreError must never read as 0 while they go uncaptured.
  void* original = nullptr;
  if (!RedirectImport(plugin, "MessageBoxW", reinterpret_cast<void*>(ShowMessageBox), &original)) return false;
  RealMessageBox = reinterpret_cast<MessageBoxFn>(original);
  if (!RedirectImport(plugin, "GetPrivateProfileIntW", reinterpret_cast<void*>(ReadProfileInt), &original)) {
    return false;
  }
  RealProfileInt = reinterpret_cast<ProfileIntFn>(original);
  return true;
}

void StartCapturingMessages() {
  Captured.clear();
  Capturing = true;
}

std::wstring TakeCapturedMessage() {
  Capturing = false;
  std::wstring text;
  text.swap(Captured);
  return text;
}
