#include "scripted_output.h"

#include <mutex>

OutputScript Output;

namespace {

std::mutex lock;
std::vector<OutputCall> log;
bool open = false;
bool paused = false;
int sampleRate = 44100;
int64_t bytesSinceFlush = 0;
int flushBaseMs = 0;
// Real-time playing: bytes played before the current run, and when the run began.
int64_t playedBeforeRun = 0;
ULONGLONG runStart = 0;

int BytesPerSecond() { return sampleRate * 4; }

// Bytes played so far since the last flush. Call with the lock held.
int64_t PlayedBytes() {
  switch (Output.mode.load()) {
    case kOutputRealTime: {
      int64_t played = playedBeforeRun;
      if (!paused) played += static_cast<int64_t>(GetTickCount64() - runStart) * BytesPerSecond() * Output.speed / 1000;
      return played < bytesSinceFlush ? played : bytesSinceFlush;
    }
    case kOutputManual: {
      const int64_t held = static_cast<int64_t>(Output.latencyMs.load()) * BytesPerSecond() / 1000;
      return bytesSinceFlush > held ? bytesSinceFlush - held : 0;
    }
    default:
      return bytesSinceFlush;
  }
}

void Record(OutputCallKind kind, std::initializer_list<int> args, int result) {
  OutputCall call{kind, {}, result, GetCurrentThreadId()};
  int i = 0;
  for (int a : args) call.args[i++] = a;
  log.push_back(call);
}

bool Quiet(OutputCallKind kind) {
  return Output.recordCanWrite == 0 &&
         (kind == kOutCanWrite || kind == kOutIsPlaying || kind == kOutGetOutputTime || kind == kOutGetWrittenTime);
}

int QUELLON_CDECL Open(int rate, int channels, int bits, int bufferMs, int prebufferMs) {
  std::lock_guard<std::mutex> hold(lock);
  const int result = Output.openResult;
  Record(kOutOpen, {rate, channels, bits, bufferMs, prebufferMs}, result);
  if (result >= 0) {
    open = true;
    paused = false;
    sampleRate = rate > 0 ? rate : 44100;
    bytesSinceFlush = 0;
    flushBaseMs = 0;
    playedBeforeRun = 0;
    runStart = GetTickCount64();
  }
  return result;
}

void QUELLON_CDECL Close() {
  std::lock_guard<std::mutex> hold(lock);
  Record(kOutClose, {}, 0);
  open = false;
}

int QUELLON_CDECL Write(char* /*buffer*/, int bytes) {
  std::lock_guard<std::mutex> hold(lock);
  Record(kOutWrite, {bytes}, 0);
  if (bytes > 0) bytesSinceFlush += bytes;
  return 0;
}

int QUELLON_CDECL CanWrite() {
  std::lock_guard<std::mutex> hold(lock);
  int result;
  switch (Output.mode.load()) {
    case kOutputRealTime: {
      const int64_t free = Output.bufferBytes - (bytesSinceFlush - PlayedBytes());
      result = paused ? 0 : static_cast<int>(free > 0 ? free : 0);
      break;
    }
    case kOutputManual: result = Output.canWrite; break;
    default: result = Output.bufferBytes; break;
  }
  if (!Quiet(kOutCanWrite)) Record(kOutCanWrite, {}, result);
  return result;
}

int QUELLON_CDECL IsPlaying() {
  std::lock_guard<std::mutex> hold(lock);
  int result;
  switch (Output.mode.load()) {
    case kOutputRealTime: result = PlayedBytes() < bytesSinceFlush; break;
    case kOutputManual: result = Output.isPlaying; break;
    default: result = 0; break;
  }
  if (!Quiet(kOutIsPlaying)) Record(kOutIsPlaying, {}, result);
  return result;
}

int QUELLON_CDECL Pause(int pause) {
  std::lock_guard<std::mutex> hold(lock);
  const int previous = paused;
  if (pause && !paused) {
    playedBeforeRun = PlayedBytes();
    paused = true;
  } else if (!pause && paused) {
    paused = false;
    runStart = GetTickCount64();
  }
  Record(kOutPause, {pause}, previous);
  return previous;
}

void QUELLON_CDECL SetVolume(int volume) {
  std::lock_guard<std::mutex> hold(lock);
  Record(kOutSetVolume, {volume}, 0);
}

void QUELLON_CDECL SetPan(int pan) {
  std::lock_guard<std::mutex> hold(lock);
  Record(kOutSetPan, {pan}, 0);
}

void QUELLON_CDECL Flush(int position) {
  std::lock_guard<std::mutex> hold(lock);
  Record(kOutFlush, {position}, 0);
  flushBaseMs = position;
  bytesSinceFlush = 0;
  playedBeforeRun = 0;
  runStart = GetTickCount64();
}

int QUELLON_CDECL GetOutputTime() {
  std::lock_guard<std::mutex> hold(lock);
  const int result = flushBaseMs + static_cast<int>(PlayedBytes() * 1000 / BytesPerSecond());
  if (!Quiet(kOutGetOutputTime)) Record(kOutGetOutputTime, {}, result);
  return result;
}

int QUELLON_CDECL GetWrittenTime() {
  std::lock_guard<std::mutex> hold(lock);
  const int result = flushBaseMs + static_cast<int>(bytesSinceFlush * 1000 / BytesPerSecond());
  if (!Quiet(kOutGetWrittenTime)) Record(kOutGetWrittenTime, {}, result);
  return result;
}

void QUELLON_CDECL NoConfig(HWND) {}
void QUELLON_CDECL NoInitQuit() {}

char description[] = "Scripted output";
Out_Module module = {0x10,   description, 0,         nullptr,   nullptr, NoConfig, NoConfig,  NoInitQuit,
                     NoInitQuit, Open,    Close,     Write,     CanWrite, IsPlaying, Pause,   SetVolume,
                     SetPan, Flush,       GetOutputTime, GetWrittenTime};

}  // namespace

Out_Module* ScriptedOutputModule() { return &module; }

void ResetOutput() {
  std::lock_guard<std::mutex> hold(lock);
  log.clear();
  open = false;
  paused = false;
  bytesSinceFlush = 0;
  flushBaseMs = 0;
  playedBeforeRun = 0;
  Output.openResult = 100;
  Output.mode = kOutputInstant;
  Output.canWrite = 1 << 20;
  Output.isPlaying = 0;
  Output.latencyMs = 0;
  Output.bufferBytes = 65536 * 4;
  Output.speed = 1;
  Output.recordCanWrite = 1;
}

std::vector<OutputCall> OutputCallsOf(OutputCallKind kind) {
  std::vector<OutputCall> result;
  std::lock_guard<std::mutex> hold(lock);
  for (const OutputCall& call : log) {
    if (call.kind == kind) result.push_back(call);
  }
  return result;
}

bool OutputIsOpen() {
  std::lock_guard<std::mutex> hold(lock);
  return open;
}
