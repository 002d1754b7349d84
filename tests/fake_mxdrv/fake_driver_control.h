// The control block shared by a test and the recording fake "mxdrv.dll".
//
// The test owns the block (in its own memory, so it outlives the fake library)
// and announces its address in the environment variable below before the plug-in
// loads the library. The fake records every call into the block, in order, and
// takes its results from it. Without the variable the fake uses a block of its
// own with silent defaults.
#pragma once

#include <atomic>
#include <cstdint>

#include "mxdrv_contract.h"

constexpr const char* kFakeDriverControlVariable = "QUELLON_FAKE_MXDRV_CONTROL";

enum FakeDriverCall : int32_t {
  kFakeLoad,    // the library was loaded (process attach)
  kFakeUnload,  // the library was unloaded (process detach)
  kFakeStart,
  kFakeEnd,
  kFakeGetPCM,
  kFakePlay,
  kFakeRequest,  // MXDRV: args d0, d1, then d2..d7 ORed into args[2]
  kFakeGetWork,
  kFakeMeasurePlayTime,
  kFakePlayAt,
  kFakeTotalVolume,
};

struct FakeDriverCallRecord {
  int32_t call;
  int32_t args[8];
  uint32_t threadId;
  int32_t loaded;  // 1 while the library was loaded when the call came
};

// Called for every MXDRV_GetPCM with the block to fill; runs on the caller's thread.
using FakeRenderHook = void (*)(void* context, int16_t* frames, int frameCount, int blockIndex);

struct FakeDriverControl {
  // ---- Scripted results ------------------------------------------------------
  int32_t startResult;        // MXDRV_Start's result
  uint32_t measuredLengthMs;  // MXDRV_MeasurePlayTime's result
  int32_t workIsNull;         // 1: MXDRV_GetWork(kWorkSelectArea) returns null
  char versionText[1024];     // MXDRV_GetWork(kWorkSelectVersionText)
  // The work area, laid out as mxdrv_contract.h says (kWorkEndFlag, ...).
  alignas(8) uint8_t work[kWorkAreaBytes];
  uint8_t pcm8Flag;  // MXDRV_GetWork(kWorkSelectPcm8Flag)
  int16_t pcmValue;  // every sample of a rendered block, when no hook is set
  // After this many MXDRV_GetPCM calls the end flag is set (negative: never).
  int32_t endAfterBlocks;
  // When > 0, the loop counter advances by one every this many blocks.
  int32_t blocksPerLoop;
  // The fade request sets the end flag after this many further blocks (negative: never).
  int32_t fadeBlocks;
  FakeRenderHook renderHook;
  void* renderContext;

  // ---- What the fake saw ----------------------------------------------------
  // Copies of the buffers at MXDRV_Play (and their sizes), into test memory.
  uint8_t* mdxCapture;
  uint32_t mdxCaptureCapacity;
  uint32_t mdxPlayedSize;
  uint8_t* pdxCapture;
  uint32_t pdxCaptureCapacity;
  uint32_t pdxPlayedSize;
  int32_t pdxWasNull;
  std::atomic<int32_t> blocksRendered;
  std::atomic<int32_t> blocksSinceFade;  // -1 while no fade request is pending
  std::atomic<int32_t> loaded;

  // ---- The call log ------------------------------------------------------------
  std::atomic<int32_t> callCount;  // may exceed the capacity; later calls are counted only
  static constexpr int32_t kCapacity = 1 << 16;
  FakeDriverCallRecord calls[kCapacity];
};

// Sets the defaults: Start succeeds, length 0, silent PCM, never ends.
inline void ResetFakeDriverControl(FakeDriverControl& control) {
  control.startResult = 0;
  control.measuredLengthMs = 0;
  control.workIsNull = 0;
  for (char& c : control.versionText) c = 0;
  const char kVersion[] = "fake mxdrv 1.0";
  for (unsigned i = 0; i < sizeof kVersion; ++i) control.versionText[i] = kVersion[i];
  for (uint8_t& b : control.work) b = 0;
  control.pcm8Flag = 0xEE;
  control.pcmValue = 0;
  control.endAfterBlocks = -1;
  control.blocksPerLoop = 0;
  control.fadeBlocks = -1;
  control.renderHook = nullptr;
  control.renderContext = nullptr;
  control.mdxCapture = nullptr;
  control.mdxCaptureCapacity = 0;
  control.mdxPlayedSize = 0;
  control.pdxCapture = nullptr;
  control.pdxCaptureCapacity = 0;
  control.pdxPlayedSize = 0;
  control.pdxWasNull = 0;
  control.blocksRendered = 0;
  control.blocksSinceFade = -1;
  control.loaded = 0;
  control.callCount = 0;
}
