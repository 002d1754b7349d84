// The songs a command line names: files as given, folders walked recursively for
// *.mdx files, each with the output file that mirrors where it lies.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// One song's job, made from the list when its turn comes.
struct SongJob {
  std::filesystem::path song;
  std::filesystem::path output;  // empty when no output is made (--info)
  std::string shown;             // the song's path as the user wrote its folder
};

// The songs of a run, compact: a collection of a million songs must not hold a
// million sets of paths (a path keeps its parts apart, over a KiB a song). Each
// song keeps its path and its path under the folder given as text in one arena;
// its output and the text shown are made from them by JobAt.
struct SongList {
  struct Song {
    uint32_t pathAt, pathLength;          // in `text`
    uint32_t relativeAt, relativeLength;  // in `text`: what its output mirrors
  };
  std::filesystem::path::string_type text;
  std::vector<Song> songs;
  std::filesystem::path outputDirectory;  // empty: no outputs
  std::string extension;
};

struct SongProblem {
  std::string shown;
  std::string reason;
};

// Every song under `inputs`, in the order given and, inside a folder, sorted by
// path. A song `a/b.mdx` under a given folder goes to OUTDIR/a/b.EXT; a song
// given as a file to OUTDIR/b.EXT. Inputs that are no song or folder, and songs
// whose output another song already takes, become problems.
SongList CollectSongs(const std::vector<std::filesystem::path>& inputs, const std::filesystem::path& outputDirectory,
                      const std::string& extension, std::vector<SongProblem>& problems);

size_t SongCount(const SongList& list);

// The job of the song at `index` (below SongCount).
SongJob JobAt(const SongList& list, size_t index);

// True for a file name that ends in ".mdx", in any case.
bool IsSongName(const std::filesystem::path& path);

// A path from UTF-8 text (the command line's, a song's bank name).
std::filesystem::path PathFromUtf8(const std::string& text);

// A path as text for messages (UTF-8).
std::string ShownPath(const std::filesystem::path& path);
