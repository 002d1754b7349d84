// Figures for the decode path, at each sample rate of the configuration sheet:
//  - CPU time the plug-in's decode thread spends per second of audio, with a
//    driver that renders nothing and an output that takes everything at once (so
//    what is measured is the plug-in's own work and its 20 ms waits' bookkeeping);
//  - the time from Stop being called to its return.
// Prints figures only; asserts nothing. Runs under wine64 like the tests.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "../../tests/fake_mxdrv/fake_driver_control.h"
#include "output_module.h"
#include "player_session.h"

namespace {

FakeDriverControl* FakeControl = nullptr;

void QUELLON_CDECL NoRender(void*, int16_t*, int, int) {}

// An output module that takes everything at once and keeps nothing but the count.
struct CountingDevice {
  int64_t writtenBytes = 0;
  int outputRate = 44100;
};
CountingDevice Device;
int QUELLON_CDECL Open(int rate, int, int, int, int) {
  Device.outputRate = rate;
  Device.writtenBytes = 0;
  return 0;
}
int QUELLON_CDECL Write(char*, int bytes) {
  Device.writtenBytes += bytes;
  return 0;
}
int QUELLON_CDECL CanWrite() { return 1 << 20; }
void QUELLON_CDECL Flush(int) { Device.writtenBytes = 0; }
int QUELLON_CDECL Time() { return static_cast<int>(Device.writtenBytes * 1000 / (Device.outputRate * 4)); }
char kName[] = "counting output";
Out_Module CountingOutput = OutputModule({.description = kName,
                                          .Open = Open,
                                          .Write = Write,
                                          .CanWrite = CanWrite,
                                          .Flush = Flush,
                                          .GetOutputTime = Time,
                                          .GetWrittenTime = Time});

double Seconds(const FILETIME& t) {
  return static_cast<double>((static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime) / 1e7;
}

std::wstring Folder(const std::wstring& path) { return path.substr(0, path.find_last_of(L'\\')); }

}  // namespace

int main() {
  FakeControl = new FakeDriverControl;
  ResetFakeDriverControl(*FakeControl);
  FakeControl->renderHook = NoRender;
  char address[32];
  std::snprintf(address, sizeof address, "%llx",
                static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(FakeControl)));
  SetEnvironmentVariableA(kFakeDriverControlVariable, address);

  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  const std::wstring build = Folder(Folder(Folder(self)));  // …\build\win64
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  const std::wstring dir = std::wstring(temp) + L"quellon-bench-" + std::to_wstring(GetCurrentProcessId());
  CreateDirectoryW(dir.c_str(), nullptr);
  // The settings of an earlier process of the same id must not apply here.
  DeleteFileW((dir + L"\\quellon.ini").c_str());
  CopyFileW((build + L"\\src\\in_quellon.dll").c_str(), (dir + L"\\in_quellon.dll").c_str(), FALSE);
  CopyFileW((build + L"\\tests\\bin\\drivers\\complete\\mxdrv.dll").c_str(), (dir + L"\\mxdrv.dll").c_str(), FALSE);
  const std::wstring song = dir + L"\\song.mdx";
  HANDLE file = CreateFileW(song.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  DWORD written = 0;
  WriteFile(file, "Bench\r\n\x1A\0body", 13, &written, nullptr);
  CloseHandle(file);

  std::printf("%-8s %14s %14s %12s %12s\n", "rate", "audio s", "cpu ms/s audio", "stop ms med", "stop ms max");
  for (int rate : {96000, 88200, 62500, 48000, 44100, 22050}) {
    const std::string ini = "[Switch]\r\nSampleRate=" + std::to_string(rate) + "\r\nLoop=99\r\nQtime=60\r\n";
    HANDLE settings =
        CreateFileW((dir + L"\\quellon.ini").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    WriteFile(settings, ini.data(), static_cast<DWORD>(ini.size()), &written, nullptr);
    CloseHandle(settings);

    PlayerSession session;
    std::wstring error;
    if (!LoadSession(dir + L"\\in_quellon.dll", SilentHostHooks(), &CountingOutput, session, error)) {
      std::fprintf(stderr, "bench: %ls\n", error.c_str());
      return 1;
    }
    StartSession(session);
    In_Module* plugin = session.module;

    // CPU per second of audio: 3 s of wall time of rendering.
    FakeControl->callCount = 0;
    FakeControl->blocksRendered = 0;
    plugin->Play(song.c_str());
    Sleep(3000);
    DWORD threadId = 0;
    for (int i = 0; i < FakeControl->callCount && i < FakeDriverControl::kCapacity; ++i) {
      if (FakeControl->calls[i].call == kFakeGetPCM) threadId = FakeControl->calls[i].threadId;
    }
    HANDLE thread = OpenThread(THREAD_QUERY_INFORMATION, FALSE, threadId);
    FILETIME created, exited, kernel, user;
    GetThreadTimes(thread, &created, &exited, &kernel, &user);
    CloseHandle(thread);
    const double audioSeconds = static_cast<double>(Device.writtenBytes) / (rate * 4.0);
    const double cpu = Seconds(kernel) + Seconds(user);
    plugin->Stop();

    // Stop latency over 40 plays.
    std::vector<double> stops;
    LARGE_INTEGER frequency, start, end;
    QueryPerformanceFrequency(&frequency);
    for (int i = 0; i < 40; ++i) {
      plugin->Play(song.c_str());
      Sleep(5 + i % 30);
      QueryPerformanceCounter(&start);
      plugin->Stop();
      QueryPerformanceCounter(&end);
      stops.push_back(static_cast<double>(end.QuadPart - start.QuadPart) * 1000.0 / frequency.QuadPart);
    }
    std::sort(stops.begin(), stops.end());
    std::printf("%-8d %14.2f %14.3f %12.2f %12.2f\n", rate, audioSeconds,
                audioSeconds > 0 ? cpu * 1000 / audioSeconds : 0.0, stops[stops.size() / 2], stops.back());
    CloseSession(session);
  }
  return 0;
}
