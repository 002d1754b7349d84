/*
 * Implements the host hooks as plain functions that append a HookCall to one mutex-guarded log,
 * holding the calling thread's id and up to five int arguments. The mode and add hooks return 0
 * without logging, and the DSP hooks answer from the Dsp script. ResetHookLog clears the log and
 * restores the script's defaults, and the readers copy the log out under the same lock.
 */
#include "recording_hooks.h"

#include <mutex>

DspScript Dsp;

namespace {

// Every hook call the plug-in made, in order; the decode thread and the test both touch it.
struct HookLog {
  std::mutex lock;
  std::vector<HookCall> calls;
};
HookLog Hooks;

void Record(HookKind kind, std::initializer_list<int> args) {
  HookCall call{kind, {}, GetCurrentThreadId()};
  int i = 0;
  // Each caller passes at most five values, the size of args; the slots left over stay zero from
  // the braces above.
  for (int a : args) call.args[i++] = a;
  std::lock_guard<std::mutex> hold(Hooks.lock);
  Hooks.calls.push_back(call);
}

void QUELLON_CDECL SAVSAInit(int latency, int rate) { Record(kHookSAVSAInit, {latency, rate}); }
void QUELLON_CDECL SAVSADeInit() { Record(kHookSAVSADeInit, {}); }
void QUELLON_CDECL SAAddPCMData(void*, int channels, int bits, int time) {
  Record(kHookSAAddPCMData, {channels, bits, time});
}
int QUELLON_CDECL SAGetMode() { return 0; }
int QUELLON_CDECL SAAdd(void*, int, int) { return 0; }
void QUELLON_CDECL VSAAddPCMData(void*, int channels, int bits, int time) {
  Record(kHookVSAAddPCMData, {channels, bits, time});
}
int QUELLON_CDECL VSAGetMode(int*, int*) { return 0; }
int QUELLON_CDECL VSAAdd(void*, int) { return 0; }
void QUELLON_CDECL VSASetInfo(int rate, int channels) { Record(kHookVSASetInfo, {rate, channels}); }
int QUELLON_CDECL DspIsActive() {
  const int active = Dsp.active.load();
  Record(kHookDspIsActive, {active});
  return active;
}
int QUELLON_CDECL DspDoSamples(short* samples, int frames, int bits, int channels, int rate) {
  const int scripted = Dsp.returnFrames.load();
  const int result = scripted == -1 ? frames : scripted;
  Record(kHookDspDoSamples, {frames, bits, channels, rate, result});
  const short fill = Dsp.fill.load();
  // The frames counted as produced, clamped to the range 0 to twice the frames passed. With 100
  // frames, a scripted 250 fills 200 frames and -5 fills none, yet the scripted value is still
  // returned.
  const int produced = result < 0 ? 0 : (result > 2 * frames ? 2 * frames : result);
  if (fill != 0) {
    for (int i = 0; i < produced * channels; ++i) samples[i] = fill;
  }
  return result;
}
void QUELLON_CDECL SetInfo(int bitrate, int rate, int stereo, int synched) {
  Record(kHookSetInfo, {bitrate, rate, stereo, synched});
}

}  // namespace

HostHooks RecordingHostHooks() {
  // The order must match HostHooks' fields, since this is aggregate initialisation.
  return HostHooks{SAVSAInit,  SAVSADeInit, SAAddPCMData, SAGetMode,   SAAdd,        VSAAddPCMData,
                   VSAGetMode, VSAAdd,      VSASetInfo,   DspIsActive, DspDoSamples, SetInfo};
}

void ResetHookLog() {
  std::lock_guard<std::mutex> hold(Hooks.lock);
  Hooks.calls.clear();
  Dsp.active = 0;
  Dsp.returnFrames = -1;
  Dsp.fill = 0;
}

std::vector<HookCall> HookCalls() {
  std::lock_guard<std::mutex> hold(Hooks.lock);
  return Hooks.calls;
}

std::vector<HookCall> HookCallsOf(HookKind kind) {
  std::vector<HookCall> result;
  std::lock_guard<std::mutex> hold(Hooks.lock);
  for (const HookCall& call : Hooks.calls) {
    if (call.kind == kind) result.push_back(call);
  }
  return result;
}
