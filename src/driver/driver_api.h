// Binding to the sound driver library "mxdrv.dll": its nine entry points, the
// register block of its request call, and the three places of its work area that
// the plug-in reads or writes.
#pragma once

#include <windows.h>

#include <cstdint>

#define MXDRV_CDECL __cdecl

// Sixteen 32-bit values d0..d7, a0..a7, passed by address to MXDRV.
struct DriverRegs {
  int32_t d[8];
  int32_t a[8];
};
static_assert(sizeof(DriverRegs) == 64, "DriverRegs layout");

using MxdrvStartFn = int(MXDRV_CDECL*)(int sample_rate, int reserved0, int pcm_buffer_ms, int late_ms,
                                       int mdx_buffer_size, int pdx_buffer_size, int romeo);
using MxdrvEndFn = void(MXDRV_CDECL*)();
using MxdrvGetPcmFn = int(MXDRV_CDECL*)(void* buffer, int frames);
using MxdrvPlayFn = void(MXDRV_CDECL*)(void* mdx, uint32_t mdx_size, void* pdx, uint32_t pdx_size);
using MxdrvRequestFn = void(MXDRV_CDECL*)(DriverRegs* regs);
using MxdrvGetWorkFn = volatile unsigned char*(MXDRV_CDECL*)(int which);
using MxdrvMeasurePlayTimeFn = uint32_t(MXDRV_CDECL*)(void* mdx, uint32_t mdx_size, void* pdx, uint32_t pdx_size,
                                                      int loops, int fade_out);
using MxdrvPlayAtFn = void(MXDRV_CDECL*)(uint32_t position_ms, int loops, int fade_out);
using MxdrvTotalVolumeFn = void(MXDRV_CDECL*)(int volume_256_is_100_percent);

// The entry points, in the order they are resolved.
struct DriverApi {
  MxdrvStartFn Start;
  MxdrvEndFn End;
  MxdrvGetPcmFn GetPCM;
  MxdrvPlayFn Play;
  MxdrvRequestFn Request;  // exported as "MXDRV"
  MxdrvGetWorkFn GetWork;
  MxdrvMeasurePlayTimeFn MeasurePlayTime;
  MxdrvPlayAtFn PlayAt;
  MxdrvTotalVolumeFn TotalVolume;
};

// The resolved entry points; all empty while no driver is loaded.
extern DriverApi Driver;

// The work area of MXDRV_GetWork(2), fetched once at load; null without a driver.
extern volatile unsigned char* DriverWork;

// MXDRV_GetWork selectors.
constexpr int kWorkArea = 2;        // the work area below
constexpr int kWorkPcm8Flag = 5;    // one byte: 1 = eight-channel PCM mode
constexpr int kWorkVersionText = 6; // 8-bit NUL-terminated version text

// Work area, from MXDRV_GetWork(2):
//
//   offset  width  field
//   0x39    8      end flag: non-zero once the song is over, faded or not
//   0x42    16     channel mask: bits 0-7 FM 1-8, bits 8-15 PCM 1-8; set = silent
//   0x9A    16     loop counter: loops played (unsigned)
constexpr size_t kWorkEndFlag = 0x39;
constexpr size_t kWorkChannelMask = 0x42;
constexpr size_t kWorkLoopCounter = 0x9A;

// Requests of MXDRV (d0, d1).
constexpr int32_t kRequestStop = 5;     // d1 = 0
constexpr int32_t kRequestFadeOut = 12; // d1 = fade speed

// ---- Loading -------------------------------------------------------------

// Loads "mxdrv.dll" by its bare name (the system's search order decides where it
// is found), resolves all nine entry points and fetches the work area. Returns
// true when the driver is usable; on false nothing stays loaded.
bool LoadDriver();

// Unloads the library and forgets the entry points and the work area.
// Call only after the driver has been stopped and ended.
void UnloadDriver();

// True between a successful LoadDriver and UnloadDriver.
bool DriverLoaded();

// ---- Requests ------------------------------------------------------------

// MXDRV with d0 = request, d1 = parameter, every other register 0.
void SendDriverRequest(int32_t request, int32_t parameter);

// ---- Work area -----------------------------------------------------------

// Each is one single access of its width; safe while the driver renders.
uint8_t ReadEndFlag();
uint16_t ReadLoopCounter();
void WriteChannelMaskWord(uint16_t mask);
