// quellon-render's speed at 44.1 kHz with the plug-in's default settings, as real-
// time factors (seconds of audio per second of wall-clock time): one song rendered
// without writing, one song into a WAV file, and a folder of songs with -j 1 and
// -j 2 (the demo and the sixteen-track test song, four copies each). Prints
// figures; asserts nothing.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <thread>

#include "batch_render.h"
#include "song_reader.h"
#include "song_render.h"

namespace {

namespace fs = std::filesystem;

bool Discard(void*, const int16_t*, int) { return true; }

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

void Report(const char* what, int64_t frames, int rate, double seconds) {
  const double audio = static_cast<double>(frames) / rate;
  std::printf("%-34s %8.1f s of audio in %6.2f s: %6.0fx real time\n", what, audio, seconds, audio / seconds);
}

}  // namespace

int main() {
  RenderSettings settings;
  settings.sampleRate = 44100;
  const fs::path demo = fs::path(QUELLON_SOURCE_DIR) / "demo";
  const SongRead song = ReadSong(demo / "demo.mdx", {});
  if (song.error != ERR_NONE) {
    std::fprintf(stderr, "render_collection_bench: cannot read the demo song\n");
    return 1;
  }
  std::printf("cores: %u\n", std::thread::hardware_concurrency());

  auto driver = std::make_unique<DriverInstance>();
  DriverInit(*driver);
  auto start = std::chrono::steady_clock::now();
  const RenderOutcome alone = RenderSong(*driver, song, settings, FrameSink{nullptr, Discard});
  Report("one song, engine only", alone.frames, settings.sampleRate, Seconds(start));

  const fs::path folder = fs::temp_directory_path() / ("render_collection_bench_" + std::to_string(::getpid()));
  fs::remove_all(folder);  // one an earlier process of the same id left
  fs::create_directories(folder / "songs");
  fs::copy_file(demo / "drums.pdx", folder / "songs/drums.pdx");
  for (int copy = 0; copy < 4; ++copy) {
    for (const fs::path& source :
         {demo / "demo.mdx", fs::path(QUELLON_SOURCE_DIR) / "tools/quellon-render/tests/data/sixteen.mdx"}) {
      fs::copy_file(source, folder / "songs" / (source.stem().string() + std::to_string(copy) + ".mdx"));
    }
  }
  std::vector<SongProblem> problems;
  const SongList songs = CollectSongs({folder / "songs"}, folder / "out", ".wav", problems);
  std::atomic<int32_t> blocks{0};
  int64_t frames = 0;
  start = std::chrono::steady_clock::now();
  const std::string failure =
      RenderSongFile(*driver, JobAt(songs, 0), settings, AudioFormat::kWav, true, blocks, frames);
  if (!failure.empty()) std::fprintf(stderr, "render_collection_bench: %s\n", failure.c_str());
  Report("one song into a WAV file", frames, settings.sampleRate, Seconds(start));

  double perJobs[2] = {};
  for (int jobCount = 1; jobCount <= 2; ++jobCount) {
    BatchOptions options;
    options.jobs = jobCount;
    options.force = true;
    const BatchOutcome outcome = RenderBatch(songs, settings, options);
    char what[64];
    std::snprintf(what, sizeof what, "folder of %zu songs, -j %d", SongCount(songs), jobCount);
    Report(what, outcome.frames, settings.sampleRate, outcome.seconds);
    perJobs[jobCount - 1] = static_cast<double>(outcome.frames) / settings.sampleRate / outcome.seconds;
  }
  std::printf("-j 2 / -j 1: %.2f\n", perJobs[1] / perJobs[0]);
  fs::remove_all(folder);
  return 0;
}
