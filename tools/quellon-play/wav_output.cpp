#include "wav_output.h"

#include <atomic>

#include "console_text.h"
#include "file_io.h"
#include "output_module.h"
#include "wav_header.h"

namespace {

// Always more than the plug-in needs for a block, also when a DSP doubles it, so
// the decode thread renders one block every pass.
constexpr int kAlwaysWritable = 65536 * 4;

// The output's module-wide state. The decode thread writes; the main thread sets
// up before Play and reads after Stop.
struct WavState {
  OutputFile File;  // the staged file: FILE.part until finished
  HANDLE StopEvent = nullptr;
  WavFormat Format{44100, 2, 16};
  uint32_t FrameBytes = 4;
  bool Opened = false;
  bool Closed = false;
  int64_t MaxMs = -1;
  int64_t MaxBytes = -1;
  // Written by the decode thread, read by the main thread.
  std::atomic<int64_t> DataBytes{0};   // audio in the file
  std::atomic<int64_t> TimeFrames{0};  // frames written since Open or Flush
  std::atomic<int32_t> BaseMs{0};      // the last Flush's position
  std::atomic<int32_t> DropUntilFlush{0};
  std::atomic<int32_t> Paused{0};
  std::atomic<int32_t> LimitReached{0};
  std::atomic<int32_t> Failed{0};
};

WavState Wav;

void Fail() {
  Wav.Failed = 1;
  SetEvent(Wav.StopEvent);
}

void WriteHeader() {
  const auto header = ComposeWavHeader(Wav.Format, static_cast<uint64_t>(Wav.DataBytes.load()));
  if (!WriteOutputAt(Wav.File, 0, header.data(), kWavHeaderBytes)) Fail();
}

int QUELLON_CDECL Open(int sampleRate, int channels, int bits, int, int) {
  if (Wav.File.handle == -1 || sampleRate <= 0 || channels <= 0 || bits <= 0) return -1;
  Wav.Format =
      WavFormat{static_cast<uint32_t>(sampleRate), static_cast<uint16_t>(channels), static_cast<uint16_t>(bits)};
  Wav.FrameBytes = WavFrameBytes(Wav.Format);
  Wav.MaxBytes = Wav.MaxMs < 0 ? -1 : Wav.MaxMs * sampleRate / 1000 * Wav.FrameBytes;
  Wav.DataBytes = 0;
  Wav.TimeFrames = 0;
  Wav.BaseMs = 0;
  Wav.File.position = kWavHeaderBytes;
  Wav.Opened = true;
  Wav.Closed = false;
  WriteHeader();
  return 0;  // no latency: what is written is played
}

void QUELLON_CDECL Close() {
  if (!Wav.Opened || Wav.Closed) return;
  WriteHeader();
  Wav.Closed = true;
}

int QUELLON_CDECL Write(char* buffer, int bytes) {
  if (bytes <= 0 || !Wav.Opened || Wav.Closed || Wav.DropUntilFlush.load() != 0) return 0;
  Wav.TimeFrames += bytes / Wav.FrameBytes;
  const int64_t stored = Wav.DataBytes.load();
  int64_t take = bytes - bytes % Wav.FrameBytes;
  if (Wav.MaxBytes >= 0 && take > Wav.MaxBytes - stored) take = Wav.MaxBytes - stored;
  if (take > 0 && Wav.Failed.load() == 0) {
    if (WriteOutput(Wav.File, buffer, static_cast<size_t>(take))) {
      Wav.DataBytes = stored + take;
    } else {
      Fail();
    }
  }
  if (Wav.MaxBytes >= 0 && Wav.DataBytes.load() >= Wav.MaxBytes && Wav.LimitReached.exchange(1) == 0) {
    SetEvent(Wav.StopEvent);
  }
  return 0;
}

int QUELLON_CDECL CanWrite() { return Wav.Paused.load() != 0 ? 0 : kAlwaysWritable; }

int QUELLON_CDECL Pause(int pause) { return Wav.Paused.exchange(pause != 0 ? 1 : 0); }

// A seek: the file restarts at the seek point (the WAV holds the audio from the
// last seek on), and so does the time base.
void QUELLON_CDECL Flush(int positionMs) {
  if (!Wav.Opened || Wav.Closed) return;
  if (!CutOutput(Wav.File, kWavHeaderBytes)) Fail();
  Wav.DataBytes = 0;
  Wav.TimeFrames = 0;
  Wav.BaseMs = positionMs;
  Wav.DropUntilFlush = 0;
}

int QUELLON_CDECL WrittenTime() {
  const int64_t rate = Wav.Format.sampleRate;
  return Wav.BaseMs.load() + static_cast<int>(rate > 0 ? Wav.TimeFrames.load() * 1000 / rate : 0);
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
  if (!CreateOutputFile(Wav.File, path)) {
    error = FromUtf8(Wav.File.reason);
    return false;
  }
  Wav.File.position = kWavHeaderBytes;
  Wav.StopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  Wav.MaxMs = maxMs;
  Wav.DropUntilFlush = dropUntilFlush ? 1 : 0;
  return true;
}

Out_Module* WavOutputModule() { return &Module; }

HANDLE WavStopEvent() { return Wav.StopEvent; }

WavOutcome FinishWavOutput() {
  Close();
  WavOutcome outcome;
  outcome.sampleRate = Wav.Format.sampleRate;
  outcome.frames = static_cast<uint64_t>(Wav.DataBytes.load()) / Wav.FrameBytes;
  outcome.rf64 = WavNeedsRf64(static_cast<uint64_t>(Wav.DataBytes.load()));
  if (Wav.File.handle == -1) return outcome;
  // A file that failed is removed (CommitOutputFile does): no partial file is left.
  if (Wav.Failed.load() != 0) Wav.File.failed = true;
  if (!CommitOutputFile(Wav.File)) {
    outcome.failed = true;
    outcome.error = FromUtf8(Wav.File.reason);
  }
  return outcome;
}

void DiscardWavOutput() {
  Close();
  DiscardOutputFile(Wav.File);
}
