// The player's visualisation, DSP and SetInfo hooks, recording every call, with a
// DSP whose activity and output length a test can script.
#pragma once

#include <atomic>
#include <vector>

#include "plugin_host.h"

enum HookKind {
  kHookSAVSAInit,
  kHookSAVSADeInit,
  kHookSAAddPCMData,
  kHookVSAAddPCMData,
  kHookVSASetInfo,
  kHookDspIsActive,
  kHookDspDoSamples,
  kHookSetInfo,
};

struct HookCall {
  HookKind kind;
  int args[5];
  DWORD threadId;
};

struct DspScript {
  std::atomic<int> active{0};
  // What dsp_dosamples returns: -1 = the frames passed; otherwise this value. It writes
  // at most twice the frames passed into the buffer, as a real DSP may.
  std::atomic<int> returnFrames{-1};
  // Value the DSP writes into every sample it produces (0 = leave the block as it is).
  std::atomic<short> fill{0};
};

extern DspScript Dsp;

// Hooks that record into the log below.
HostHooks RecordingHostHooks();

// Clears the log and resets the DSP script.
void ResetHookLog();
// A copy of the calls so far, in order.
std::vector<HookCall> HookCalls();
// The calls of one kind.
std::vector<HookCall> HookCallsOf(HookKind kind);
