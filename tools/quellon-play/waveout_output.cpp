/*
 * Plays PCM through the wave-out device opened with WAVE_MAPPER and no callback. Open allocates
 * kBuffers buffers of kBufferBytes in one block and prepares their headers. Write copies into the
 * free buffers in ring order starting at Next and queues them, and CanWrite counts the free
 * buffers from Next. A buffer is free when it was never queued or the device has marked it done.
 * WrittenTime counts bytes handed over, OutputTime asks the device for its position, and both add
 * the last Flush's position. Flush resets the device and the ring; Close unprepares and releases
 * everything.
 */
#include "waveout_output.h"

#include <windows.h>
#include <mmsystem.h>

#include <atomic>
#include <memory>

namespace {

// Each buffer takes one write of the plug-in, also a block a DSP has doubled.
constexpr int kBuffers = 8;
// 8 × 32768 = 262144 bytes in the ring; at 44.1 kHz 16-bit stereo (176400 bytes a second) that is
// about 1486 ms, the latency Open reports.
constexpr int kBufferBytes = 32768;

// The live output's module-wide state: set up by Open, used by the decode thread
// and, for the times, by the main thread.
struct LiveState {
  HWAVEOUT Device = nullptr;
  WAVEHDR Headers[kBuffers]{};
  // Tells a buffer the device has never had, whose done flag is clear, from one still queued.
  bool Queued[kBuffers]{};
  std::unique_ptr<char[]> Memory;
  int Next = 0;  // the buffer the next write fills; buffers are played in order
  int SampleRate = 0;
  int FrameBytes = 4;
  std::atomic<int64_t> WrittenBytes{0};  // since Open or Flush
  std::atomic<int32_t> BaseMs{0};
  std::atomic<int32_t> Paused{0};
  int Volume = 255;
  int Pan = 0;
  std::wstring OpenError;
};

LiveState Live;

// Trailing dots and spaces are trimmed so the text fits inside the tool's own sentences; without a
// text, the numeric code is shown.
std::wstring DeviceError(MMRESULT code) {
  wchar_t text[MAXERRORLENGTH] = {};
  if (waveOutGetErrorTextW(code, text, MAXERRORLENGTH) != MMSYSERR_NOERROR || text[0] == 0) {
    return L"wave-out error " + std::to_wstring(code);
  }
  std::wstring message(text);
  while (!message.empty() && (message.back() == L'.' || message.back() == L' ')) message.pop_back();
  return message;
}

WAVEFORMATEX Format(int sampleRate, int channels, int bits) {
  WAVEFORMATEX format{};
  format.wFormatTag = WAVE_FORMAT_PCM;
  format.nChannels = static_cast<WORD>(channels);
  format.nSamplesPerSec = static_cast<DWORD>(sampleRate);
  format.wBitsPerSample = static_cast<WORD>(bits);
  // Example: 2 channels × 16 bits / 8 = 4 bytes a frame, and 44100 × 4 = 176400 bytes a second.
  format.nBlockAlign = static_cast<WORD>(channels * bits / 8);
  format.nAvgBytesPerSec = format.nSamplesPerSec * format.nBlockAlign;
  return format;
}

bool IsFree(int index) { return !Live.Queued[index] || (Live.Headers[index].dwFlags & WHDR_DONE) != 0; }

void ApplyVolume() {
  if (Live.Device == nullptr) return;
  // 0..255 to 0..0xFFFF; the pan lowers the other side.
  const DWORD full = static_cast<DWORD>(Live.Volume) * 0xFFFF / 255;
  const DWORD left = Live.Pan > 0 ? full * (128 - Live.Pan) / 128 : full;
  const DWORD right = Live.Pan < 0 ? full * (128 + Live.Pan) / 128 : full;
  waveOutSetVolume(Live.Device, (right << 16) | left);
}

void QUELLON_CDECL NoWindow(HWND) {}
void QUELLON_CDECL Nothing() {}

void QUELLON_CDECL Close() {
  if (Live.Device == nullptr) return;
  // The reset returns the queued buffers first, because a header still queued cannot be
  // unprepared.
  waveOutReset(Live.Device);
  for (WAVEHDR& header : Live.Headers) waveOutUnprepareHeader(Live.Device, &header, sizeof header);
  waveOutClose(Live.Device);
  Live.Device = nullptr;
  Live.Memory.reset();
}

int QUELLON_CDECL Open(int sampleRate, int channels, int bits, int, int) {
  // Closing first releases the device of an earlier Open, so a second Open does not leave it open.
  Close();
  Live.OpenError.clear();
  WAVEFORMATEX format = Format(sampleRate, channels, bits);
  // With CALLBACK_NULL nothing is notified; buffers are found free by polling their done flag in
  // IsFree.
  const MMRESULT opened = waveOutOpen(&Live.Device, WAVE_MAPPER, &format, 0, 0, CALLBACK_NULL);
  if (opened != MMSYSERR_NOERROR) {
    Live.Device = nullptr;
    Live.OpenError = DeviceError(opened);
    return -1;
  }
  // Buffer i starts at offset i × kBufferBytes in this one block.
  Live.Memory = std::make_unique<char[]>(static_cast<size_t>(kBuffers) * kBufferBytes);
  for (int i = 0; i < kBuffers; ++i) {
    WAVEHDR& header = Live.Headers[i];
    header = WAVEHDR{};
    header.lpData = Live.Memory.get() + static_cast<size_t>(i) * kBufferBytes;
    header.dwBufferLength = kBufferBytes;
    waveOutPrepareHeader(Live.Device, &header, sizeof header);
    Live.Queued[i] = false;
  }
  Live.Next = 0;
  Live.SampleRate = sampleRate;
  Live.FrameBytes = format.nBlockAlign;
  Live.WrittenBytes = 0;
  Live.BaseMs = 0;
  Live.Paused = 0;
  ApplyVolume();
  return static_cast<int>(static_cast<int64_t>(kBuffers) * kBufferBytes * 1000 / format.nAvgBytesPerSec);
}

int QUELLON_CDECL CanWrite() {
  if (Live.Device == nullptr) return 0;
  int free = 0;
  // Counts only the consecutive free buffers from Next, stopping at the first busy one, because
  // Write fills them in that order.
  for (int i = 0; i < kBuffers && IsFree((Live.Next + i) % kBuffers); ++i) ++free;
  return free * kBufferBytes;
}

// Takes as much as CanWrite promised: each free buffer holds up to kBufferBytes.
int QUELLON_CDECL Write(char* buffer, int bytes) {
  if (Live.Device == nullptr) return 0;
  // Write stops at the first busy buffer, so it relies on the caller writing no more than CanWrite
  // reported; always returning 0 leaves the caller no count of what was taken.
  while (bytes > 0 && IsFree(Live.Next)) {
    WAVEHDR& header = Live.Headers[Live.Next];
    const int take = bytes < kBufferBytes ? bytes : kBufferBytes;
    memcpy(header.lpData, buffer, static_cast<size_t>(take));
    header.dwBufferLength = static_cast<DWORD>(take);
    // Clearing the done flag makes IsFree see the buffer as busy until the device marks it done
    // again.
    header.dwFlags &= ~static_cast<DWORD>(WHDR_DONE);
    waveOutWrite(Live.Device, &header, sizeof header);
    Live.Queued[Live.Next] = true;
    Live.WrittenBytes += take;
    Live.Next = (Live.Next + 1) % kBuffers;
    buffer += take;
    bytes -= take;
  }
  return 0;
}

int QUELLON_CDECL IsPlaying() {
  if (Live.Device == nullptr) return 0;
  for (int i = 0; i < kBuffers; ++i) {
    if (!IsFree(i)) return 1;
  }
  return 0;
}

int QUELLON_CDECL Pause(int pause) {
  // The previous state is returned, and the flag is kept even with no device open; Open sets it
  // back to 0.
  const int previous = Live.Paused.exchange(pause != 0 ? 1 : 0);
  if (Live.Device != nullptr) {
    if (pause != 0) {
      waveOutPause(Live.Device);
    } else {
      waveOutRestart(Live.Device);
    }
  }
  return previous;
}

void QUELLON_CDECL SetVolume(int volume) {
  // A volume of -666 leaves the current volume as it is.
  if (volume == -666) return;
  Live.Volume = volume < 0 ? 0 : volume > 255 ? 255 : volume;
  ApplyVolume();
}

void QUELLON_CDECL SetPan(int pan) {
  // Example: 200 is clamped to 128 and -300 to -128.
  Live.Pan = pan < -128 ? -128 : pan > 128 ? 128 : pan;
  ApplyVolume();
}

void QUELLON_CDECL Flush(int positionMs) {
  if (Live.Device == nullptr) return;
  waveOutReset(Live.Device);  // returns every buffer and restarts the position at 0
  for (bool& queued : Live.Queued) queued = false;
  Live.Next = 0;
  Live.WrittenBytes = 0;
  Live.BaseMs = positionMs;
  // The pause is applied again after the reset, so a flush while paused leaves the device paused.
  if (Live.Paused.load() != 0) waveOutPause(Live.Device);
}

int MsOfBytes(int64_t bytes) {
  // Example: at 176400 bytes a second, 88200 bytes give 500 ms; before any Open the rate is 0 and
  // the result 0.
  const int64_t perSecond = static_cast<int64_t>(Live.SampleRate) * Live.FrameBytes;
  return perSecond > 0 ? static_cast<int>(bytes * 1000 / perSecond) : 0;
}

int QUELLON_CDECL WrittenTime() { return Live.BaseMs.load() + MsOfBytes(Live.WrittenBytes.load()); }

int QUELLON_CDECL OutputTime() {
  if (Live.Device == nullptr) return Live.BaseMs.load();
  MMTIME time{};
  time.wType = TIME_BYTES;
  int64_t played = 0;
  // When the position cannot be read in bytes, played stays 0 and the time is the Flush position
  // alone.
  if (waveOutGetPosition(Live.Device, &time, sizeof time) == MMSYSERR_NOERROR && time.wType == TIME_BYTES) {
    played = time.u.cb;
  }
  const int64_t written = Live.WrittenBytes.load();
  // The played bytes are capped at the written bytes, so OutputTime never runs ahead of
  // WrittenTime.
  return Live.BaseMs.load() + MsOfBytes(played < written ? played : written);
}

char kDescription[] = "quellon-play wave-out";

Out_Module Module = {
    .version = 0x10,
    .description = kDescription,
    .id = 0,
    .hMainWindow = nullptr,  // the player's
    .hDllInstance = nullptr,
    .Config = NoWindow,
    .About = NoWindow,
    .Init = Nothing,
    .Quit = Nothing,
    .Open = Open,
    .Close = Close,
    .Write = Write,
    .CanWrite = CanWrite,
    .IsPlaying = IsPlaying,
    .Pause = Pause,
    .SetVolume = SetVolume,
    .SetPan = SetPan,
    .Flush = Flush,
    .GetOutputTime = OutputTime,
    .GetWrittenTime = WrittenTime,
};

}  // namespace

// With WAVE_FORMAT_QUERY and no handle, waveOutOpen only asks whether the format is supported; no
// device is opened.
bool ProbeSoundDevice(std::wstring& error) {
  if (waveOutGetNumDevs() == 0) {
    error = L"no wave-out device";
    return false;
  }
  WAVEFORMATEX format = Format(44100, 2, 16);
  const MMRESULT result = waveOutOpen(nullptr, WAVE_MAPPER, &format, 0, 0, WAVE_FORMAT_QUERY);
  if (result != MMSYSERR_NOERROR) {
    error = DeviceError(result);
    return false;
  }
  return true;
}

Out_Module* LiveOutputModule() { return &Module; }

// Open clears the error at its start, so it is empty after an Open that succeeded.
std::wstring LiveOutputOpenError() { return Live.OpenError; }
