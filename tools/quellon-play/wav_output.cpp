#include "wav_output.h"

#include <atomic>

#include "output_module.h"
#include "wav_header.h"

namespace {

// Always more than the plug-in needs for a block, also when a DSP doubles it, so
// the decode thread renders one block every pass.
constexpr int kAlwaysWritable = 65536 * 4;

struct WavState {
  HANDLE file = INVALID_HANDLE_VALUE;
  std::wstring path;
  HANDLE stopEvent = nullptr;
  WavFormat format{44100, 2, 16};
  uint32_t frameBytes = 4;
  bool opened = false;
  bool closed = false;
  int64_t maxMs = -1;
  int64_t maxBytes = -1;
  // Written by the decode thread, read by the main thread.
  std::atomic<int64_t> dataBytes{0};   // audio in the file
  std::atomic<int64_t> timeFrames{0};  // frames written since Open or Flush
  std::atomic<int32_t> baseMs{0};      // the last Flush's position
  std::atomic<int32_t> dropUntilFlush{0};
  std::atomic<int32_t> paused{0};
  std::atomic<int32_t> limitReached{0};
  std::atomic<int32_t> failed{0};
  DWORD failure = 0;
};

WavState Wav;

std::wstring SystemMessage(DWORD code) {
  wchar_t text[512] = {};
  const DWORD length =
      FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text, 512, nullptr);
  std::wstring message(text, length);
  while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' || message.back() == L'.')) {
    message.pop_back();
  }
  if (message.empty()) message = L"error " + std::to_wstring(code);
  return message;
}

void Fail() {
  if (Wav.failed.exchange(1) == 0) Wav.failure = GetLastError();
  SetEvent(Wav.stopEvent);
}

bool WriteAt(uint64_t offset, const void* bytes, DWORD count) {
  LARGE_INTEGER position;
  position.QuadPart = static_cast<LONGLONG>(offset);
  DWORD done = 0;
  return SetFilePointerEx(Wav.file, position, nullptr, FILE_BEGIN) != 0 &&
         WriteFile(Wav.file, bytes, count, &done, nullptr) != 0 && done == count;
}

void WriteHeader() {
  const auto header = ComposeWavHeader(Wav.format, static_cast<uint64_t>(Wav.dataBytes.load()));
  if (!WriteAt(0, header.data(), kWavHeaderBytes)) Fail();
}

int QUELLON_CDECL Open(int sampleRate, int channels, int bits, int, int) {
  if (Wav.file == INVALID_HANDLE_VALUE || sampleRate <= 0 || channels <= 0 || bits <= 0) return -1;
  Wav.format =
      WavFormat{static_cast<uint32_t>(sampleRate), static_cast<uint16_t>(channels), static_cast<uint16_t>(bits)};
  Wav.frameBytes = WavFrameBytes(Wav.format);
  Wav.maxBytes = Wav.maxMs < 0 ? -1 : Wav.maxMs * sampleRate / 1000 * Wav.frameBytes;
  Wav.dataBytes = 0;
  Wav.timeFrames = 0;
  Wav.baseMs = 0;
  Wav.opened = true;
  Wav.closed = false;
  WriteHeader();
  return 0;  // no latency: what is written is played
}

void QUELLON_CDECL Close() {
  if (!Wav.opened || Wav.closed) return;
  WriteHeader();
  Wav.closed = true;
}

int QUELLON_CDECL Write(char* buffer, int bytes) {
  if (bytes <= 0 || !Wav.opened || Wav.closed || Wav.dropUntilFlush.load() != 0) return 0;
  Wav.timeFrames += bytes / Wav.frameBytes;
  const int64_t stored = Wav.dataBytes.load();
  int64_t take = bytes - bytes % Wav.frameBytes;
  if (Wav.maxBytes >= 0 && take > Wav.maxBytes - stored) take = Wav.maxBytes - stored;
  if (take > 0 && Wav.failed.load() == 0) {
    DWORD done = 0;
    if (WriteFile(Wav.file, buffer, static_cast<DWORD>(take), &done, nullptr) == 0 || done != take) {
      Fail();
    } else {
      Wav.dataBytes = stored + take;
    }
  }
  if (Wav.maxBytes >= 0 && Wav.dataBytes.load() >= Wav.maxBytes && Wav.limitReached.exchange(1) == 0) {
    SetEvent(Wav.stopEvent);
  }
  return 0;
}

int QUELLON_CDECL CanWrite() { return Wav.paused.load() != 0 ? 0 : kAlwaysWritable; }

int QUELLON_CDECL Pause(int pause) { return Wav.paused.exchange(pause != 0 ? 1 : 0); }

// A seek: the file restarts at the seek point (the WAV holds the audio from the
// last seek on), and so does the time base.
void QUELLON_CDECL Flush(int positionMs) {
  if (!Wav.opened || Wav.closed) return;
  LARGE_INTEGER start;
  start.QuadPart = kWavHeaderBytes;
  if (SetFilePointerEx(Wav.file, start, nullptr, FILE_BEGIN) == 0 || SetEndOfFile(Wav.file) == 0) Fail();
  Wav.dataBytes = 0;
  Wav.timeFrames = 0;
  Wav.baseMs = positionMs;
  Wav.dropUntilFlush = 0;
}

int QUELLON_CDECL WrittenTime() {
  const int64_t rate = Wav.format.sampleRate;
  return Wav.baseMs.load() + static_cast<int>(rate > 0 ? Wav.timeFrames.load() * 1000 / rate : 0);
}

char kDescription[] = "quellon-play WAV writer";

// Volume, pan and IsPlaying keep the no-op defaults: the file is played as written.
Out_Module Module = OutputModule({.description = kDescription,
                                  .Open = Open,
                                  .Close = Close,
                                  .Write = Write,
                                  .CanWrite = CanWrite,
                                  .Pause = Pause,
                                  .Flush = Flush,
                                  .GetOutputTime = WrittenTime,
                                  .GetWrittenTime = WrittenTime});

}  // namespace

bool CreateWavOutput(const std::wstring& path, int64_t maxMs, bool dropUntilFlush, std::wstring& error) {
  Wav.path = path;
  Wav.file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (Wav.file == INVALID_HANDLE_VALUE) {
    error = SystemMessage(GetLastError());
    return false;
  }
  Wav.stopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  Wav.maxMs = maxMs;
  Wav.dropUntilFlush = dropUntilFlush ? 1 : 0;
  return true;
}

Out_Module* WavOutputModule() { return &Module; }

HANDLE WavStopEvent() { return Wav.stopEvent; }

WavOutcome FinishWavOutput() {
  Close();
  WavOutcome outcome;
  outcome.opened = Wav.opened;
  outcome.sampleRate = Wav.format.sampleRate;
  outcome.frames = static_cast<uint64_t>(Wav.dataBytes.load()) / Wav.frameBytes;
  outcome.rf64 = WavNeedsRf64(static_cast<uint64_t>(Wav.dataBytes.load()));
  outcome.limitReached = Wav.limitReached.load() != 0;
  if (Wav.file != INVALID_HANDLE_VALUE) {
    if (FlushFileBuffers(Wav.file) == 0 && Wav.failed.load() == 0) Fail();
    CloseHandle(Wav.file);
    Wav.file = INVALID_HANDLE_VALUE;
  }
  if (Wav.failed.load() != 0) {
    outcome.failed = true;
    outcome.error = SystemMessage(Wav.failure);
  }
  return outcome;
}

void DiscardWavOutput() {
  FinishWavOutput();
  if (!Wav.path.empty()) DeleteFileW(Wav.path.c_str());
}
