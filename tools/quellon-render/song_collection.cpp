#include "song_collection.h"

#include <algorithm>
#include <set>
#include <system_error>

namespace fs = std::filesystem;

namespace {

fs::path OutputFor(const fs::path& relative, const fs::path& outputDirectory, const std::string& extension) {
  if (outputDirectory.empty()) return {};
  fs::path output = outputDirectory / relative;
  output.replace_extension(PathFromUtf8(extension));
  return output;
}

// The *.mdx files under `folder`, sorted; unreadable subfolders are passed over.
std::vector<fs::path> SongsIn(const fs::path& folder, std::error_code& failure) {
  std::vector<fs::path> songs;
  fs::recursive_directory_iterator walk(folder, fs::directory_options::skip_permission_denied, failure);
  if (failure) return songs;
  for (auto entry = walk; entry != fs::recursive_directory_iterator(); entry.increment(failure)) {
    if (failure) break;
    std::error_code typeFailure;
    if (IsSongName(entry->path()) && entry->is_regular_file(typeFailure)) songs.push_back(entry->path());
  }
  std::sort(songs.begin(), songs.end());
  return songs;
}

}  // namespace

bool IsSongName(const fs::path& path) {
  std::string extension = path.extension().string();
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
  return extension == ".mdx";
}

fs::path PathFromUtf8(const std::string& text) { return fs::path(std::u8string(text.begin(), text.end())); }

std::string ShownPath(const fs::path& path) {
  const auto text = path.u8string();
  return std::string(text.begin(), text.end());
}

std::vector<SongJob> CollectSongs(const std::vector<fs::path>& inputs, const fs::path& outputDirectory,
                                  const std::string& extension, std::vector<SongProblem>& problems) {
  std::vector<SongJob> jobs;
  std::set<fs::path> outputs;
  const auto add = [&](const fs::path& song, const fs::path& relative) {
    SongJob job{song, OutputFor(relative, outputDirectory, extension), ShownPath(song)};
    if (!job.output.empty() && !outputs.insert(job.output.lexically_normal()).second) {
      problems.push_back({job.shown, "its output " + ShownPath(job.output) + " is another song's"});
      return;
    }
    jobs.push_back(std::move(job));
  };
  for (const fs::path& input : inputs) {
    std::error_code failure;
    const fs::file_status status = fs::status(input, failure);
    if (fs::is_directory(status)) {
      const std::vector<fs::path> songs = SongsIn(input, failure);
      if (failure) problems.push_back({ShownPath(input), "cannot read the folder: " + failure.message()});
      for (const fs::path& song : songs) add(song, song.lexically_relative(input));
    } else if (fs::exists(status)) {
      add(input, input.filename());
    } else {
      problems.push_back({ShownPath(input), "no such file or folder"});
    }
  }
  return jobs;
}
