#include "pcm_tracks.h"

namespace {

PcmChannelEvents& Channel(PcmTracks& pcm, int ch) { return pcm.channel[ch & (kPcmChannels - 1)]; }

}  // namespace

void PcmTracksReset(PcmTracks& pcm) { pcm = PcmTracks{}; }

void PcmNote(PcmTracks& pcm, int ch, int sample_index) {
  PcmChannelEvents& c = Channel(pcm, ch);
  c.sample_index = sample_index;
  ++c.notes;
}

void PcmVolume(PcmTracks& pcm, int ch, uint8_t operand) {
  PcmChannelEvents& c = Channel(pcm, ch);
  c.volume_operand = operand;
  c.volume_steps = 0;
}

void PcmVolumeStep(PcmTracks& pcm, int ch, int delta) { Channel(pcm, ch).volume_steps += delta; }
void PcmPan(PcmTracks& pcm, int ch, uint8_t pan) { Channel(pcm, ch).pan = pan; }
void PcmRate(PcmTracks& pcm, int ch, uint8_t rate_index) { Channel(pcm, ch).rate_index = rate_index; }
