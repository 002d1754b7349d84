/*
 * Names a song's tracks as channels and works out which of them sound. LayoutChannelsThatSound
 * walks a fresh sequencer over the parsed layout to get the tracks that key a note on.
 * ChannelsThatSound then drops what the driver's PCM voices and the channel mask leave silent, and
 * cuts the result to the song's own tracks. SongChannelsThatSound parses the buffer first and
 * returns 0 on a parse error or when the walk cannot get its memory.
 */
#include "song_channels.h"

#include <new>

#include "driver.h"
#include "sequencer.h"
#include "song/song_start.h"
#include "song_format.h"
#include "stem_taps.h"

namespace {

constexpr int kPcmTrack = kFmTracks;  // P: the first track after the FM ones

}  // namespace

std::string ChannelName(int track, int trackCount) {
  if (track < kFmTracks) return "fm" + std::to_string(track + 1);
  if (trackCount < kMaxTracks) return "adpcm";
  // Numbering restarts at kPcmTrack, so track kPcmTrack is pcm1, the next one pcm2, and so on.
  return "pcm" + std::to_string(track - kPcmTrack + 1);
}

uint16_t ChannelsThatSound(uint16_t keyedTracks, int trackCount, const RenderSettings& settings) {
  // A mask of the song's own tracks: 9 tracks give 0x1FF and 16 give 0xFFFF, so no bit beyond the
  // last track can survive the AND below.
  const uint16_t tracks = static_cast<uint16_t>((1u << trackCount) - 1);
  return static_cast<uint16_t>(StemTracks(keyedTracks, DriverPcmVoices(trackCount, settings.pcm8 != 0 ? 1 : 0),
                                          static_cast<uint16_t>(settings.channelMask)) &
                               tracks);
}

bool LayoutChannelsThatSound(const SongLayout& layout, const RenderSettings& settings, uint16_t& channels) {
  channels = 0;
  try {
    Sequencer seq;
    SequencerInit(seq, layout.size);
    channels = ChannelsThatSound(SoundingTracks(seq, layout), layout.trackCount, settings);
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

uint16_t SongChannelsThatSound(const SongRead& song, const RenderSettings& settings) {
  SongLayout layout;
  uint16_t channels = 0;
  if (ParseSongBuffer(song.mdx.data(), SongBufferBytes(song.mdxDataLength), layout) == SongError::kNone)
    LayoutChannelsThatSound(layout, settings, channels);
  return channels;
}

std::vector<std::string> ChannelNames(uint16_t channels, int trackCount) {
  std::vector<std::string> names;
  for (int track = 0; track < trackCount; ++track) {
    if (channels & (1u << track)) names.push_back(ChannelName(track, trackCount));
  }
  return names;
}
