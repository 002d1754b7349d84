// PCM tracks: the sample channels behind tracks P–W. A note starts the bank's
// sample bank · 96 + note on its channel (replacing what played there; a rest
// lets it ring out), decoded from ADPCM as it plays, scaled by the channel's
// volume and summed per rate; each rate's sum is raised to the chip rate
// (pcm_interpolator) and panned onto the PCM bus, a stereo 16-bit stream at
// 62 500 Hz beside the FM chip's, which the driver resamples and mixes.
//
// Voices: a nine-track song has one ADPCM voice (track P); a sixteen-track song
// has eight mixed channels P–W when the eight-channel mode is on, else only P
// sounds, as the one-voice hardware would: notes on Q–W are ignored. The
// sequencer sends no volume for the one voice of a nine-track song: that chip
// has no volume control.
//
// Life
//   PcmTracksReset    per song start: every channel idle, rate 4, v8, both sides;
//                     the bank must stay valid while the channels play
//
// Events (the driver forwards the sequencer's PCM outputs here; they take effect
// from the next sample rendered)
//   PcmNote           start sample `sampleIndex` (bank · 96 + note) at the channel's rate
//   PcmVolume         FB operand: 00–0F v0–v15, 80–FF @v0–@v127 (see PcmVolumeGainOf)
//   PcmPan            1 left, 2 right, 3 both, common to all channels; 0 is ignored
//   PcmRate           rate index 0–4 for the channel's next note; others give 4
//
// Rendering (no allocation)
//   PcmRender         n (<= kPcmMaxBlock) chip-rate stereo samples onto the bus;
//                     channels whose bit is set in muteMask play on unheard
//   PcmQuietSince     chip sample from which the bus has been all zeros
//
// Per-channel buses (for stems)
//   PcmPrefixBusesReset  with PcmTracksReset: the prefix buses silent
//   PcmRenderPrefixes    as PcmRender (the same bus), and for every channel ch
//                        whose bit is set in prefixMask the bus of channels 0..ch
//                        alone, through the same rounding, interpolation and
//                        clipping, in prefixLeft[ch] and prefixRight[ch]; the
//                        differences of consecutive buses then add up to the bus
//                        exactly. Every block from the reset goes through it.
#pragma once

#include <cstdint>

#include "adpcm.h"
#include "pcm_interpolator.h"
#include "pcm_tables.h"
#include "pdx_bank.h"

constexpr int kPcmChannels = 8;
constexpr int kPcmChannelsOneVoice = 1;
constexpr int kPcmMaxBlock = kPcmInterpolatorMaxBlock;

// Bus scale: a full-scale 12-bit sample at unity gain reaches ±4096, so eight of
// them fit the bus's 16 bits; louder sums are clipped there.
constexpr int kPcmGainBits = 12;                // gains in Q12
constexpr int kPcmBusShift = kPcmGainBits - 1;  // sample · gainQ12 >> 11 = sample · gain · 2

// What the bus holds: nothing above the fastest rate's Nyquist frequency but the
// interpolator's transition band, so its resampler can pass this much and no more.
constexpr double kPcmBusContentHz = kPcmRateHz[kPcmRateCount - 1] / 2;

// @v n on a PCM track follows the FM law: an attenuation of n steps of this many
// dB, so @v0 is unity and @v sounds alike on both kinds of track.
constexpr double kPcmFineVolumeStepDb = 0.75;

struct PcmChannel {
  int sampleIndex = -1;  // last note: bank · 96 + note; -1 none yet
  uint32_t notes = 0;    // notes started (with or without a sample behind them)
  int32_t gainQ12 = 1 << kPcmGainBits;
  uint8_t rateIndex = kPcmDefaultRateIndex;  // for the next note
  bool playing = false;
  uint8_t playingRate = kPcmDefaultRateIndex;
  AdpcmStream stream{};
};

struct PcmTracks {
  PdxBank bank{nullptr, 0, 0};
  int voices = kPcmChannelsOneVoice;
  uint8_t pan = 3;
  PcmChannel channel[kPcmChannels];
  PcmInterpolator rateBus[kPcmRateCount];
  uint64_t sample = 0;      // chip samples rendered since the reset
  uint64_t quietSince = 0;  // the bus is zero from this chip sample on
};

// The buses of channels 0..ch (ch < kPcmChannels): each has interpolators of its
// own, as their sums differ from the full bus's.
struct PcmPrefixBuses {
  PcmInterpolator rateBus[kPcmChannels][kPcmRateCount];
  uint64_t quietSince[kPcmChannels] = {};  // as PcmTracks::quietSince, per prefix
};

void PcmTracksReset(PcmTracks& pcm, const PdxBank& bank, int voices);
void PcmPrefixBusesReset(PcmPrefixBuses& prefixes);
void PcmNote(PcmTracks& pcm, int ch, int sampleIndex);
void PcmVolume(PcmTracks& pcm, int ch, uint8_t operand);
void PcmPan(PcmTracks& pcm, int ch, uint8_t pan);
void PcmRate(PcmTracks& pcm, int ch, uint8_t rateIndex);
void PcmRender(PcmTracks& pcm, int16_t* left, int16_t* right, int n, uint8_t muteMask);
inline uint64_t PcmQuietSince(const PcmTracks& pcm) { return pcm.quietSince; }
void PcmRenderPrefixes(PcmTracks& pcm, PcmPrefixBuses& prefixes, int16_t* left, int16_t* right, int n, uint8_t muteMask,
                       uint8_t prefixMask, int16_t* const* prefixLeft, int16_t* const* prefixRight);

// The gain of an FB operand on a PCM channel: v n by the volume codes (v8 = unity),
// @v n by the FM law; a coarse operand past v15 is v15.
double PcmVolumeGainOf(uint8_t operand);
