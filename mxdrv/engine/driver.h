// DriverInstance: one sound driver instance, the state behind the nine entry
// points of mxdrv.dll. Portable: the Windows layer only forwards to these
// functions.
//
// Life
//   DriverInit            once, before anything else: clears the work area
//   DriverStart           per song: checks the rate and buffer sizes and allocates
//                         everything playing needs; 0 or a DriverStartResult
//   DriverEnd             frees what DriverStart allocated; the work area stays
//
// Playing
//   DriverPlay            copies the song (and bank) and starts it from the beginning;
//                         the PCM8 flag byte, read here (and at DriverPlayAt), decides
//                         whether a sixteen-track song plays all eight PCM channels
//                         or only track P; the loop reference is walked within
//                         the loop analysis's limits (smaller ones: a cheaper walk)
//   DriverGetPcm          exactly `frames` stereo int16 frames at the started rate
//   DriverRequest         d0 = 5 stop, d0 = 12 fade out at speed d1; others ignored
//   DriverPlayAt          restart and continue at a time, as playing from the start
//                         would have reached it; with fadeOut, a fade at the default
//                         speed starts itself at the first DriverGetPcm after the loop
//                         counter reaches `loops`, unless the host has asked for its
//                         own fade by then (a host that checks the counter between
//                         blocks, as the plug-in does, keeps its fade speed)
//   DriverTotalVolume     output volume, 256 = 100 %
//   DriverFadeAfterLoops  a loop-counted fade at any speed, starting at the exact
//                         frame the loops end, for a song played from the start
//
// Looking
//   DriverGetWork         2 the work area, 5 the PCM8 flag byte, 6 the version text;
//                         null for anything else; valid for the instance's life
//   DriverMeasurePlayTime ms of playing to `loops` loops plus a fade (when fadeOut),
//                         or to an in-song fade's end, or to the natural end;
//                         needs no started driver
//   DriverPcmVoices       the PCM channels a song plays
//
// Stems
//   `stems`               the caller's StemTaps (stem_taps.h), started and attached
//                         before DriverPlay: from then on DriverGetPcm also writes
//                         every tapped track's frames, and the mix stays as it is
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "mixer.h"
#include "mxdrv_contract.h"
#include "opm_chip.h"
#include "pcm_tracks.h"
#include "pdx_bank.h"
#include "resampler.h"
#include "sequencer.h"
#include "song_format.h"
#include "stem_taps.h"

constexpr int kMinOutputRate = 8000;
constexpr int kMaxOutputRate = 192000;
constexpr int kMaxSongBufferBytes = 16 << 20;
constexpr int kMaxBankBufferBytes = 64 << 20;

constexpr char kDriverVersionText[] = "Quellon MXDRV 1.1 (YM2151 FM, ADPCM and eight-channel PCM)";

enum DriverStartResult : int {
  kStartOk = 0,
  kStartBadRate = 1,
  kStartBadSongBufferSize = 2,
  kStartBadBankBufferSize = 3,
  kStartOutOfMemory = 4,
};

struct DriverInstance {
  // MXDRV_GetWork(2), laid out as mxdrv_contract.h says, for the instance's whole
  // life; its loop counter counts the loops of the song's longest-looping track.
  alignas(8) uint8_t work[kWorkAreaBytes] = {};
  uint8_t pcm8Flag = 0;
  char version[sizeof(kDriverVersionText)] = {};

  bool started = false;
  int rate = 0;
  std::vector<uint8_t> songBytes;  // capacity fixed by DriverStart
  std::vector<uint8_t> bankBytes;  // likewise; the PCM channels read it while playing
  uint32_t bankSize = 0;
  PdxBank bank{nullptr, 0, 0};  // inside bankBytes
  SongLayout song;
  bool songOk = false;
  bool playing = false;
  int loopReference = -1;
  int autoFadeLoops = 0;  // the loop-counted fade: 0 none
  int autoFadeSpeed = kDefaultFadeSpeed;
  // PlayAt's fade waits for the next DriverGetPcm call, so that the host's fade
  // request, made between blocks once it sees the loop counter, comes first.
  bool autoFadeWaitsForCall = false;
  bool autoFadeDue = false;  // the loops are reached; the waiting fade starts at the next call

  Sequencer seq;
  Opm chip;
  PcmTracks pcm;
  Resampler resampler;     // FM: chip rate to output rate
  Resampler pcmResampler;  // the PCM bus, in step with the FM one
  Mixer mixer;
  StemTaps* stems = nullptr;  // the caller's; null: a plain render
  int32_t mixBlock[2 * kResamplerMaxFrames] = {};
  int32_t pcmBlock[2 * kResamplerMaxFrames] = {};
};

void DriverInit(DriverInstance& d);
int DriverStart(DriverInstance& d, int rate, int songBufferBytes, int bankBufferBytes);
void DriverEnd(DriverInstance& d);
void DriverPlay(DriverInstance& d, const void* song, uint32_t songSize, const void* bank, uint32_t bankSize,
                const WalkLimits& loopAnalysis = kLoopAnalysisLimits);
int DriverGetPcm(DriverInstance& d, int16_t* out, int frames);
void DriverRequest(DriverInstance& d, int32_t d0, int32_t d1);
void DriverPlayAt(DriverInstance& d, uint32_t positionMs, int loops, int fadeOut);
void DriverTotalVolume(DriverInstance& d, int volume);
// After DriverPlay: a fade at `speed` starts itself at the exact frame the loop
// counter reaches `loops` (at once for 0; never for a negative count). For
// programs that drive the engine directly; the library's callers fade by request.
void DriverFadeAfterLoops(DriverInstance& d, int loops, int speed);
volatile unsigned char* DriverGetWork(DriverInstance& d, int which);
uint32_t DriverMeasurePlayTime(const void* song, uint32_t songSize, int loops, int fadeOut);
// Eight PCM channels for a sixteen-track song with the PCM8 flag on; else track P alone.
int DriverPcmVoices(int trackCount, uint8_t pcm8Flag);

// Work-area fields, each one single access of its width.
uint8_t WorkEndFlag(DriverInstance& d);
uint16_t WorkLoopCounter(DriverInstance& d);
uint16_t WorkChannelMask(DriverInstance& d);
void SetWorkChannelMask(DriverInstance& d, uint16_t mask);
