/*
 * Renders one song into a folder holding a mix file and one stem file per sounding track, all from
 * a single engine pass. RenderStemFolder checks the folder and every target name first, opens each
 * file staged, and points the StemTaps buffers at each stem's block. It then gives WriteStems to
 * RenderSong as the frame sink, which writes the mixed frames to the mix and each block to its
 * stem. Files are closed one by one afterwards. Any failure runs Abandon, and removes the folder
 * too when this render created it.
 */
#include "stem_render.h"

#include <array>
#include <memory>
#include <system_error>
#include <vector>

#include "song_channels.h"
#include "song_reader.h"
#include "song_render.h"
#include "song_tags.h"
#include "stem_taps.h"

namespace fs = std::filesystem;

namespace {

// One file of the folder: the mix (track -1) or a track's stem.
struct StemFile {
  // -1 marks the mix, which takes the sink's frames directly; a stem takes its own block instead.
  int track = -1;
  fs::path path;
  AudioFile file;
  bool open = false;
  // Set once CloseAudioFile succeeds, so the file stands at `path` and must be removed on failure.
  bool committed = false;
  // Two int16 values per frame, sized for one whole block.
  std::vector<int16_t> block;  // the stem's frames of the block being rendered
};

struct StemFolder {
  std::vector<StemFile> files;  // the mix first
  std::atomic<int32_t>* blocksDone = nullptr;
  // Lets the caller name the file in its error after the render stops.
  const StemFile* failed = nullptr;  // the file a write failed on
};

bool WriteStems(void* context, const int16_t* frames, int frameCount) {
  auto* folder = static_cast<StemFolder*>(context);
  // Relaxed ordering: the count publishes no other data.
  folder->blocksDone->fetch_add(1, std::memory_order_relaxed);
  for (StemFile& f : folder->files) {
    if (!WriteAudioFrames(f.file, f.track < 0 ? frames : f.block.data(), frameCount)) {
      folder->failed = &f;
      // Returning false stops the render, which RenderStemFolder sees as SongEnd::kStopped.
      return false;
    }
  }
  return true;
}

// Removes every file of the folder that this render made: the staged ones, and
// those already renamed into place (a folder that is not whole is no output).
void Abandon(StemFolder& folder) {
  for (StemFile& f : folder.files) {
    std::error_code ignored;
    if (f.committed) fs::remove(f.path, ignored);
    else if (f.open) DiscardAudioFile(f.file);
    // Cleared flags make a second pass over the same folder do nothing.
    f.open = f.committed = false;
  }
}

}  // namespace

std::string RenderStemFolder(DriverInstance& driver, const SongJob& job, const RenderSettings& settings,
                             AudioFormat format, bool force, std::atomic<int32_t>& blocksDone, int64_t& frames) {
  frames = 0;
  std::error_code failure;
  const fs::path& folderPath = job.output;
  // symlink_status counts a link without following it; is_directory follows it, so a link to a
  // folder passes.
  if (fs::exists(fs::symlink_status(folderPath, failure)) && !fs::is_directory(folderPath, failure))
    return "its output folder " + ShownPath(folderPath) + " is a file";
  const SongRead song = ReadSong(job.song, settings.pdxDirectory);
  if (song.error != ERR_NONE) return LoadErrorText(song.error, ShownPath(song.failedFile));
  SongLayout layout;
  if (!SongPlayable(song, layout)) return "its song data is unusable: the driver would play nothing";
  uint16_t tracks = 0;
  // `tracks` gets bit t set for each track t that sounds.
  if (!LayoutChannelsThatSound(layout, settings, tracks)) return "out of memory";

  StemFolder folder;
  folder.blocksDone = &blocksDone;
  folder.files.resize(1);
  for (int t = 0; t < kMaxTracks; ++t) {
    if (!((tracks >> t) & 1)) continue;
    folder.files.emplace_back().track = t;
    folder.files.back().block.resize(2 * kBlockFrames);
  }
  for (StemFile& f : folder.files) {
    const std::string name = f.track < 0 ? kStemMixName : ChannelName(f.track, layout.trackCount);
    f.path = folderPath / PathFromUtf8(name + AudioFormatExtension(format));
    // Checked before anything is created, so a refusal leaves the disk untouched.
    if (!force && fs::exists(fs::symlink_status(f.path, failure)))
      return ShownPath(f.path) + " exists (--force replaces it)";
  }
  // False when the folder already existed, so `fail` never removes a folder this render did not
  // make.
  const bool madeFolder = fs::create_directories(folderPath, failure);
  if (failure) return "cannot create the folder " + ShownPath(folderPath) + ": " + failure.message();
  const auto fail = [&](const std::string& reason) {
    Abandon(folder);
    std::error_code ignored;
    if (madeFolder) fs::remove(folderPath, ignored);  // only while empty
    return reason;
  };

  auto taps = std::make_unique<StemTaps>();
  if (!StemTapsStart(*taps, settings.sampleRate, tracks)) return fail("out of memory for the stems");
  for (StemFile& f : folder.files) {
    std::string error;
    if (!OpenAudioFile(f.file, f.path, format, settings.sampleRate, SongTags(job, song), error))
      return fail("cannot create " + ShownPath(f.path) + ".part: " + error);
    f.open = true;
    // The taps fill this block during each render block, before WriteStems reads it.
    if (f.track >= 0) taps->out[f.track] = f.block.data();
  }

  driver.stems = taps.get();
  const RenderOutcome outcome = RenderSong(driver, song, settings, FrameSink{&folder, WriteStems});
  // Cleared before `taps` is freed at return, so the driver keeps no pointer to it.
  driver.stems = nullptr;
  frames = outcome.frames;
  if (!outcome.started) return fail("the driver cannot start at this rate with this song's buffers");
  if (outcome.end == SongEnd::kStopped) {
    const StemFile& f = *folder.failed;
    const std::string reason = f.file.output.reason;
    return fail("writing " + ShownPath(f.path) + " failed" + (reason.empty() ? "" : ": " + reason));
  }
  for (StemFile& f : folder.files) {
    std::string error;
    // Cleared before closing, so Abandon never discards this file again after CloseAudioFile has
    // run.
    f.open = false;
    if (!CloseAudioFile(f.file, error)) return fail("writing " + ShownPath(f.path) + " failed: " + error);
    f.committed = true;
  }
  return "";
}
