// The real-shaped songs' speed at 44.1 kHz with the plug-in's default settings:
// bench/songs/busy_nine.mml (eight busy FM channels and the ADPCM voice) and
// busy_sixteen.mml (the same FM parts and eight PCM channels), compiled at build
// time. For each, the real-time factor (seconds of audio per second of one core)
// of the engine alone (quellon-render's render into nothing) and of quellon-render
// into a WAV file, the best of several runs: the machine is shared, and the best
// run is the one least disturbed. Two clocks: the wall clock, and the process's
// CPU time (user and system), which other programs on a busy machine disturb
// less (they still share its caches). The demo song, which the older render
// benchmarks use, is measured beside them the same way. Each song is rendered as
// stems too (quellon-render --stems: the mix and a WAV file per channel), with its
// speed against the plain WAV file's. Prints figures; asserts nothing.
//
//   busy_song_bench                 the figures
//   busy_song_bench --profile SONG.mdx  renders the song once into a WAV file,
//                                   one loop, and prints the seconds of audio; for
//                                   scripts/bench-stages.sh, which runs it under
//                                   callgrind and splits the cost by stage
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "batch_render.h"
#include "song_reader.h"
#include "song_render.h"
#include "stem_render.h"

namespace {

namespace fs = std::filesystem;

// The speed this benchmark was written to reach, and where busy_nine stood then.
constexpr double kGoalWavSpeed = 400;
constexpr double kStartWavSpeed = 153;
constexpr const char* kStartNote = "17 December 2026, the 2-core build machine at load 10 to 14";

constexpr int kEngineRuns = 5;
constexpr int kWavRuns = 3;

bool Discard(void*, const int16_t*, int) { return true; }

// The best real-time factors of a series of runs, by each clock.
struct Speed {
  double wall = 0;
  double cpu = 0;
};

double CpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// One run's stopwatch: Stop() keeps the better factors for `audioSeconds`.
struct Stopwatch {
  std::chrono::steady_clock::time_point wallStart = std::chrono::steady_clock::now();
  double cpuStart = CpuSeconds();
  void Stop(double audioSeconds, Speed& best) const {
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    const double cpu = CpuSeconds() - cpuStart;
    best.wall = std::max(best.wall, audioSeconds / wall);
    best.cpu = std::max(best.cpu, audioSeconds / cpu);
  }
};

// The real-shaped songs, then the demo for comparison.
const fs::path kSongs[] = {fs::path(BUSY_SONG_DIR) / "busy_nine.mdx", fs::path(BUSY_SONG_DIR) / "busy_sixteen.mdx",
                           fs::path(QUELLON_SOURCE_DIR) / "demo/demo.mdx"};

RenderSettings BenchSettings() {
  RenderSettings settings;
  settings.sampleRate = 44100;
  return settings;
}

// Seconds of audio and the best real-time factor of `runs` renders into nothing.
bool EngineAlone(const SongRead& song, int runs, double& audioSeconds, Speed& best) {
  const RenderSettings settings = BenchSettings();
  auto driver = std::make_unique<DriverInstance>();
  DriverInit(*driver);
  for (int run = 0; run < runs; ++run) {
    const Stopwatch watch;
    const RenderOutcome outcome = RenderSong(*driver, song, settings, FrameSink{nullptr, Discard});
    if (!outcome.started) return false;
    audioSeconds = static_cast<double>(outcome.frames) / settings.sampleRate;
    watch.Stop(audioSeconds, best);
  }
  return true;
}

// The same through quellon-render's file path: the song read from its file,
// rendered, written as WAV into `folder`.
bool IntoWav(const fs::path& songPath, const fs::path& folder, const RenderSettings& settings, int runs,
             double& audioSeconds, Speed& best) {
  auto driver = std::make_unique<DriverInstance>();
  DriverInit(*driver);
  const SongJob job{songPath, folder / (songPath.stem().string() + ".wav"), songPath.string()};
  for (int run = 0; run < runs; ++run) {
    std::atomic<int32_t> blocks{0};
    int64_t frames = 0;
    const Stopwatch watch;
    const std::string failure = RenderSongFile(*driver, job, settings, AudioFormat::kWav, true, blocks, frames);
    if (!failure.empty()) {
      std::fprintf(stderr, "busy_song_bench: %s\n", failure.c_str());
      return false;
    }
    audioSeconds = static_cast<double>(frames) / settings.sampleRate;
    watch.Stop(audioSeconds, best);
  }
  return true;
}

// The same song as stems (quellon-render --stems): a folder of WAV files, the mix
// and one per channel that sounds, from one pass of the engine.
bool IntoStems(const fs::path& songPath, const fs::path& folder, const RenderSettings& settings, int runs,
               Speed& best) {
  auto driver = std::make_unique<DriverInstance>();
  DriverInit(*driver);
  const SongJob job{songPath, folder / (songPath.stem().string() + "_stems"), songPath.string()};
  for (int run = 0; run < runs; ++run) {
    std::atomic<int32_t> blocks{0};
    int64_t frames = 0;
    const Stopwatch watch;
    const std::string failure = RenderStemFolder(*driver, job, settings, AudioFormat::kWav, true, blocks, frames);
    if (!failure.empty()) {
      std::fprintf(stderr, "busy_song_bench: %s\n", failure.c_str());
      return false;
    }
    watch.Stop(static_cast<double>(frames) / settings.sampleRate, best);
  }
  return true;
}

fs::path MakeScratchFolder() {
  const fs::path folder = fs::temp_directory_path() / ("busy_song_bench_" + std::to_string(::getpid()));
  fs::create_directories(folder);
  return folder;
}

int Profile(const fs::path& song) {
  RenderSettings settings = BenchSettings();
  settings.loops = 1;
  const fs::path folder = MakeScratchFolder();
  double audioSeconds = 0;
  Speed speed;
  const bool ok = IntoWav(song, folder, settings, 1, audioSeconds, speed);
  fs::remove_all(folder);
  if (!ok) return 1;
  std::printf("%.3f\n", audioSeconds);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--profile") == 0) return Profile(argv[2]);
  if (argc != 1) {
    std::fprintf(stderr, "usage: busy_song_bench [--profile SONG.mdx]\n");
    return 2;
  }
  std::printf(
      "cores: %u; 44100 Hz, default settings (3 loops, fade); x real time on one core by the wall clock "
      "(and by CPU time), best of %d (engine) and %d (WAV) runs\n",
      std::thread::hardware_concurrency(), kEngineRuns, kWavRuns);
  const fs::path folder = MakeScratchFolder();
  int status = 0;
  for (const fs::path& path : kSongs) {
    const SongRead song = ReadSong(path, {});
    double audioSeconds = 0, wavSeconds = 0;
    Speed engine, wav, stems;
    if (song.error != ERR_NONE || !EngineAlone(song, kEngineRuns, audioSeconds, engine) ||
        !IntoWav(path, folder, BenchSettings(), kWavRuns, wavSeconds, wav) ||
        !IntoStems(path, folder, BenchSettings(), kWavRuns, stems)) {
      std::fprintf(stderr, "busy_song_bench: cannot render %s\n", path.c_str());
      status = 1;
      continue;
    }
    std::printf(
        "%-13s %5.1f s of audio: engine alone %4.0fx (CPU time %4.0fx), into a WAV file %4.0fx (CPU time %4.0fx)\n",
        path.stem().c_str(), audioSeconds, engine.wall, engine.cpu, wav.wall, wav.cpu);
    std::printf("%-13s %5s   as stems (--stems, WAV files) %4.0fx (CPU time %4.0fx): %.2f of the plain WAV's speed\n",
                "", "", stems.wall, stems.cpu, wav.cpu > 0 ? stems.cpu / wav.cpu : 0.0);
  }
  std::printf(
      "goal: busy_nine into a WAV file at %.0fx or more (CPU time); %.0fx when this benchmark was written (%s)\n",
      kGoalWavSpeed, kStartWavSpeed, kStartNote);
  fs::remove_all(folder);
  return status;
}
