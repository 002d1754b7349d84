// quellon-render's path for a song file: the input split into a song file and a
// bank file named "b" beside it, read by ReadSong (header scan, bank search, LZX
// unpacking into growing buffers), measured, and rendered for a few blocks.
// Input: byte 0 settings (loops 0-3, PCM8, time limit 0 or 1 minute), byte 1
// where the bank's bytes start (in 1/256 of the rest), then the bytes. A short
// fade, so that renders that fade at once also reach the song's end.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "song_reader.h"
#include "song_render.h"

namespace {

namespace fs = std::filesystem;

const fs::path& Folder() {
  static const fs::path folder = [] {
    fs::path f = fs::temp_directory_path() / ("render_song_fuzz_" + std::to_string(::getpid()));
    fs::create_directories(f);
    return f;
  }();
  return folder;
}

void WriteBytes(const fs::path& path, const uint8_t* data, size_t size) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return;
  if (size > 0) std::fwrite(data, 1, size, file);
  std::fclose(file);
}

struct BlockBudget {
  int left;
};

bool TakeBlock(void* context, const int16_t*, int) { return --static_cast<BlockBudget*>(context)->left > 0; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const uint8_t settingsByte = data[0];
  const size_t rest = size - 2;
  const size_t songBytes = rest * data[1] / 256;
  WriteBytes(Folder() / "song.mdx", data + 2, songBytes);
  WriteBytes(Folder() / "b", data + 2 + songBytes, rest - songBytes);

  RenderSettings settings;
  settings.sampleRate = 8000;
  settings.loops = settingsByte & 3;
  settings.pcm8 = (settingsByte >> 2) & 1;
  settings.maxMinutes = (settingsByte >> 3) & 1;
  settings.fadeTime = 0;
  const SongRead song = ReadSong(Folder() / "song.mdx", Folder());
  if (song.error != ERR_NONE) return 0;
  MeasureRender(song, settings);
  static std::unique_ptr<DriverInstance> driver = [] {
    auto d = std::make_unique<DriverInstance>();
    DriverInit(*d);
    return d;
  }();
  BlockBudget budget{2};
  RenderSong(*driver, song, settings, FrameSink{&budget, TakeBlock});
  return 0;
}
