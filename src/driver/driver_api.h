// Binding to the sound driver library "mxdrv.dll": its nine entry points, resolved
// at load, its request call, and the three places of its work area that the
// plug-in reads or writes (layout and codes: mxdrv_contract.h).
#pragma once

#include <windows.h>

#include <cstdint>

#include "mxdrv_contract.h"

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
