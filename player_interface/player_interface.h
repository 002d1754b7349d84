// The media player's input-module interface, Unicode variant, written from its
// binary layout: the records the player and an input plug-in hand each other. The
// same header serves the 32-bit product and the 64-bit test build: every field has
// its natural alignment, and the sizes are asserted below. The plug-in, the
// stand-in player (player/), quellon-play and the tests include it.
#pragma once

#include <windows.h>

#include <cstdint>

#define QUELLON_CDECL __cdecl

// The input-module version of the Unicode variant: file names arrive as UTF-16.
constexpr int kInModuleVersionUnicode = 0x0F000100;

// Posted to the player's main window (both parameters 0) when a song has played out.
constexpr UINT WM_WA_MPEG_EOF = WM_USER + 2;

// The volume that Out_Module::SetVolume takes as "leave the volume as it is".
constexpr int kKeepVolume = -666;

// The output module the player provides. Every field starts empty, so an output
// module names the entries it serves (designated initialisers) and leaves the rest
// null.
struct Out_Module {
  int version = 0;
  char* description = nullptr;
  intptr_t id = 0;
  HWND hMainWindow = nullptr;
  HINSTANCE hDllInstance = nullptr;
  void(QUELLON_CDECL* Config)(HWND parent) = nullptr;
  void(QUELLON_CDECL* About)(HWND parent) = nullptr;
  void(QUELLON_CDECL* Init)() = nullptr;
  void(QUELLON_CDECL* Quit)() = nullptr;
  // Negative = failure, else the maximum latency in ms.
  int(QUELLON_CDECL* Open)(int sampleRate, int channels, int bits, int bufferMs, int prebufferMs) = nullptr;
  void(QUELLON_CDECL* Close)() = nullptr;
  // 0 = accepted.
  int(QUELLON_CDECL* Write)(char* buffer, int bytes) = nullptr;
  // Bytes that can be written now without blocking.
  int(QUELLON_CDECL* CanWrite)() = nullptr;
  // Non-zero while written audio is still being played.
  int(QUELLON_CDECL* IsPlaying)() = nullptr;
  // Returns the previous state.
  int(QUELLON_CDECL* Pause)(int pause) = nullptr;
  // 0 to 255, or kKeepVolume.
  void(QUELLON_CDECL* SetVolume)(int volume) = nullptr;
  // -128 to 128.
  void(QUELLON_CDECL* SetPan)(int pan) = nullptr;
  // Drops buffered audio and restarts the time base at the position.
  void(QUELLON_CDECL* Flush)(int positionMs) = nullptr;
  int(QUELLON_CDECL* GetOutputTime)() = nullptr;
  int(QUELLON_CDECL* GetWrittenTime)() = nullptr;
};

// The record the plug-in hands to the player. Fields marked "player" are filled in
// by the player before it calls Init.
struct In_Module {
  int version;
  char* description;
  HWND hMainWindow;        // player
  HINSTANCE hDllInstance;  // player
  char* FileExtensions;    // double-NUL-terminated pairs: extension, type name
  int is_seekable;
  int UsesOutputPlug;
  void(QUELLON_CDECL* Config)(HWND parent);
  void(QUELLON_CDECL* About)(HWND parent);
  void(QUELLON_CDECL* Init)();
  void(QUELLON_CDECL* Quit)();
  void(QUELLON_CDECL* GetFileInfo)(const wchar_t* file, wchar_t* title, int* lengthMs);
  int(QUELLON_CDECL* InfoBox)(const wchar_t* file, HWND parent);
  int(QUELLON_CDECL* IsOurFile)(const wchar_t* file);
  int(QUELLON_CDECL* Play)(const wchar_t* file);
  void(QUELLON_CDECL* Pause)();
  void(QUELLON_CDECL* UnPause)();
  int(QUELLON_CDECL* IsPaused)();
  void(QUELLON_CDECL* Stop)();
  int(QUELLON_CDECL* GetLength)();
  int(QUELLON_CDECL* GetOutputTime)();
  void(QUELLON_CDECL* SetOutputTime)(int positionMs);
  void(QUELLON_CDECL* SetVolume)(int volume);
  void(QUELLON_CDECL* SetPan)(int pan);
  // Visualisation hooks (player).
  void(QUELLON_CDECL* SAVSAInit)(int maxLatencyMs, int sampleRate);
  void(QUELLON_CDECL* SAVSADeInit)();
  void(QUELLON_CDECL* SAAddPCMData)(void* pcm, int channels, int bits, int timestampMs);
  int(QUELLON_CDECL* SAGetMode)();
  int(QUELLON_CDECL* SAAdd)(void* data, int timestampMs, int mode);
  void(QUELLON_CDECL* VSAAddPCMData)(void* pcm, int channels, int bits, int timestampMs);
  int(QUELLON_CDECL* VSAGetMode)(int* spectrumChannels, int* spectrumSamples);
  int(QUELLON_CDECL* VSAAdd)(void* data, int timestampMs);
  void(QUELLON_CDECL* VSASetInfo)(int sampleRate, int channels);
  // DSP hooks (player). dsp_dosamples returns the frame count now in the buffer,
  // which may be up to twice the frames passed.
  int(QUELLON_CDECL* dsp_isactive)();
  int(QUELLON_CDECL* dsp_dosamples)(short* samples, int frames, int bits, int channels, int sampleRate);
  void(QUELLON_CDECL* EQSet)(int on, char bands[10], int preamp);
  // Stream information for the player's display (player).
  void(QUELLON_CDECL* SetInfo)(int bitrateKbps, int sampleRateKhz, int stereo, int synched);
  Out_Module* outMod;  // player
};

#if defined(_WIN64)
static_assert(sizeof(In_Module) == 296, "In_Module layout (64-bit)");
static_assert(sizeof(Out_Module) == 160, "Out_Module layout (64-bit)");
#else
static_assert(sizeof(In_Module) == 152, "In_Module layout (32-bit)");
static_assert(sizeof(Out_Module) == 80, "Out_Module layout (32-bit)");
#endif

// The one export: the player looks it up by this plain name.
using GetInModuleFn = In_Module*(QUELLON_CDECL*)();
