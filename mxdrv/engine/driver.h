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
//                         or only track P
//   DriverGetPcm          exactly `frames` stereo int16 frames at the started rate
//   DriverRequest         d0 = 5 stop, d0 = 12 fade out at speed d1; others ignored
//   DriverPlayAt          restart and continue at a time, as playing from the start
//                         would have reached it; with fade_out, a fade starts itself
//                         once the loop counter reaches `loops`
//   DriverTotalVolume     output volume, 256 = 100 %
//   DriverFadeAfterLoops  PlayAt's loop-counted fade at any speed, for a song
//                         played from the start
//
// Looking
//   DriverGetWork         2 the work area, 5 the PCM8 flag byte, 6 the version text;
//                         null for anything else; valid for the instance's life
//   DriverMeasurePlayTime ms of playing to `loops` loops plus a fade (when fade_out),
//                         or to an in-song fade's end, or to the natural end;
//                         needs no started driver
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
  uint8_t pcm8_flag = 0;
  char version[sizeof(kDriverVersionText)] = {};

  bool started = false;
  int rate = 0;
  std::vector<uint8_t> song_bytes;   // capacity fixed by DriverStart
  std::vector<uint8_t> bank_bytes;   // likewise; the PCM channels read it while playing
  uint32_t bank_size = 0;
  PdxBank bank{nullptr, 0, 0};       // inside bank_bytes
  SongLayout song;
  bool song_ok = false;
  bool playing = false;
  int loop_reference = -1;
  int auto_fade_loops = 0;           // PlayAt's fade: 0 none
  int auto_fade_speed = kDefaultFadeSpeed;

  Sequencer seq;
  Opm chip;
  PcmTracks pcm;
  Resampler resampler;       // FM: chip rate to output rate
  Resampler pcm_resampler;   // the PCM bus, in step with the FM one
  Mixer mixer;
  int32_t mix_block[2 * kResamplerMaxFrames] = {};
  int32_t pcm_block[2 * kResamplerMaxFrames] = {};
};

void DriverInit(DriverInstance& d);
int DriverStart(DriverInstance& d, int rate, int song_buffer_bytes, int bank_buffer_bytes);
void DriverEnd(DriverInstance& d);
void DriverPlay(DriverInstance& d, const void* song, uint32_t song_size, const void* bank, uint32_t bank_size);
int DriverGetPcm(DriverInstance& d, int16_t* out, int frames);
void DriverRequest(DriverInstance& d, int32_t d0, int32_t d1);
void DriverPlayAt(DriverInstance& d, uint32_t position_ms, int loops, int fade_out);
void DriverTotalVolume(DriverInstance& d, int volume);
// After DriverPlay: a fade at `speed` starts itself at the exact frame the loop
// counter reaches `loops` (at once for 0; never for a negative count). For
// programs that drive the engine directly; the library's callers fade by request.
void DriverFadeAfterLoops(DriverInstance& d, int loops, int speed);
volatile unsigned char* DriverGetWork(DriverInstance& d, int which);
uint32_t DriverMeasurePlayTime(const void* song, uint32_t song_size, int loops, int fade_out);

// Work-area fields, each one single access of its width.
uint8_t WorkEndFlag(DriverInstance& d);
uint16_t WorkLoopCounter(DriverInstance& d);
uint16_t WorkChannelMask(DriverInstance& d);
void SetWorkChannelMask(DriverInstance& d, uint16_t mask);
