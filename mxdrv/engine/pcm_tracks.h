// PCM tracks: what tracks P–W ask of the PCM channels (note = sample number,
// volume, pan, rate). The events are kept per channel here; the sample playback
// itself joins in the mixer at the place marked there, with the channel-mask
// bits 8–15 (PCM channels 1–8) reserved for it.
//
// Life
//   PcmTracksReset    every channel idle, rate index 4, volume v8, both sides
//
// Events (the driver forwards the sequencer's PCM outputs here)
//   PcmNote, PcmVolume, PcmVolumeStep, PcmPan, PcmRate
#pragma once

#include <cstdint>

constexpr int kPcmChannels = 8;
constexpr uint16_t kPcmMaskBits = 0xFF00;  // channel-mask bits of PCM channels 1–8
constexpr uint8_t kDefaultPcmRateIndex = 4; // 15 625 Hz

struct PcmChannelEvents {
  int sample_index = -1;   // last note: bank · 96 + note; -1 none yet
  uint32_t notes = 0;      // notes started
  uint8_t volume_operand = 8;
  int volume_steps = 0;
  uint8_t pan = 3;
  uint8_t rate_index = kDefaultPcmRateIndex;
};

struct PcmTracks {
  PcmChannelEvents channel[kPcmChannels];
};

void PcmTracksReset(PcmTracks& pcm);
void PcmNote(PcmTracks& pcm, int ch, int sample_index);
void PcmVolume(PcmTracks& pcm, int ch, uint8_t operand);
void PcmVolumeStep(PcmTracks& pcm, int ch, int delta);
void PcmPan(PcmTracks& pcm, int ch, uint8_t pan);
void PcmRate(PcmTracks& pcm, int ch, uint8_t rate_index);
