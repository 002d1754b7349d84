// quellon-render's memory over a long run: the program renders folders of 100 and
// of 1,000 songs made here (-j 2, as a user renders a collection), and its peak
// resident memory is printed for each, with their ratio; a run that holds memory
// flat shows the same peak after 1,000 songs as after 100. Prints figures;
// asserts nothing.
//
// The songs: the demo and the sixteen-track test song, each copy with a title of
// its own and one of a few tempos, beside the demo's bank; rendered for about a
// second each (the time limit fades at once, over FadeTime 3).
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

// quellon-render over `songs` into `out`, as a child process; its peak resident memory.
Run RenderFolder(const fs::path& songs, const fs::path& out) {
  Run run;
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = fork();
  if (child == 0) {
    execl(QUELLON_RENDER_PATH, QUELLON_RENDER_PATH, "-q", "-j", "2", "--rate", "22050", "--max-time", "0",
          "--fade-time", "3", "--force", songs.c_str(), "-o", out.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (child < 0 || wait4(child, &status, 0, &usage) != child) return run;
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  run.peakKiB = usage.ru_maxrss;
  return run;
}

}  // namespace

int main() {
  const fs::path folder = fs::temp_directory_path() / ("render_memory_bench_" + std::to_string(::getpid()));
  fs::remove_all(folder);
  Run runs[2];
  const int counts[2] = {100, 1000};
  for (int i = 0; i < 2; ++i) {
    const fs::path songs = folder / ("songs" + std::to_string(counts[i]));
    MakeSongs(songs, counts[i]);
    runs[i] = RenderFolder(songs, folder / "out");
    if (!runs[i].ok) {
      std::fprintf(stderr, "render_memory_bench: quellon-render failed on %d songs\n", counts[i]);
      fs::remove_all(folder);
      return 1;
    }
    std::printf("quellon-render -j 2, %4d songs: peak memory %7.1f MiB (%.1f s)\n", counts[i], runs[i].peakKiB / 1024.0,
                runs[i].seconds);
    fs::remove_all(folder / "out");
  }
  std::printf("peak after 1000 songs / after 100: %.3f\n",
              static_cast<double>(runs[1].peakKiB) / static_cast<double>(runs[0].peakKiB));
  fs::remove_all(folder);
  return 0;
}
