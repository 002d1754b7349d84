#include "waveout_output.h"

#include <windows.h>
#include <mmsystem.h>

#include <atomic>
#include <memory>

namespace {

// Each buffer takes one write of the plug-in, also a block a DSP has doubled.
constexpr int kBuffers = 8;
constexpr int kBufferBytes = 32768;

struct LiveState {
  HWAVEOUT device = nullptr;
  WAVEHDR headers[kBuffers]{};
  bool queued[kBuffers]{};
  std::unique_ptr<char[]> memory;
  int next = 0;  // the buffer the next write fills; buffers are played in order
  int sampleRate = 0;
  int frameBytes = 4;
  std::atomic<int64_t> writtenBytes{0};  // since Open or Flush
  std::atomic<int32_t> baseMs{0};
  std::atomic<int32_t> paused{0};
  int volume = 255;
  int pan = 0;
  std::wstring openError;
};

LiveState Live;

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
  format.nBlockAlign = static_cast<WORD>(channels * bits / 8);
  format.nAvgBytesPerSec = format.nSamplesPerSec * format.nBlockAlign;
  return format;
}

bool IsFree(int index) { return !Live.queued[index] || (Live.headers[index].dwFlags & WHDR_DONE) != 0; }

void ApplyVolume() {
  if (Live.device == nullptr) return;
  // 0..255 to 0..0xFFFF; the pan lowers the other side.
  const DWORD full = static_cast<DWORD>(Live.volume) * 0xFFFF / 255;
  const DWORD left = Live.pan > 0 ? full * (128 - Live.pan) / 128 : full;
  const DWORD right = Live.pan < 0 ? full * (128 + Live.pan) / 128 : full;
  waveOutSetVolume(Live.device, (right << 16) | left);
}

void QUELLON_CDECL NoWindow(HWND) {}
void QUELLON_CDECL Nothing() {}

void QUELLON_CDECL Close() {
  if (Live.device == nullptr) return;
  waveOutReset(Live.device);
  for (WAVEHDR& header : Live.headers) waveOutUnprepareHeader(Live.device, &header, sizeof header);
  waveOutClose(Live.device);
  Live.device = nullptr;
  Live.memory.reset();
}

int QUELLON_CDECL Open(int sampleRate, int channels, int bits, int, int) {
  Close();
  Live.openError.clear();
  WAVEFORMATEX format = Format(sampleRate, channels, bits);
  const MMRESULT opened = waveOutOpen(&Live.device, WAVE_MAPPER, &format, 0, 0, CALLBACK_NULL);
  if (opened != MMSYSERR_NOERROR) {
    Live.device = nullptr;
    Live.openError = DeviceError(opened);
    return -1;
  }
  Live.memory = std::make_unique<char[]>(static_cast<size_t>(kBuffers) * kBufferBytes);
  for (int i = 0; i < kBuffers; ++i) {
    WAVEHDR& header = Live.headers[i];
    header = WAVEHDR{};
    header.lpData = Live.memory.get() + static_cast<size_t>(i) * kBufferBytes;
    header.dwBufferLength = kBufferBytes;
    waveOutPrepareHeader(Live.device, &header, sizeof header);
    Live.queued[i] = false;
  }
  Live.next = 0;
  Live.sampleRate = sampleRate;
  Live.frameBytes = format.nBlockAlign;
  Live.writtenBytes = 0;
  Live.baseMs = 0;
  Live.paused = 0;
  ApplyVolume();
  return static_cast<int>(static_cast<int64_t>(kBuffers) * kBufferBytes * 1000 / format.nAvgBytesPerSec);
}

int QUELLON_CDECL CanWrite() {
  if (Live.device == nullptr) return 0;
  int free = 0;
  for (int i = 0; i < kBuffers && IsFree((Live.next + i) % kBuffers); ++i) ++free;
  return free * kBufferBytes;
}

// Takes as much as CanWrite promised: each free buffer holds up to kBufferBytes.
int QUELLON_CDECL Write(char* buffer, int bytes) {
  if (Live.device == nullptr) return 0;
  while (bytes > 0 && IsFree(Live.next)) {
    WAVEHDR& header = Live.headers[Live.next];
    const int take = bytes < kBufferBytes ? bytes : kBufferBytes;
    memcpy(header.lpData, buffer, static_cast<size_t>(take));
    header.dwBufferLength = static_cast<DWORD>(take);
    header.dwFlags &= ~static_cast<DWORD>(WHDR_DONE);
    waveOutWrite(Live.device, &header, sizeof header);
    Live.queued[Live.next] = true;
    Live.writtenBytes += take;
    Live.next = (Live.next + 1) % kBuffers;
    buffer += take;
    bytes -= take;
  }
  return 0;
}

int QUELLON_CDECL IsPlaying() {
  if (Live.device == nullptr) return 0;
  for (int i = 0; i < kBuffers; ++i) {
    if (!IsFree(i)) return 1;
  }
  return 0;
}

int QUELLON_CDECL Pause(int pause) {
  const int previous = Live.paused.exchange(pause != 0 ? 1 : 0);
  if (Live.device != nullptr) {
    if (pause != 0) {
      waveOutPause(Live.device);
    } else {
      waveOutRestart(Live.device);
    }
  }
  return previous;
}

void QUELLON_CDECL SetVolume(int volume) {
  if (volume == -666) return;
  Live.volume = volume < 0 ? 0 : volume > 255 ? 255 : volume;
  ApplyVolume();
}

void QUELLON_CDECL SetPan(int pan) {
  Live.pan = pan < -128 ? -128 : pan > 128 ? 128 : pan;
  ApplyVolume();
}

void QUELLON_CDECL Flush(int positionMs) {
  if (Live.device == nullptr) return;
  waveOutReset(Live.device);  // returns every buffer and restarts the position at 0
  for (bool& queued : Live.queued) queued = false;
  Live.next = 0;
  Live.writtenBytes = 0;
  Live.baseMs = positionMs;
  if (Live.paused.load() != 0) waveOutPause(Live.device);
}

int MsOfBytes(int64_t bytes) {
  const int64_t perSecond = static_cast<int64_t>(Live.sampleRate) * Live.frameBytes;
  return perSecond > 0 ? static_cast<int>(bytes * 1000 / perSecond) : 0;
}

int QUELLON_CDECL WrittenTime() { return Live.baseMs.load() + MsOfBytes(Live.writtenBytes.load()); }

int QUELLON_CDECL OutputTime() {
  if (Live.device == nullptr) return Live.baseMs.load();
  MMTIME time{};
  time.wType = TIME_BYTES;
  int64_t played = 0;
  if (waveOutGetPosition(Live.device, &time, sizeof time) == MMSYSERR_NOERROR && time.wType == TIME_BYTES) {
    played = time.u.cb;
  }
  const int64_t written = Live.writtenBytes.load();
  return Live.baseMs.load() + MsOfBytes(played < written ? played : written);
}

char kDescription[] = "quellon-play wave-out";

Out_Module Module = {
    0x10,  kDescription, 0,        nullptr,   nullptr, NoWindow,  NoWindow, Nothing, Nothing,    Open,
    Close, Write,        CanWrite, IsPlaying, Pause,   SetVolume, SetPan,   Flush,   OutputTime, WrittenTime,
};

}  // namespace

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

std::wstring LiveOutputOpenError() { return Live.openError; }
