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

int MXDRV_CDECL MXDRV_Start(int sample_rate, int /*reserved0*/, int /*pcm_buffer_ms*/, int /*late_ms*/,
                            int mdx_buffer_size, int pdx_buffer_size, int /*romeo*/) {
  std::lock_guard<std::mutex> hold(Lock());
  return DriverStart(Instance(), sample_rate, mdx_buffer_size, pdx_buffer_size);
}

void MXDRV_CDECL MXDRV_End() {
  std::lock_guard<std::mutex> hold(Lock());
  DriverEnd(Instance());
}

int MXDRV_CDECL MXDRV_GetPCM(void* buffer, int frames) {
  std::lock_guard<std::mutex> hold(Lock());
  return DriverGetPcm(Instance(), static_cast<int16_t*>(buffer), frames);
}

void MXDRV_CDECL MXDRV_Play(void* mdx, uint32_t mdx_size, void* pdx, uint32_t pdx_size) {
  std::lock_guard<std::mutex> hold(Lock());
  DriverPlay(Instance(), mdx, mdx_size, pdx, pdx_size);
}

void MXDRV_CDECL MXDRV(DriverRegs* regs) {
  if (regs == nullptr) return;
  std::lock_guard<std::mutex> hold(Lock());
  DriverRequest(Instance(), regs->d[0], regs->d[1]);
}

volatile unsigned char* MXDRV_CDECL MXDRV_GetWork(int which) { return DriverGetWork(Instance(), which); }

uint32_t MXDRV_CDECL MXDRV_MeasurePlayTime(void* mdx, uint32_t mdx_size, void* /*pdx*/, uint32_t /*pdx_size*/,
                                           int loops, int fade_out) {
  return DriverMeasurePlayTime(mdx, mdx_size, loops, fade_out);
}

void MXDRV_CDECL MXDRV_PlayAt(uint32_t position_ms, int loops, int fade_out) {
  std::lock_guard<std::mutex> hold(Lock());
  DriverPlayAt(Instance(), position_ms, loops, fade_out);
}

void MXDRV_CDECL MXDRV_TotalVolume(int volume) {
  std::lock_guard<std::mutex> hold(Lock());
  DriverTotalVolume(Instance(), volume);
}

}  // extern "C"
