// The binary contract of the sound driver library "mxdrv.dll": what a program that
// loads it may rely on, and what any library of that name must provide. The
// plug-in's binding, our own library, the recording fake and the tests all take
// the layout, the codes and the signatures from here, so they cannot drift apart.
// Portable (no Windows header): the native engine build includes it too.
//
// Calling convention
//   Every entry point is a plain C function, __cdecl, exported by its bare name
//   (no decoration, no ordinal needed); mxdrv.def lists the nine names below.
//
// Entry points (exported name: what it does)
//   MXDRV_Start            (rate, reserved, pcm buffer ms, late ms, song buffer
//                          bytes, bank buffer bytes, romeo): 0 = ready, else failure
//   MXDRV_End              undoes MXDRV_Start
//   MXDRV_GetPCM           renders `frames` stereo int16 frames into `buffer`
//   MXDRV_Play             copies a song (and a bank, or null) and plays it from the start
//   MXDRV                  one request: the register block below, d0 = request code
//   MXDRV_GetWork          a selector below to a fixed address, null for others
//   MXDRV_MeasurePlayTime  ms a song plays: to `loops` loops (plus a fade when
//                          fadeOut), or to its own end; needs no started driver
//   MXDRV_PlayAt           plays from `positionMs`, as playing from the start would
//                          have reached it; with fadeOut, fades after `loops` loops
//                          unless the caller asks for its own fade before the next
//                          MXDRV_GetPCM once the loop counter has reached them
//   MXDRV_TotalVolume      output volume, 256 = 100 %
#pragma once

#include <cstddef>
#include <cstdint>

// Only a Windows compiler knows the keyword; the native build needs none.
#if defined(_WIN32)
#define MXDRV_CDECL __cdecl
#else
#define MXDRV_CDECL
#endif

// ---- Register block: MXDRV's one argument ----------------------------------

// Sixteen 32-bit values d0..d7, a0..a7 (64 bytes), passed by address.
struct DriverRegs {
  int32_t d[8];
  int32_t a[8];
};
static_assert(sizeof(DriverRegs) == 64, "DriverRegs layout");

// Request codes, in d0.
constexpr int32_t kRequestStop = 5;      // d1 = 0: stop playing
constexpr int32_t kRequestFadeOut = 12;  // d1 = fade speed: fade out; the end flag follows

// ---- Scales ------------------------------------------------------------------

constexpr int kTotalVolumeUnity = 256;  // MXDRV_TotalVolume: 256 = 100 %
// Our library fades at speed n for 256 · (n + 1) ms (speeds beyond 255 fade as
// 255); the plug-in's expected lengths assume that fade.
constexpr int kFadeMsPerSpeedStep = 256;
constexpr int kMaxFadeSpeed = 255;
constexpr uint32_t FadeLengthMs(int speed) {
  return static_cast<uint32_t>(kFadeMsPerSpeedStep * ((speed < 0               ? 0
                                                       : speed > kMaxFadeSpeed ? kMaxFadeSpeed
                                                                               : speed) +
                                                      1));
}

// ---- MXDRV_GetWork ---------------------------------------------------------

// Selectors; each address stays valid while the library is loaded.
constexpr int kWorkSelectArea = 2;         // the work area below
constexpr int kWorkSelectPcm8Flag = 5;     // one byte: 1 = eight-channel PCM mode
constexpr int kWorkSelectVersionText = 6;  // 8-bit NUL-terminated version text

// The work area: a fixed block, read and written by the caller while the library
// renders, so every field is one aligned access of its width.
//
//   offset  width  field
//   0x39    8      end flag: non-zero once the song is over, faded or not
//   0x42    16     channel mask: bits 0-7 FM 1-8, bits 8-15 PCM 1-8; set = silent
//   0x9A    16     loop counter: loops played (unsigned)
constexpr size_t kWorkAreaBytes = 0x100;
constexpr size_t kWorkEndFlag = 0x39;
constexpr size_t kWorkChannelMask = 0x42;
constexpr size_t kWorkLoopCounter = 0x9A;

// ---- Entry points ----------------------------------------------------------

// Their signatures. A library defines them (and the compiler holds each definition
// to its declaration here); a program that loads the library calls them through
// the pointer types below and never links to the names.
extern "C" {
int MXDRV_CDECL MXDRV_Start(int sampleRate, int reserved0, int pcmBufferMs, int lateMs, int mdxBufferSize,
                            int pdxBufferSize, int romeo);
void MXDRV_CDECL MXDRV_End();
int MXDRV_CDECL MXDRV_GetPCM(void* buffer, int frames);
void MXDRV_CDECL MXDRV_Play(void* mdx, uint32_t mdxSize, void* pdx, uint32_t pdxSize);
void MXDRV_CDECL MXDRV(DriverRegs* regs);
volatile unsigned char* MXDRV_CDECL MXDRV_GetWork(int which);
uint32_t MXDRV_CDECL MXDRV_MeasurePlayTime(void* mdx, uint32_t mdxSize, void* pdx, uint32_t pdxSize, int loops,
                                           int fadeOut);
void MXDRV_CDECL MXDRV_PlayAt(uint32_t positionMs, int loops, int fadeOut);
void MXDRV_CDECL MXDRV_TotalVolume(int volume256Is100Percent);
}

using MxdrvStartFn = decltype(&MXDRV_Start);
using MxdrvEndFn = decltype(&MXDRV_End);
using MxdrvGetPcmFn = decltype(&MXDRV_GetPCM);
using MxdrvPlayFn = decltype(&MXDRV_Play);
using MxdrvRequestFn = decltype(&MXDRV);
using MxdrvGetWorkFn = decltype(&MXDRV_GetWork);
using MxdrvMeasurePlayTimeFn = decltype(&MXDRV_MeasurePlayTime);
using MxdrvPlayAtFn = decltype(&MXDRV_PlayAt);
using MxdrvTotalVolumeFn = decltype(&MXDRV_TotalVolume);

// Their exported names.
constexpr char kMxdrvStartName[] = "MXDRV_Start";
constexpr char kMxdrvEndName[] = "MXDRV_End";
constexpr char kMxdrvGetPcmName[] = "MXDRV_GetPCM";
constexpr char kMxdrvPlayName[] = "MXDRV_Play";
constexpr char kMxdrvRequestName[] = "MXDRV";
constexpr char kMxdrvGetWorkName[] = "MXDRV_GetWork";
constexpr char kMxdrvMeasurePlayTimeName[] = "MXDRV_MeasurePlayTime";
constexpr char kMxdrvPlayAtName[] = "MXDRV_PlayAt";
constexpr char kMxdrvTotalVolumeName[] = "MXDRV_TotalVolume";
