// The song's channels by name, as stems are named and --info lists them:
//   fm1 … fm8     tracks A–H, the FM channels
//   adpcm         track P of a nine-track song, the one ADPCM voice
//   pcm1 … pcm8   tracks P–W of a sixteen-track song, the eight PCM channels
// and which of them sound: a channel sounds when the song keys a note on in it
// (the sequencer's rule, through the song's first loop), the channel mask leaves it
// on, and the driver plays it (a sixteen-track song without PCM8 plays track P
// alone).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "render_settings.h"
#include "song_format.h"
#include "song_reader.h"

// The name of track `track` (0–15) of a song of `trackCount` tracks.
std::string ChannelName(int track, int trackCount);

// `keyedTracks` (a mask of the tracks that key a note on) less what the settings
// keep silent.
uint16_t ChannelsThatSound(uint16_t keyedTracks, int trackCount, const RenderSettings& settings);

// The channels of a parsed song that sound with `settings`, walking it; false
// (and none) when the walk's memory cannot be had.
bool LayoutChannelsThatSound(const SongLayout& layout, const RenderSettings& settings, uint16_t& channels);

// The channels of `song` that sound with `settings`, walking the song; 0 when the
// driver cannot read it.
uint16_t SongChannelsThatSound(const SongRead& song, const RenderSettings& settings);

// The names of the channels in `channels`, in track order.
std::vector<std::string> ChannelNames(uint16_t channels, int trackCount);
