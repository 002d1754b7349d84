/*
 * Builds output-module records by copying the entries a caller names and filling each of the
 * fifteen function entries left null with a do-nothing function, so every entry of the result can
 * be called. It also keeps one shared record that names no entries of its own.
 */
#include "output_module.h"

namespace {

void QUELLON_CDECL NoWindow(HWND) {}
void QUELLON_CDECL Nothing() {}
// Open reports failure only when negative, so 0 reads as success with zero latency.
int QUELLON_CDECL OpenNoLatency(int, int, int, int, int) { return 0; }
int QUELLON_CDECL TakeNothing(char*, int) { return 0; }
int QUELLON_CDECL Zero() { return 0; }
// Pause returns the previous state, so 0 reports that output was never paused.
int QUELLON_CDECL NeverPaused(int) { return 0; }
void QUELLON_CDECL Ignore(int) {}

char kNullDescription[] = "stand-in player null output";

}  // namespace

// The version is always overwritten; description, id, window and instance are kept exactly as the
// caller gave them.
Out_Module OutputModule(Out_Module entries) {
  Out_Module module = entries;
  module.version = kOutModuleVersion;
  if (module.Config == nullptr) module.Config = NoWindow;
  if (module.About == nullptr) module.About = NoWindow;
  if (module.Init == nullptr) module.Init = Nothing;
  if (module.Quit == nullptr) module.Quit = Nothing;
  if (module.Open == nullptr) module.Open = OpenNoLatency;
  if (module.Close == nullptr) module.Close = Nothing;
  if (module.Write == nullptr) module.Write = TakeNothing;
  if (module.CanWrite == nullptr) module.CanWrite = Zero;
  if (module.IsPlaying == nullptr) module.IsPlaying = Zero;
  if (module.Pause == nullptr) module.Pause = NeverPaused;
  if (module.SetVolume == nullptr) module.SetVolume = Ignore;
  if (module.SetPan == nullptr) module.SetPan = Ignore;
  if (module.Flush == nullptr) module.Flush = Ignore;
  if (module.GetOutputTime == nullptr) module.GetOutputTime = Zero;
  if (module.GetWrittenTime == nullptr) module.GetWrittenTime = Zero;
  return module;
}

Out_Module* NullOutputModule() {
  // Built once on the first call, then the same record is returned to every caller.
  static Out_Module module = OutputModule({.description = kNullDescription});
  return &module;
}
