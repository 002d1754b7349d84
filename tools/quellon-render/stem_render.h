// Renders a song as stems: a folder (the song's output name without its
// extension) holding mix.EXT, the file a plain render writes, and one file per
// channel that sounds, each the part that channel adds to the mix, of the same
// length, so that the files line up and add up to the mix (stem_taps.h says how
// exactly). One pass of the engine makes them all.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "audio_file.h"
#include "driver.h"
#include "render_settings.h"
#include "song_collection.h"

// The mix's file name in a stems folder, without the extension.
inline constexpr char kStemMixName[] = "mix";

// A stem's file name (without the extension) is its channel's name (ChannelName in
// song_channels.h), and the channels with a stem are those that sound.

// One song into its stems folder `job.output`, every file written as NAME.part
// and renamed into place only once all of them are complete; a failure leaves
// none of this render's files. Returns the reason it failed, or an empty text.
// As RenderSongFile (batch_render.h) otherwise.
std::string RenderStemFolder(DriverInstance& driver, const SongJob& job, const RenderSettings& settings,
                             AudioFormat format, bool force, std::atomic<int32_t>& blocksDone, int64_t& frames);
