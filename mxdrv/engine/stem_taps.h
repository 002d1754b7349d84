// Stem taps: a render's channels one by one, each as the 16-bit stereo output it
// adds to the mix, so a song can be written as one file per channel beside the
// mix (oscilloscope videos want one aligned file per voice).
//
// The chip's output stage is not linear (sums that wrap, held to 16 bits, a DAC
// that drops low bits) and neither are the PCM bus's rounding and clipping, so
// channels rendered alone do not add up to the mix. The taps render prefixes
// instead: the output of channels 1..k through the same stages (the chip's
// output stage, the PCM bus, each through a resampler of its own in step with
// the mix's), and take stem k as prefix k minus prefix k − 1. The differences
// telescope: a channel that is silent gives exactly 0, and the stems of one
// kind add up exactly to the mix's FM stream or PCM bus, resampled. The last
// tapped channel of each kind takes the mix's own stream as its prefix. Each
// stem then goes through the mixer with the mix's gain and fade, so the stems
// add up to the mix to within one unit per stem (the mixer's rounding) where
// the mix does not clip, and exactly at unity gain before a fade.
//
// Life
//   StemTracks        the tracks a render's stems are for
//   StemTapsStart     per song, before the driver plays it: the tracks and the
//                     output rate; allocates; false when out of memory or for a
//                     rate the driver refuses
//   StemTapsReset     the driver calls it as it (re)starts a song
//
// Rendering (the driver calls these once the taps are attached to it; no allocation)
//   StemTapsRender    renders the chip and the PCM channels for n chip samples
//                     into the mix's resampler inputs and the prefixes'
//   StemTapsSkip      moves the prefixes' resamplers on without computing frames
//   StemTapsMix       frames of every tapped track into its `out` buffer, from
//                     the mix's resampled FM and PCM (null: silent) streams
#pragma once

#include <cstdint>

#include "mixer.h"
#include "opm_chip.h"
#include "pcm_tracks.h"
#include "resampler.h"
#include "song_format.h"

struct StemTaps {
  uint16_t tracks = 0;  // bit t: track t is tapped (0–7 FM 1–8, 8 the ADPCM voice or PCM 1, 9–15 PCM 2–8)
  // Where each tapped track's frames go: the caller's buffers, each with room
  // for the frames of one DriverGetPcm call, written at the offsets of the mix's.
  int16_t* out[kMaxTracks] = {};

  uint8_t fmPrefixes = 0;   // channels whose prefix is rendered: every tapped one
  uint8_t pcmPrefixes = 0;  // but the last of its kind, whose prefix is the mix's
  Resampler fm[kOpmChannels];
  Resampler pcm[kPcmChannels];
  PcmPrefixBuses pcmBuses;
  int32_t blocks[2][2 * kResamplerMaxFrames] = {};  // two prefixes resampled
  int32_t difference[2 * kResamplerMaxFrames] = {};
  int32_t silence[2 * kResamplerMaxFrames] = {};
};

// The tracks that key a note on (Sequencer::soundedTracks, or SoundingTracks
// before a render), less the PCM tracks the driver does not voice (it plays
// `pcmVoices` PCM channels) and the channels the mask silences.
uint16_t StemTracks(uint16_t sounding, int pcmVoices, uint16_t channelMask);

bool StemTapsStart(StemTaps& taps, int rate, uint16_t tracks);
void StemTapsReset(StemTaps& taps);
// left/right and pcmLeft/pcmRight: the mix's chip output and PCM bus, as
// OpmRender and PcmRender would write them.
void StemTapsRender(StemTaps& taps, Opm& chip, PcmTracks& pcmTracks, int16_t* left, int16_t* right, int16_t* pcmLeft,
                    int16_t* pcmRight, int n, uint16_t channelMask);
void StemTapsSkip(StemTaps& taps, int frames);
// firstFrame: the output frame of the first of `frames`; outOffset: where in
// each `out` buffer they go (in frames).
void StemTapsMix(StemTaps& taps, const Mixer& mixer, const int32_t* fm, const int32_t* pcm, int frames,
                 uint64_t firstFrame, int outOffset);
