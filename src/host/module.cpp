// The module record the player loads, and the plug-in's start-up and shut-down.
#include <windows.h>
#include <shlwapi.h>

#include <clocale>
#include <cstdlib>

#include "driver/driver_api.h"
#include "driver/driver_session.h"
#include "error_box.h"
#include "host/decode_thread.h"
#include "host/entries.h"
#include "host/module_state.h"
#include "plugin_version.h"
#include "settings/settings.h"

// The two file-type lists the record can point at.
static const char kMdxFileTypes[] = "MDX\0MDX Audio File (*.MDX)\0";  // the literal adds the final NUL
static const char kNoFileTypes[] = "\0";

static char kDescription[] = "Quellon " QUELLON_VERSION " (x86)";

// This file's own entries, defined below the record.
static void QUELLON_CDECL Init();
static void QUELLON_CDECL Quit();
static void QUELLON_CDECL About(HWND parent);
static int QUELLON_CDECL IsOurFile(const wchar_t* file);
static void QUELLON_CDECL EQSet(int on, char bands[10], int preamp);

ModuleState Module = {
    .Plugin =
        {
            kInModuleVersionUnicode,
            kDescription,
            nullptr,  // hMainWindow: the player's
            nullptr,  // hDllInstance: the player's
            const_cast<char*>(kMdxFileTypes),
            1,  // is_seekable
            1,  // UsesOutputPlug
            Config,
            About,
            Init,
            Quit,
            GetFileInfo,
            InfoBox,
            IsOurFile,
            Play,
            Pause,
            UnPause,
            IsPaused,
            Stop,
            GetLength,
            GetOutputTime,
            SetOutputTime,
            SetVolume,
            SetPan,
            nullptr,
            nullptr,
            nullptr,
            nullptr,
            nullptr,  // visualisation: the player's
            nullptr,
            nullptr,
            nullptr,
            nullptr,
            nullptr,
            nullptr,  // DSP: the player's
            EQSet,
            nullptr,  // SetInfo: the player's
            nullptr,  // outMod: the player's
        },
    .SeekEvent = nullptr,
    .Cp932Locale = nullptr,
};

extern "C" __declspec(dllexport) In_Module* QUELLON_CDECL winampGetInModule2() { return &Module.Plugin; }

void ApplyFileExtensions(int32_t enable) {
  Module.Plugin.FileExtensions = const_cast<char*>(enable == 1 ? kMdxFileTypes : kNoFileTypes);
}

// "quellon.ini" in the DLL's folder, or an empty path when that does not fit.
static void BuildSettingsPath(wchar_t (&path)[260]) {
  const DWORD length = GetModuleFileNameW(Module.Plugin.hDllInstance, path, 260);
  if (length == 0 || length >= 260 || !PathRemoveFileSpecW(path) || !PathAppendW(path, L"quellon.ini") ||
      wcslen(path) > 259) {
    path[0] = L'\0';
  }
}

static void QUELLON_CDECL Init() {
  wchar_t settingsPath[260] = {};
  BuildSettingsPath(settingsPath);
  LoadSettings(settingsPath);
  ApplyFileExtensions(Settings.Enable);

  if (!LoadDriver()) {
    ShowErrorBox(GetDesktopWindow(), L"Failed to load mxdrv.dll.");
    return;
  }
  Module.SeekEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  Module.Cp932Locale = _create_locale(LC_ALL, ".932");
}

static void QUELLON_CDECL Quit() {
  // The library must not go while the decode thread may still be inside it.
  StopDecodeThread();
  // A session the player's Stop has ended already is not ended twice.
  if (DriverSession.Started == 1) EndDriverSession();
  UnloadDriver();
  if (Module.Cp932Locale != nullptr) {
    _free_locale(Module.Cp932Locale);
    Module.Cp932Locale = nullptr;
  }
  if (Module.SeekEvent != nullptr) {
    CloseHandle(Module.SeekEvent);
    Module.SeekEvent = nullptr;
  }
  SaveSettings();
}

static void QUELLON_CDECL About(HWND parent) {
  // The driver's version text is 8-bit; each byte becomes the UTF-16 unit of the
  // same value. A longer text is cut after 255 characters.
  wchar_t version[256] = L"(mxdrv.dll is not loaded)";
  if (Driver.GetWork != nullptr) {
    const volatile unsigned char* text = Driver.GetWork(kWorkSelectVersionText);
    size_t length = 0;
    if (text != nullptr) {
      while (length < 255 && text[length] != 0) {
        version[length] = static_cast<wchar_t>(text[length]);
        ++length;
      }
    }
    version[length] = L'\0';
  }
  wchar_t message[320];
  wsprintfW(message, L"Quellon " QUELLON_VERSION " By Orvik / Lemmiss .\n%s", version);
  MessageBoxW(parent, message, L"About Quellon", MB_OK);
}

static int QUELLON_CDECL IsOurFile(const wchar_t*) { return 0; }

static void QUELLON_CDECL EQSet(int, char[10], int) {}
