/*
 * Renders a list of songs on several worker threads at once. RenderBatch starts workers that take
 * song indices from a shared atomic counter, and each worker runs the VGM writer, the stem
 * renderer or RenderSongFile on its own driver instance. Meanwhile the calling thread redraws a
 * progress line every 200 ms. Every output first goes through PrepareSongFile, and RenderInto then
 * streams the rendered frames into the file through WriteToFile, which also counts blocks for the
 * rate shown. BatchState holds what is shared: counters as atomics, the frame total under
 * `totals`, and every stderr write under `printing`.
 */
#include "batch_render.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "driver.h"
#include "song_reader.h"
#include "song_render.h"
#include "song_vgm.h"
#include "stem_render.h"
#include "song_tags.h"

namespace fs = std::filesystem;

namespace {

// The FrameSink callback's context: the open file and the batch's block counter. It lives on
// RenderInto's stack for the length of RenderSong.
struct FileSinkContext {
  AudioFile* file;
  std::atomic<int32_t>* blocksDone;
};

// The block is counted before the write, so a failed write still counts toward the rate; returns
// whether every frame was written.
bool WriteToFile(void* context, const int16_t* frames, int frameCount) {
  auto* sink = static_cast<FileSinkContext*>(context);
  sink->blocksDone->fetch_add(1, std::memory_order_relaxed);
  return WriteAudioFrames(*sink->file, frames, frameCount);
}

// What the batch shares between its workers and the progress line.
struct BatchState {
  const SongList* songs;
  const RenderSettings* settings;
  const BatchOptions* options;
  std::atomic<int32_t> nextJob{0};
  std::atomic<int32_t> songsDone{0};
  std::atomic<int32_t> failed{0};
  std::atomic<int32_t> blocksDone{0};  // 4096-frame blocks rendered, for the rate shown
  // The index most recently taken, named in the progress line; with several workers it is only the
  // latest of those running.
  std::atomic<int32_t> lastStarted{0};
  std::mutex printing;  // stderr lines and the progress line
  std::mutex totals;
  // Frames written across all songs, changed only under `totals`.
  int64_t frames = 0;
  std::chrono::steady_clock::time_point start;
  // Whether a progress line is on screen and must be erased before another line is printed; read
  // and set under `printing`.
  bool progressShown = false;
};

void ClearProgress(BatchState& state) {
  if (!state.progressShown) return;
  // The carriage return plus the erase-to-end-of-line escape wipe the line in place.
  std::fputs("\r\033[K", stderr);
  state.progressShown = false;
}

void ShowProgress(BatchState& state) {
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - state.start).count();
  // Blocks times kBlockFrames over the rate gives seconds of audio; e.g. 1000 blocks of 4096
  // frames at 48000 Hz is about 85.3 s.
  const double audioSeconds = static_cast<double>(state.blocksDone.load()) * kBlockFrames / state.settings->sampleRate;
  // These are read before the lock is taken, so the figures may be a moment apart from one
  // another.
  const SongJob current = JobAt(*state.songs, static_cast<size_t>(state.lastStarted.load()));
  std::lock_guard<std::mutex> hold(state.printing);
  std::fprintf(stderr, "\r\033[K[%d/%zu] %.0fx real time  %s", state.songsDone.load(), SongCount(*state.songs),
               seconds > 0 ? audioSeconds / seconds : 0.0, current.shown.c_str());
  std::fflush(stderr);
  state.progressShown = true;
}

void Worker(BatchState& state) {
  // The driver instance holds its blocks inline: too large for a thread's stack.
  auto driver = std::make_unique<DriverInstance>();
  DriverInit(*driver);
  for (;;) {
    // fetch_add hands each index to exactly one worker; the first index past the end stops this
    // worker.
    const int32_t index = state.nextJob.fetch_add(1);
    if (index >= static_cast<int32_t>(SongCount(*state.songs))) break;
    state.lastStarted.store(index);
    const SongJob job = JobAt(*state.songs, static_cast<size_t>(index));
    int64_t frames = 0;
    std::string warning;
    // VGM output logs chip writes and does not need the driver; the other formats render through
    // this worker's driver, either into a stem folder or into a single file.
    const std::string reason =
        state.options->format == AudioFormat::kVgm
            ? WriteVgmSongFile(job, *state.settings, state.options->force, state.blocksDone, frames, warning)
            : (state.options->stems ? RenderStemFolder : RenderSongFile)(
                  *driver, job, *state.settings, state.options->format, state.options->force, state.blocksDone, frames);
    {
      std::lock_guard<std::mutex> hold(state.totals);
      // Added whatever the outcome, so frames written before a song failed count in the total too.
      state.frames += frames;
    }
    if (!reason.empty()) state.failed.fetch_add(1);
    // The warning prints before the reason, and each line erases the progress line first so that
    // the two do not mix.
    for (const std::string* line : std::initializer_list<const std::string*>{&warning, &reason}) {
      if (line->empty()) continue;
      std::lock_guard<std::mutex> hold(state.printing);
      ClearProgress(state);
      std::fprintf(stderr, "quellon-render: %s: %s\n", job.shown.c_str(), line->c_str());
    }
    // Counted last, so RenderBatch's progress loop can end only after this song's lines are
    // printed.
    state.songsDone.fetch_add(1);
  }
}

std::string RenderInto(DriverInstance& driver, const SongJob& job, const SongRead& song, const RenderSettings& settings,
                       AudioFormat format, std::atomic<int32_t>& blocksDone, int64_t& frames) {
  AudioFile file;
  std::string error;
  if (!OpenAudioFile(file, job.output, format, settings.sampleRate, SongTags(job, song), error)) {
    return "cannot create " + ShownPath(job.output) + ".part: " + error;
  }
  FileSinkContext context{&file, &blocksDone};
  const RenderOutcome outcome = RenderSong(driver, song, settings, FrameSink{&context, WriteToFile});
  frames = outcome.frames;
  // The driver never started, so the partial file is discarded.
  if (!outcome.started) {
    DiscardAudioFile(file);
    return "the driver cannot start at this rate with this song's buffers";
  }
  // A stopped render discards the file and names the output's recorded reason when it has one.
  if (outcome.end == SongEnd::kStopped) {
    error = file.output.reason;
    DiscardAudioFile(file);
    return "writing " + ShownPath(job.output) + " failed" + (error.empty() ? "" : ": " + error);
  }
  // Closing completes the file and renames it into place; it is the last step at which a song can
  // fail.
  if (!CloseAudioFile(file, error)) return "writing " + ShownPath(job.output) + " failed: " + error;
  return "";
}

// What every output of a song needs first: its place free (or --force), the song
// read and playable, its folder made. The reason it cannot be written, or an
// empty text.
std::string PrepareSongFile(const SongJob& job, const RenderSettings& settings, bool force, SongRead& song) {
  std::error_code failure;
  // symlink_status makes a dangling link count as taken; when the status cannot be read, the place
  // counts as free.
  if (fs::exists(fs::symlink_status(job.output, failure))) {
    // Checked before --force, so even --force never overwrites the song being read.
    if (fs::equivalent(job.output, job.song, failure))
      return "its output " + ShownPath(job.output) + " is the song itself";
    if (!force) return ShownPath(job.output) + " exists (--force replaces it)";
  }
  // The song is read only once its output place is known to be usable.
  song = ReadSong(job.song, settings.pdxDirectory);
  if (song.error != ERR_NONE) return LoadErrorText(song.error, ShownPath(song.failedFile));
  SongLayout layout;
  if (!SongPlayable(song, layout)) return "its song data is unusable: the driver would play nothing";

  // With an error code, a folder that already exists is not a failure.
  fs::create_directories(job.output.parent_path(), failure);
  if (failure) return "cannot create the folder " + ShownPath(job.output.parent_path()) + ": " + failure.message();
  return "";
}

}  // namespace

std::string RenderSongFile(DriverInstance& driver, const SongJob& job, const RenderSettings& settings,
                           AudioFormat format, bool force, std::atomic<int32_t>& blocksDone, int64_t& frames) {
  // Reset first, so a song that fails before rendering adds nothing to the totals.
  frames = 0;
  SongRead song;
  const std::string reason = PrepareSongFile(job, settings, force, song);
  if (!reason.empty()) return reason;
  return RenderInto(driver, job, song, settings, format, blocksDone, frames);
}

std::string WriteVgmSongFile(const SongJob& job, const RenderSettings& settings, bool force,
                             std::atomic<int32_t>& blocksDone, int64_t& frames, std::string& warning) {
  frames = 0;
  warning.clear();
  SongRead song;
  std::string reason = PrepareSongFile(job, settings, force, song);
  if (!reason.empty()) return reason;
  uint64_t samples = 0;
  reason = WriteSongVgm(job, song, warning, samples);
  // The progress line and the summary count what the file lasts, at the rate they show.
  frames = static_cast<int64_t>(samples * static_cast<uint64_t>(settings.sampleRate) / kVgmSampleRate);
  // Only whole blocks are added, so a song's remainder below one block does not show in the rate.
  blocksDone.fetch_add(static_cast<int32_t>(frames / kBlockFrames), std::memory_order_relaxed);
  return reason;
}

BatchOutcome RenderBatch(const SongList& songs, const RenderSettings& settings, const BatchOptions& options) {
  BatchState state;
  state.songs = &songs;
  state.settings = &settings;
  state.options = &options;
  state.start = std::chrono::steady_clock::now();
  BatchOutcome outcome;
  const size_t count = SongCount(songs);
  // An empty list starts no workers, and the outcome stays all zero.
  if (count == 0) return outcome;

  std::vector<std::thread> workers;
  // Never more workers than songs and never fewer than one; e.g. -j 8 with 3 songs starts 3.
  const int workerCount = std::max(1, std::min<int>(options.jobs, static_cast<int>(count)));
  for (int i = 0; i < workerCount; ++i) workers.emplace_back(Worker, std::ref(state));
  if (options.progress) {
    // The calling thread draws the progress line until every song is counted done; without
    // progress it goes straight to the joins.
    while (state.songsDone.load() < static_cast<int32_t>(count)) {
      ShowProgress(state);
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
  }
  for (std::thread& worker : workers) worker.join();
  {
    std::lock_guard<std::mutex> hold(state.printing);
    // Erases the last progress line so that the summary starts on a clean line.
    ClearProgress(state);
  }
  outcome.failed = state.failed.load();
  // Every song that did not fail counts as rendered, VGM files included.
  outcome.rendered = static_cast<int>(count) - outcome.failed;
  outcome.frames = state.frames;
  outcome.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - state.start).count();
  return outcome;
}
