// The tags of the audio files a song is rendered to: its title (Shift_JIS made
// UTF-8), its file name, and the renderer with its version.
#pragma once

#include "audio_file.h"
#include "song_collection.h"
#include "song_reader.h"

AudioTags SongTags(const SongJob& job, const SongRead& song);
