/*
 * Gathers the songs of a run into a compact SongList. Each input is either a folder, walked for
 * song files and sorted by path, or a file, taken by its name. Each song's full and relative path
 * text goes into one arena. The output path is derived from the relative path, the output folder
 * and the extension. A hash multimap of normalized outputs turns away a second song that would
 * write the same file and reports it as a problem. JobAt rebuilds the paths and the output from
 * the arena when a song's turn comes.
 */
#include "song_collection.h"

#include <algorithm>
#include <system_error>
#include <type_traits>
#include <unordered_map>

namespace fs = std::filesystem;

namespace {

fs::path OutputFor(const fs::path& relative, const fs::path& outputDirectory, const std::string& extension) {
  // With no output folder there is no output path, and such songs are also never checked for
  // clashes.
  if (outputDirectory.empty()) return {};
  fs::path output = outputDirectory / relative;
  output.replace_extension(PathFromUtf8(extension));
  return output;
}

// Path order, part by part, on the texts of a walk, which all begin with the
// folder as given: a separator sorts before any other character.
bool PathTextLess(const fs::path::string_type& a, const fs::path::string_type& b) {
  using Unit = std::make_unsigned_t<fs::path::value_type>;
  const auto key = [](fs::path::value_type c) {
    // Separators map to 0 and every other unit to its unsigned value plus one. So "a/b.mdx" sorts
    // before "a-b.mdx" (plain order puts '-' at 0x2D before '/' at 0x2F), and a folder's contents
    // stay together ahead of its siblings.
    return c == fs::path::preferred_separator || c == '/' ? 0u : static_cast<uint32_t>(static_cast<Unit>(c)) + 1;
  };
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                      [&](fs::path::value_type x, fs::path::value_type y) { return key(x) < key(y); });
}

// The *.mdx files under `folder` as text (a path each would cost several times
// the memory), sorted by path; unreadable subfolders are passed over.
std::vector<fs::path::string_type> SongsIn(const fs::path& folder, std::error_code& failure) {
  std::vector<fs::path::string_type> songs;
  // With skip_permission_denied, unreadable subfolders are passed over instead of failing the
  // walk; a failure opening the folder itself returns no songs.
  fs::recursive_directory_iterator walk(folder, fs::directory_options::skip_permission_denied, failure);
  if (failure) return songs;
  // Incrementing with an error code does not throw: a failure ends the walk with the songs found
  // so far, which CollectSongs still adds after reporting the failure.
  for (auto entry = walk; entry != fs::recursive_directory_iterator(); entry.increment(failure)) {
    if (failure) break;
    std::error_code typeFailure;
    // The name is checked first, so only song names cost a type query; a failed query counts as
    // not a regular file.
    if (IsSongName(entry->path()) && entry->is_regular_file(typeFailure)) songs.push_back(entry->path().native());
  }
  std::sort(songs.begin(), songs.end(), PathTextLess);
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

SongList CollectSongs(const std::vector<fs::path>& inputs, const fs::path& outputDirectory,
                      const std::string& extension, std::vector<SongProblem>& problems) {
  SongList list;
  list.outputDirectory = outputDirectory;
  list.extension = extension;
  // The outputs taken so far, by the hash of their normal form; a song whose hash
  // is taken compares its output with those of the songs that hold it.
  std::unordered_multimap<size_t, uint32_t> taken;
  const auto add = [&](const fs::path& song, const fs::path& relative) {
    const fs::path output = OutputFor(relative, outputDirectory, extension);
    // The hash stays 0 without an output, and such songs are never entered in `taken`.
    size_t hash = 0;
    if (!output.empty()) {
      const fs::path normal = output.lexically_normal();
      hash = fs::hash_value(normal);
      const auto [first, last] = taken.equal_range(hash);
      for (auto holder = first; holder != last; ++holder) {
        // Equal hashes alone are no clash; only equal normal forms are, so "out/./a.wav" and
        // "out/a.wav" collide.
        if (JobAt(list, holder->second).output.lexically_normal() == normal) {
          problems.push_back({ShownPath(song), "its output " + ShownPath(output) + " is another song's"});
          return;
        }
      }
    }
    const auto at = [&](const fs::path& path) {
      // Each path is appended to the one arena and located by a 32-bit offset and length into it.
      const uint32_t offset = static_cast<uint32_t>(list.text.size());
      list.text += path.native();
      return offset;
    };
    SongList::Song entry{};
    entry.pathAt = at(song);
    entry.pathLength = static_cast<uint32_t>(song.native().size());
    entry.relativeAt = at(relative);
    entry.relativeLength = static_cast<uint32_t>(relative.native().size());
    if (!output.empty()) taken.emplace(hash, static_cast<uint32_t>(list.songs.size()));
    list.songs.push_back(entry);
  };
  for (const fs::path& input : inputs) {
    std::error_code failure;
    const fs::file_status status = fs::status(input, failure);
    if (fs::is_directory(status)) {
      const std::vector<fs::path::string_type> songs = SongsIn(input, failure);
      if (failure) problems.push_back({ShownPath(input), "cannot read the folder: " + failure.message()});
      for (const fs::path::string_type& text : songs) {
        const fs::path song(text);
        // The output mirrors the song's place under the folder as given: for input "songs" and
        // "songs/a/b.mdx", relative is "a/b.mdx".
        add(song, song.lexically_relative(input));
      }
    } else if (fs::exists(status)) {
      // A file given directly keeps only its name, so two such files of the same name from
      // different folders map to the same output and the second becomes a problem.
      add(input, input.filename());
    } else {
      problems.push_back({ShownPath(input), "no such file or folder"});
    }
  }
  // The list is complete here, so the spare capacity left by growth is given back.
  list.text.shrink_to_fit();
  list.songs.shrink_to_fit();
  return list;
}

size_t SongCount(const SongList& list) { return list.songs.size(); }

SongJob JobAt(const SongList& list, size_t index) {
  const SongList::Song& entry = list.songs[index];
  // The song's text is copied out of the arena with substr before it becomes a path.
  const fs::path song(list.text.substr(entry.pathAt, entry.pathLength));
  const fs::path relative(list.text.substr(entry.relativeAt, entry.relativeLength));
  return SongJob{song, OutputFor(relative, list.outputDirectory, list.extension), ShownPath(song)};
}
