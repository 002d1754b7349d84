// A recording, scriptable stand-in for the sound driver library, for tests only.
// Built twice: complete, and without MXDRV_PlayAt (FAKE_MXDRV_OMIT_PLAYAT).
//
// A test that runs the plug-in in another process cannot reach the control block;
// it scripts the fake through the environment instead, read once at load when no
// control block is announced:
//   QUELLON_FAKE_MXDRV_SCRIPT="tone=1000,level=8000,end_after_blocks=40"
// Keys: tone (Hz, a sine instead of silence), level (its amplitude, default 8000),
// length_ms (MXDRV_MeasurePlayTime's result), end_after_blocks, blocks_per_loop,
// fade_blocks (as in the control block), seek_marker=1 (after MXDRV_PlayAt(p)
// every sample is p / 10, so a test can see where the audio after a seek starts).
#include <windows.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fake_driver_control.h"

namespace {

// The control block in use: announced by the test, or one of the fake's own.
FakeDriverControl* ControlBlock = nullptr;

// Read only at load, and only when no control block address is announced.
constexpr const char* kFakeDriverScriptVariable = "QUELLON_FAKE_MXDRV_SCRIPT";

// What the environment's script asked for beyond the control block's fields.
struct ScriptedSound {
  double toneHz = 0;
  double level = 8000;
  // Wrapped into [0, 2π) by RenderTone after each frame.
  double phase = 0;  // radians, carried from block to block
  // Overwritten by every MXDRV_Start; RenderTone falls back to 44100 while it is not positive.
  int rate = 44100;  // from MXDRV_Start
  bool seekMarker = false;
};
ScriptedSound Sound;

// The first call without an announced block allocates one, once, resets it to the defaults and
// keeps it for the process's life.
FakeDriverControl* Control() {
  if (ControlBlock == nullptr) {
    static FakeDriverControl* own = new FakeDriverControl;
    ResetFakeDriverControl(*own);
    ControlBlock = own;
  }
  return ControlBlock;
}

void Record(FakeDriverCall call, std::initializer_list<int32_t> args) {
  FakeDriverControl* c = Control();
  // fetch_add hands each call its own slot even when calls come from several threads; the count
  // keeps growing past kCapacity.
  const int32_t index = c->callCount.fetch_add(1);
  if (index >= FakeDriverControl::kCapacity) return;
  FakeDriverCallRecord& r = c->calls[index];
  r.call = call;
  int i = 0;
  for (int32_t a : args) r.args[i++] = a;
  for (; i < 8; ++i) r.args[i] = 0;
  r.threadId = GetCurrentThreadId();
  // A snapshot, so a call that arrives after detach shows loaded 0.
  r.loaded = c->loaded.load();
}

// Only the low 32 bits of an address fit a record argument; on 64-bit builds the upper half is
// dropped.
int32_t Low32(const void* p) { return static_cast<int32_t>(reinterpret_cast<uintptr_t>(p)); }

// Copies at most `capacity` bytes; a test that set no capture buffer gets nothing copied.
void Capture(const void* source, uint32_t size, uint8_t* target, uint32_t capacity) {
  if (source == nullptr || target == nullptr) return;
  std::memcpy(target, source, size < capacity ? size : capacity);
}

void RenderTone(void*, int16_t* frames, int frameCount, int) {
  // Phase step per frame: 1000 Hz at 44100 Hz gives 2π·1000/44100, about 0.1425 radians.
  const double step = 2 * 3.14159265358979323846 * Sound.toneHz / (Sound.rate > 0 ? Sound.rate : 44100);
  for (int i = 0; i < frameCount; ++i) {
    const auto sample = static_cast<int16_t>(std::lround(Sound.level * std::sin(Sound.phase)));
    // Frames are interleaved stereo, so both channels get the same sample.
    frames[2 * i] = sample;
    frames[2 * i + 1] = sample;
    Sound.phase = std::fmod(Sound.phase + step, 2 * 3.14159265358979323846);
  }
}

// "key=value,key=value" into the fake's own control block.
void ApplyScript(FakeDriverControl& c, const char* script) {
  // Pairs are separated by commas; unknown keys are read and ignored, and text without '=' ends
  // the parse.
  while (*script != 0) {
    const char* equals = std::strchr(script, '=');
    if (equals == nullptr) return;
    const std::string key(script, equals);
    char* end = nullptr;
    // Decimal; a value with no digits gives 0 and leaves `end` right after '='.
    const long value = std::strtol(equals + 1, &end, 10);
    if (key == "tone") {
      Sound.toneHz = value;
      // Only the tone key installs the sine hook; level alone changes nothing audible.
      c.renderHook = RenderTone;
    } else if (key == "level") {
      Sound.level = value;
    } else if (key == "length_ms") {
      c.measuredLengthMs = static_cast<uint32_t>(value);
    } else if (key == "end_after_blocks") {
      c.endAfterBlocks = value;
    } else if (key == "blocks_per_loop") {
      c.blocksPerLoop = value;
    } else if (key == "fade_blocks") {
      c.fadeBlocks = value;
    } else if (key == "seek_marker") {
      Sound.seekMarker = value != 0;
    }
    // Skips whatever follows the digits up to the next comma, so "level=8000x" still reads 8000.
    script = end;
    while (*script != 0 && *script != ',') ++script;
    if (*script == ',') ++script;
  }
}

}  // namespace

extern "C" {

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    char text[32] = {};
    // An announced block wins: its hexadecimal address is used and the script is not read.
    if (GetEnvironmentVariableA(kFakeDriverControlVariable, text, sizeof text) > 0) {
      ControlBlock = reinterpret_cast<FakeDriverControl*>(static_cast<uintptr_t>(_strtoui64(text, nullptr, 16)));
    } else {
      char script[512] = {};
      const DWORD length = GetEnvironmentVariableA(kFakeDriverScriptVariable, script, sizeof script);
      // For a script of 512 characters or more the call reports the size it needs instead, so the
      // script is ignored.
      if (length > 0 && length < sizeof script) ApplyScript(*Control(), script);
    }
    // Set before recording so the load record reads loaded 1; on detach it is cleared first, so
    // the unload record reads 0.
    Control()->loaded = 1;
    Record(kFakeLoad, {});
  } else if (reason == DLL_PROCESS_DETACH) {
    Control()->loaded = 0;
    Record(kFakeUnload, {});
  }
  return TRUE;
}

__declspec(dllexport) int MXDRV_CDECL
    MXDRV_Start(int rate, int reserved0, int pcmBuffer, int late, int mdxSize, int pdxSize, int romeo) {
  Record(kFakeStart, {rate, reserved0, pcmBuffer, late, mdxSize, pdxSize, romeo});
  // Kept for RenderTone's phase step.
  Sound.rate = rate;
  return Control()->startResult;
}

__declspec(dllexport) void MXDRV_CDECL MXDRV_End() { Record(kFakeEnd, {}); }

__declspec(dllexport) int MXDRV_CDECL MXDRV_GetPCM(void* buffer, int frames) {
  FakeDriverControl* c = Control();
  // The zero-based index of this block, counted before it renders.
  const int32_t block = c->blocksRendered.fetch_add(1);
  Record(kFakeGetPCM, {frames, Low32(buffer)});
  auto* samples = static_cast<int16_t*>(buffer);
  if (c->renderHook != nullptr) {
    c->renderHook(c->renderContext, samples, frames, block);
  } else {
    // Two samples per frame, left and right.
    for (int i = 0; i < frames * 2; ++i) samples[i] = c->pcmValue;
  }
  // With blocksPerLoop 4 the 16-bit counter grows after blocks 3, 7, 11 and so on, that is on
  // every fourth call.
  if (c->blocksPerLoop > 0 && (block + 1) % c->blocksPerLoop == 0) {
    auto* counter = reinterpret_cast<uint16_t*>(c->work + kWorkLoopCounter);
    *counter = static_cast<uint16_t>(*counter + 1);
  }
  // With endAfterBlocks 40 the flag is set by the 40th call (block 39); 0 sets it on the first
  // call. Nothing here clears it.
  if (c->endAfterBlocks >= 0 && block + 1 >= c->endAfterBlocks) c->work[kWorkEndFlag] = 1;
  const int32_t sinceFade = c->blocksSinceFade.load();
  // A pending fade counts calls from the request: with fadeBlocks 3 the third GetPCM after it sets
  // the end flag.
  if (sinceFade >= 0) {
    c->blocksSinceFade = sinceFade + 1;
    if (c->fadeBlocks >= 0 && sinceFade + 1 >= c->fadeBlocks) c->work[kWorkEndFlag] = 1;
  }
  // Always reports every requested frame as rendered.
  return frames;
}

__declspec(dllexport) void MXDRV_CDECL MXDRV_Play(void* mdx, uint32_t mdxSize, void* pdx, uint32_t pdxSize) {
  FakeDriverControl* c = Control();
  Record(kFakePlay, {Low32(mdx), static_cast<int32_t>(mdxSize), Low32(pdx), static_cast<int32_t>(pdxSize)});
  c->mdxPlayedSize = mdxSize;
  c->pdxPlayedSize = pdxSize;
  // Recorded so a test can tell a missing bank from a bank of zero size.
  c->pdxWasNull = pdx == nullptr;
  Capture(mdx, mdxSize, c->mdxCapture, c->mdxCaptureCapacity);
  Capture(pdx, pdxSize, c->pdxCapture, c->pdxCaptureCapacity);
}

__declspec(dllexport) void MXDRV_CDECL MXDRV(DriverRegs* regs) {
  FakeDriverControl* c = Control();
  int32_t others = 0;
  // d2-d7 and the address registers are ORed into one value: a test sees only whether any of their
  // bits were set.
  for (int i = 2; i < 8; ++i) others |= regs->d[i];
  for (int32_t a : regs->a) others |= a;
  Record(kFakeRequest, {regs->d[0], regs->d[1], others});
  // A fade request starts the count that MXDRV_GetPCM advances; a stop cancels it.
  if (regs->d[0] == kRequestFadeOut) c->blocksSinceFade = 0;
  if (regs->d[0] == kRequestStop) c->blocksSinceFade = -1;
}

__declspec(dllexport) volatile unsigned char* MXDRV_CDECL MXDRV_GetWork(int which) {
  FakeDriverControl* c = Control();
  Record(kFakeGetWork, {which});
  switch (which) {
    // workIsNull affects only the work area; unknown selectors return null.
    case kWorkSelectArea: return c->workIsNull ? nullptr : c->work;
    case kWorkSelectPcm8Flag: return &c->pcm8Flag;
    case kWorkSelectVersionText: return reinterpret_cast<volatile unsigned char*>(c->versionText);
    default: return nullptr;
  }
}

__declspec(dllexport) uint32_t MXDRV_CDECL
    MXDRV_MeasurePlayTime(void* mdx, uint32_t mdxSize, void* pdx, uint32_t pdxSize, int loops, int fade) {
  Record(kFakeMeasurePlayTime,
         {Low32(mdx), static_cast<int32_t>(mdxSize), Low32(pdx), static_cast<int32_t>(pdxSize), loops, fade});
  // The scripted length, whatever song, bank or loop count is passed.
  return Control()->measuredLengthMs;
}

#ifndef FAKE_MXDRV_OMIT_PLAYAT
// Present only in the complete build, so the plug-in can be tested against a library that lacks
// it.
__declspec(dllexport) void MXDRV_CDECL MXDRV_PlayAt(uint32_t position, int loops, int fade) {
  FakeDriverControl* c = Control();
  Record(kFakePlayAt, {static_cast<int32_t>(position), loops, fade});
  // A seek clears the end flag and any pending fade, so playback resumes from the new position.
  c->work[kWorkEndFlag] = 0;
  c->blocksSinceFade = -1;
  if (Sound.seekMarker) {
    c->renderHook = nullptr;
    const uint32_t marker = position / 10;
    // Position 12345 gives 1234; anything from 327680 upward is held at 32767. The tone hook is
    // dropped, so pcmValue is what every block carries.
    c->pcmValue = static_cast<int16_t>(marker > 32767 ? 32767 : marker);
  }
}
#endif

// Only recorded; the fake has no volume to apply.
__declspec(dllexport) void MXDRV_CDECL MXDRV_TotalVolume(int volume) { Record(kFakeTotalVolume, {volume}); }

}  // extern "C"
