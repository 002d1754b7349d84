// Renders a list of songs into their files, N at once, each on its own driver
// instance, with a progress line on a terminal and one line per failed song.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "audio_file.h"
#include "driver.h"
#include "render_settings.h"
#include "song_collection.h"

struct BatchOptions {
  int jobs = 1;
  AudioFormat format = AudioFormat::kWav;
  bool force = false;     // replace outputs that exist
  bool progress = false;  // the progress line on stderr
  bool stems = false;     // a folder per song (stem_render.h); SongJob::output names it
};

struct BatchOutcome {
  int rendered = 0;
  int failed = 0;
  int64_t frames = 0;  // audio written, all songs
  double seconds = 0;  // wall-clock time of the batch
};

// One song into its output: read, render into "OUTPUT.part", then renamed into
// place (audio_file.h). Returns the reason it failed, or an empty text.
// `driver` is the caller's instance (after DriverInit); `blocksDone` counts the
// blocks rendered, for a progress display.
std::string RenderSongFile(DriverInstance& driver, const SongJob& job, const RenderSettings& settings,
                           AudioFormat format, bool force, std::atomic<int32_t>& blocksDone, int64_t& frames);

// One song as a VGM file (song_vgm.h), written staged like the others; `warning`
// gets a line for what the file lacks (empty: nothing); `frames` and `blocksDone`
// count what the file lasts as if rendered at the settings' rate.
std::string WriteVgmSongFile(const SongJob& job, const RenderSettings& settings, bool force,
                             std::atomic<int32_t>& blocksDone, int64_t& frames, std::string& warning);

// Every song of the list; failures go to stderr as "quellon-render: SONG: reason".
BatchOutcome RenderBatch(const SongList& songs, const RenderSettings& settings, const BatchOptions& options);
