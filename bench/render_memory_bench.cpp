// quellon-render's memory over a long run: the program renders folders of 100 and
// of 1,000 songs made here (-j 2, as a user renders a collection), and its peak
// resident memory is printed for each, with their ratio; a run that holds memory
// flat shows the same peak after 1,000 songs as after 100. Prints figures;
// asserts nothing.
//
// The songs: the demo and the sixteen-track test song, each copy with a title of
// its own and one of a few tempos, beside the demo's bank; rendered for about a
// second each (the time limit fades at once, over FadeTime 3).
//
// The song list itself grows with the songs (each song's path and its path under
// the folder, as text: a few hundred bytes a song in this folder): a second run
// over the same folder without --force, where every song fails at once because
// its output exists, peaks with the list alone. The growth of that peak is
// printed too, and the ratio with it taken out: what rendering holds over a long
// run.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "file_io.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// The song with another title: the title runs up to the first CR of the file.
Bytes Retitled(const Bytes& song, const std::string& title) {
  size_t end = 0;
  while (end < song.size() && song[end] != '\r') ++end;
  Bytes out(title.begin(), title.end());
  out.insert(out.end(), song.begin() + static_cast<long>(end), song.end());
  return out;
}

// `count` songs in `folder`, with the bank they name.
void MakeSongs(const fs::path& folder, int count) {
  const fs::path source = QUELLON_SOURCE_DIR;
  const Bytes songs[2] = {ReadWholeFileOrEmpty(source / "demo/demo.mdx"),
                          ReadWholeFileOrEmpty(source / "tools/quellon-render/tests/data/sixteen.mdx")};
  fs::create_directories(folder);
  fs::copy_file(source / "demo/drums.pdx", folder / "drums.pdx", fs::copy_options::overwrite_existing);
  for (int i = 0; i < count; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "song%04d.mdx", i);
    WriteWholeFile(folder / name, Retitled(songs[i % 2], "Memory bench " + std::to_string(i)));
  }
}

struct Run {
  bool ok = false;
  long peakKiB = 0;
  double seconds = 0;
};

// quellon-render over `songs` into `out`, as a child process; its peak resident
// memory. Without `force` every song whose output exists fails at once (exit
// status 1, its lines on stderr dropped).
Run RenderFolder(const fs::path& songs, const fs::path& out, bool force) {
  Run run;
  const auto start = std::chrono::steady_clock::now();
  std::vector<const char*> args = {QUELLON_RENDER_PATH, "-q", "-j",          "2", "--rate",      "22050",
                                   "--max-time",        "0",  "--fade-time", "3", songs.c_str(), "-o",
                                   out.c_str()};
  if (force) args.push_back("--force");
  args.push_back(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    if (!force && std::freopen("/dev/null", "w", stderr) == nullptr) _exit(127);
    execv(QUELLON_RENDER_PATH, const_cast<char* const*>(args.data()));
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (child < 0 || wait4(child, &status, 0, &usage) != child) return run;
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.ok = WIFEXITED(status) && WEXITSTATUS(status) == (force ? 0 : 1);
  run.peakKiB = usage.ru_maxrss;
  return run;
}

}  // namespace

int main() {
  const fs::path folder = fs::temp_directory_path() / ("render_memory_bench_" + std::to_string(::getpid()));
  fs::remove_all(folder);
  Run runs[2], lists[2];
  const int counts[2] = {100, 1000};
  for (int i = 0; i < 2; ++i) {
    const fs::path songs = folder / ("songs" + std::to_string(counts[i]));
    MakeSongs(songs, counts[i]);
    runs[i] = RenderFolder(songs, folder / "out", true);
    lists[i] = RenderFolder(songs, folder / "out", false);
    if (!runs[i].ok || !lists[i].ok) {
      std::fprintf(stderr, "render_memory_bench: quellon-render failed on %d songs\n", counts[i]);
      fs::remove_all(folder);
      return 1;
    }
    std::printf(
        "quellon-render -j 2, %4d songs: peak memory %7.1f MiB (%.1f s); the song list alone peaks at %.1f MiB\n",
        counts[i], runs[i].peakKiB / 1024.0, runs[i].seconds, lists[i].peakKiB / 1024.0);
    fs::remove_all(folder / "out");
  }
  const long listGrowthKiB = lists[1].peakKiB - lists[0].peakKiB;
  std::printf("peak after 1000 songs / after 100: %.3f\n",
              static_cast<double>(runs[1].peakKiB) / static_cast<double>(runs[0].peakKiB));
  std::printf("the song list's growth: %.1f MiB; the peak without it, after 1000 songs / after 100: %.3f\n",
              listGrowthKiB / 1024.0,
              static_cast<double>(runs[1].peakKiB - listGrowthKiB) / static_cast<double>(runs[0].peakKiB));
  fs::remove_all(folder);
  return 0;
}
