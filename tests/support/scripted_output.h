// A scriptable output module for tests: records every call and either takes
// audio at once, plays it in simulated real time, or reports what the test sets.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "player_interface.h"

enum OutputMode : int {
  kOutputInstant,   // every write is played at once; never playing
  kOutputRealTime,  // plays from a buffer at `speed` times real time, from a clock
  kOutputManual,    // CanWrite, IsPlaying and the latency are what the script says
};

enum OutputCallKind {
  kOutOpen,
  kOutClose,
  kOutWrite,
  kOutCanWrite,
  kOutIsPlaying,
  kOutPause,
  kOutSetVolume,
  kOutSetPan,
  kOutFlush,
  kOutGetOutputTime,
  kOutGetWrittenTime,
};

struct OutputCall {
  OutputCallKind kind;
  int args[5];
  int result;
  DWORD threadId;
};

struct OutputScript {
  std::atomic<int> openResult{100};  // Open's result (negative = failure)
  std::atomic<int> mode{kOutputInstant};
  std::atomic<int> canWrite{1 << 20};       // manual mode
  std::atomic<int> isPlaying{0};            // manual mode
  std::atomic<int> latencyMs{0};            // manual mode: written - output time
  std::atomic<int> bufferBytes{65536 * 4};  // real-time mode
  std::atomic<int> speed{1};                // real-time mode
  std::atomic<int> recordCanWrite{1};       // 0: CanWrite/IsPlaying/time queries are not logged
};

extern OutputScript Output;

// The module to hand to the plug-in.
Out_Module* ScriptedOutputModule();

// Clears the log, forgets what was written and resets the script.
void ResetOutput();
std::vector<OutputCall> OutputCallsOf(OutputCallKind kind);
// True while the module is open.
bool OutputIsOpen();
