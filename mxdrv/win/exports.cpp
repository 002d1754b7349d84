// mxdrv.dll: the nine C entry points of mxdrv_contract.h (__cdecl, exported by
// plain name through mxdrv.def) over one driver instance. The instance and its
// work area live from load to unload.
// A lock keeps the decode thread's calls and the main thread's apart; the work
// area itself is read and written without it.
#include <windows.h>

#include <cstdint>
#include <mutex>

#include "driver.h"
#include "mxdrv_contract.h"

namespace {

DriverInstance& Instance() {
  static DriverInstance* driver = [] {
    static DriverInstance d;
    DriverInit(d);
    return &d;
  }();
  return *driver;
}

std::mutex& Lock() {
  static std::mutex m;
  return m;
}

}  // namespace

extern "C" {

int MXDRV_CDECL MXDRV_Start(int sampleRate, int /*reserved0*/, int /*pcmBufferMs*/, int /*lateMs*/, int mdxBufferSize,
                            int pdxBufferSize, int /*romeo*/) {
  std::lock_guard<std::mutex> hold(Lock());
  return DriverStart(Instance(), sampleRate, mdxBufferSize, pdxBufferSize);
}

void MXDRV_CDECL MXDRV_End() {
  std::lock_guard<std::mutex> hold(Lock());
  DriverEnd(Instance());
}

int MXDRV_CDECL MXDRV_GetPCM(void* buffer, int frames) {
  std::lock_guard<std::mutex> hold(Lock());
  return DriverGetPcm(Instance(), static_cast<int16_t*>(buffer), frames);
}

void MXDRV_CDECL MXDRV_Play(void* mdx, uint32_t mdxSize, void* pdx, uint32_t pdxSize) {
  std::lock_guard<std::mutex> hold(Lock());
  DriverPlay(Instance(), mdx, mdxSize, pdx, pdxSize);
}

void MXDRV_CDECL MXDRV(DriverRegs* regs) {
  if (regs == nullptr) return;
  std::lock_guard<std::mutex> hold(Lock());
  DriverRequest(Instance(), regs->d[0], regs->d[1]);
}

volatile unsigned char* MXDRV_CDECL MXDRV_GetWork(int which) { return DriverGetWork(Instance(), which); }

uint32_t MXDRV_CDECL MXDRV_MeasurePlayTime(void* mdx, uint32_t mdxSize, void* /*pdx*/, uint32_t /*pdxSize*/, int loops,
                                           int fadeOut) {
  return DriverMeasurePlayTime(mdx, mdxSize, loops, fadeOut);
}

void MXDRV_CDECL MXDRV_PlayAt(uint32_t positionMs, int loops, int fadeOut) {
  std::lock_guard<std::mutex> hold(Lock());
  DriverPlayAt(Instance(), positionMs, loops, fadeOut);
}

void MXDRV_CDECL MXDRV_TotalVolume(int volume) {
  std::lock_guard<std::mutex> hold(Lock());
  DriverTotalVolume(Instance(), volume);
}

}  // extern "C"
