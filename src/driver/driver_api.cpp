#include "driver/driver_api.h"

#include <atomic>

DriverApi Driver{};
volatile unsigned char* DriverWork = nullptr;
static HMODULE DriverLibrary = nullptr;

namespace {

template <typename Fn>
bool Resolve(HMODULE library, const char* name, Fn& target) {
  target = reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(library, name)));
  return target != nullptr;
}

}  // namespace

bool LoadDriver() {
  HMODULE library = LoadLibraryW(L"mxdrv.dll");
  if (library == nullptr) return false;

  DriverApi api{};
  // A library that lacks an entry point or a work area is no driver we can use:
  // the plug-in never calls an empty entry and never touches a missing work area.
  const bool complete =
      Resolve(library, kMxdrvStartName, api.Start) && Resolve(library, kMxdrvEndName, api.End) &&
      Resolve(library, kMxdrvGetPcmName, api.GetPCM) && Resolve(library, kMxdrvPlayName, api.Play) &&
      Resolve(library, kMxdrvRequestName, api.Request) && Resolve(library, kMxdrvGetWorkName, api.GetWork) &&
      Resolve(library, kMxdrvMeasurePlayTimeName, api.MeasurePlayTime) &&
      Resolve(library, kMxdrvPlayAtName, api.PlayAt) && Resolve(library, kMxdrvTotalVolumeName, api.TotalVolume);
  volatile unsigned char* work = complete ? api.GetWork(kWorkSelectArea) : nullptr;
  if (work == nullptr) {
    FreeLibrary(library);
    return false;
  }
  Driver = api;
  DriverWork = work;
  DriverLibrary = library;
  return true;
}

void UnloadDriver() {
  if (DriverLibrary != nullptr) FreeLibrary(DriverLibrary);
  DriverLibrary = nullptr;
  Driver = DriverApi{};
  DriverWork = nullptr;
}

bool DriverLoaded() { return DriverLibrary != nullptr; }

void SendDriverRequest(int32_t request, int32_t parameter) {
  if (Driver.Request == nullptr) return;
  DriverRegs regs{};
  regs.d[0] = request;
  regs.d[1] = parameter;
  Driver.Request(&regs);
}

// The work area is shared with the driver's own thread of rendering and with the
// mask page: every access is one load or store of the field's width.
uint8_t ReadEndFlag() {
  if (DriverWork == nullptr) return 0;
  return std::atomic_ref<uint8_t>(*const_cast<uint8_t*>(DriverWork + kWorkEndFlag)).load(std::memory_order_relaxed);
}

uint16_t ReadLoopCounter() {
  if (DriverWork == nullptr) return 0;
  auto* word = reinterpret_cast<uint16_t*>(const_cast<unsigned char*>(DriverWork + kWorkLoopCounter));
  return std::atomic_ref<uint16_t>(*word).load(std::memory_order_relaxed);
}

void WriteChannelMaskWord(uint16_t mask) {
  if (DriverWork == nullptr) return;
  auto* word = reinterpret_cast<uint16_t*>(const_cast<unsigned char*>(DriverWork + kWorkChannelMask));
  std::atomic_ref<uint16_t>(*word).store(mask, std::memory_order_relaxed);
}
