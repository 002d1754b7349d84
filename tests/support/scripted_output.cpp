/*
 * Implements the output module as free functions over one OutputDevice. Each takes its mutex, logs
 * an OutputCall and updates the byte counts and the playback clock. Open and Flush restart both,
 * Write adds bytes, and Pause banks what was played. PlayedBytes turns this state into bytes
 * already heard for the mode the Output script chooses. ResetOutput restores the device and the
 * script between tests.
 */
#include "scripted_output.h"

#include <mutex>

#include "output_module.h"

OutputScript Output;

namespace {

// The stand-in device: what the player's output module would know.
struct OutputDevice {
  std::mutex lock;  // guards every member; the decode thread and the test both call in
  std::vector<OutputCall> log;
  bool open = false;
  bool paused = false;
  int sampleRate = 44100;
  int64_t bytesSinceFlush = 0;
  int flushBaseMs = 0;
  // Real-time playing: bytes played before the current run, and when the run began.
  int64_t playedBeforeRun = 0;
  ULONGLONG runStart = 0;
};
OutputDevice Device;

// Four bytes per frame, i.e. 16-bit stereo: at 44100 Hz one second is 176400 bytes.
int BytesPerSecond() { return Device.sampleRate * 4; }

// Bytes played so far since the last flush. Call with the lock held.
int64_t PlayedBytes() {
  switch (Output.mode.load()) {
    case kOutputRealTime: {
      int64_t played = Device.playedBeforeRun;
      if (!Device.paused)
        played += static_cast<int64_t>(GetTickCount64() - Device.runStart) * BytesPerSecond() * Output.speed / 1000;
      // Capped at what was written, so the clock never plays past the data and a buffer that ran
      // dry reads as fully played.
      return played < Device.bytesSinceFlush ? played : Device.bytesSinceFlush;
    }
    case kOutputManual: {
      // Manual mode holds back latencyMs of audio: 100 ms at 44100 Hz keeps 17640 bytes unplayed,
      // and writing fewer bytes than that counts as none played.
      const int64_t held = static_cast<int64_t>(Output.latencyMs.load()) * BytesPerSecond() / 1000;
      return Device.bytesSinceFlush > held ? Device.bytesSinceFlush - held : 0;
    }
    default: return Device.bytesSinceFlush;
  }
}

void Record(OutputCallKind kind, std::initializer_list<int> args, int result) {
  OutputCall call{kind, {}, result, GetCurrentThreadId()};
  int i = 0;
  for (int a : args) call.args[i++] = a;
  Device.log.push_back(call);
}

bool Quiet(OutputCallKind kind) {
  // The four polling calls are left out of the log only when recordCanWrite is 0; every other call
  // is logged whatever it says.
  return Output.recordCanWrite == 0 &&
         (kind == kOutCanWrite || kind == kOutIsPlaying || kind == kOutGetOutputTime || kind == kOutGetWrittenTime);
}

int QUELLON_CDECL Open(int rate, int channels, int bits, int bufferMs, int prebufferMs) {
  std::lock_guard<std::mutex> hold(Device.lock);
  const int result = Output.openResult;
  Record(kOutOpen, {rate, channels, bits, bufferMs, prebufferMs}, result);
  // A negative openResult leaves the device closed and its state as it was. Otherwise the counts
  // and the clock start over, and a rate of 0 or less falls back to 44100.
  if (result >= 0) {
    Device.open = true;
    Device.paused = false;
    Device.sampleRate = rate > 0 ? rate : 44100;
    Device.bytesSinceFlush = 0;
    Device.flushBaseMs = 0;
    Device.playedBeforeRun = 0;
    Device.runStart = GetTickCount64();
  }
  return result;
}

void QUELLON_CDECL Close() {
  std::lock_guard<std::mutex> hold(Device.lock);
  Record(kOutClose, {}, 0);
  Device.open = false;
}

int QUELLON_CDECL Write(char* /*buffer*/, int bytes) {
  std::lock_guard<std::mutex> hold(Device.lock);
  Record(kOutWrite, {bytes}, 0);
  if (bytes > 0) Device.bytesSinceFlush += bytes;
  return 0;
}

int QUELLON_CDECL CanWrite() {
  std::lock_guard<std::mutex> hold(Device.lock);
  int result;
  switch (Output.mode.load()) {
    case kOutputRealTime: {
      // The free space is the buffer minus written-but-unplayed bytes. A 262144-byte buffer with
      // 300000 written and 100000 played leaves 62144; a paused device takes nothing.
      const int64_t free = Output.bufferBytes - (Device.bytesSinceFlush - PlayedBytes());
      result = Device.paused ? 0 : static_cast<int>(free > 0 ? free : 0);
      break;
    }
    case kOutputManual: result = Output.canWrite; break;
    default: result = Output.bufferBytes; break;
  }
  if (!Quiet(kOutCanWrite)) Record(kOutCanWrite, {}, result);
  return result;
}

int QUELLON_CDECL IsPlaying() {
  std::lock_guard<std::mutex> hold(Device.lock);
  int result;
  switch (Output.mode.load()) {
    case kOutputRealTime: result = PlayedBytes() < Device.bytesSinceFlush; break;
    case kOutputManual: result = Output.isPlaying; break;
    default: result = 0; break;
  }
  if (!Quiet(kOutIsPlaying)) Record(kOutIsPlaying, {}, result);
  return result;
}

int QUELLON_CDECL Pause(int pause) {
  std::lock_guard<std::mutex> hold(Device.lock);
  // Pausing banks the bytes played so far, and resuming restarts the run clock, so paused time is
  // not counted. A repeated pause or resume changes nothing and still returns the previous state.
  const int previous = Device.paused;
  if (pause && !Device.paused) {
    Device.playedBeforeRun = PlayedBytes();
    Device.paused = true;
  } else if (!pause && Device.paused) {
    Device.paused = false;
    Device.runStart = GetTickCount64();
  }
  Record(kOutPause, {pause}, previous);
  return previous;
}

void QUELLON_CDECL SetVolume(int volume) {
  std::lock_guard<std::mutex> hold(Device.lock);
  Record(kOutSetVolume, {volume}, 0);
}

void QUELLON_CDECL SetPan(int pan) {
  std::lock_guard<std::mutex> hold(Device.lock);
  Record(kOutSetPan, {pan}, 0);
}

void QUELLON_CDECL Flush(int position) {
  std::lock_guard<std::mutex> hold(Device.lock);
  Record(kOutFlush, {position}, 0);
  // The output time restarts at the given position in ms, with nothing written or played since.
  Device.flushBaseMs = position;
  Device.bytesSinceFlush = 0;
  Device.playedBeforeRun = 0;
  Device.runStart = GetTickCount64();
}

int QUELLON_CDECL GetOutputTime() {
  std::lock_guard<std::mutex> hold(Device.lock);
  // The flush position plus the played bytes as ms: 88200 bytes at 44100 Hz after a flush to 1000
  // gives 1500.
  const int result = Device.flushBaseMs + static_cast<int>(PlayedBytes() * 1000 / BytesPerSecond());
  if (!Quiet(kOutGetOutputTime)) Record(kOutGetOutputTime, {}, result);
  return result;
}

int QUELLON_CDECL GetWrittenTime() {
  std::lock_guard<std::mutex> hold(Device.lock);
  const int result = Device.flushBaseMs + static_cast<int>(Device.bytesSinceFlush * 1000 / BytesPerSecond());
  if (!Quiet(kOutGetWrittenTime)) Record(kOutGetWrittenTime, {}, result);
  return result;
}

char kDescription[] = "Scripted output";

Out_Module Scripted = OutputModule({.description = kDescription,
                                    .Open = Open,
                                    .Close = Close,
                                    .Write = Write,
                                    .CanWrite = CanWrite,
                                    .IsPlaying = IsPlaying,
                                    .Pause = Pause,
                                    .SetVolume = SetVolume,
                                    .SetPan = SetPan,
                                    .Flush = Flush,
                                    .GetOutputTime = GetOutputTime,
                                    .GetWrittenTime = GetWrittenTime});

}  // namespace

Out_Module* ScriptedOutputModule() { return &Scripted; }

void ResetOutput() {
  std::lock_guard<std::mutex> hold(Device.lock);
  Device.log.clear();
  Device.open = false;
  Device.paused = false;
  Device.bytesSinceFlush = 0;
  Device.flushBaseMs = 0;
  Device.playedBeforeRun = 0;
  Output.openResult = 100;
  Output.mode = kOutputInstant;
  // These repeat OutputScript's initial values, so each test starts from the same script.
  Output.canWrite = 1 << 20;
  Output.isPlaying = 0;
  Output.latencyMs = 0;
  Output.bufferBytes = 65536 * 4;
  Output.speed = 1;
  Output.recordCanWrite = 1;
}

std::vector<OutputCall> OutputCallsOf(OutputCallKind kind) {
  std::vector<OutputCall> result;
  std::lock_guard<std::mutex> hold(Device.lock);
  for (const OutputCall& call : Device.log) {
    if (call.kind == kind) result.push_back(call);
  }
  return result;
}

bool OutputIsOpen() {
  std::lock_guard<std::mutex> hold(Device.lock);
  return Device.open;
}
