// The PDX sample bank a song names, looked for where the plug-in's loader looks:
// beside the song, then in the PdxDirectory setting, each as named and with
// ".pdx". A bank found nowhere is no error for the plug-in: the song plays
// without samples, so quellon-play says so.
#pragma once

#include <string>
#include <vector>

struct SampleBank {
  std::wstring name;                 // as the song names it; empty: it names none
  std::vector<std::wstring> places;  // full paths, in the loader's order
  std::vector<std::wstring> shown;   // the same paths as the user writes them
  std::vector<bool> besideSong;      // true: in the song's folder; false: in PdxDirectory
  int found = -1;                    // index of the place it was found at, or -1
};

// Reads the song's header (as the loader scans it) and looks for the bank it
// names. `songAsWritten` is the song's path as the user gave it; `pdxFolder` the
// PdxDirectory setting as the plug-in uses it (ending in a backslash).
SampleBank FindSampleBank(const std::wstring& songFullPath, const std::wstring& songAsWritten,
                          const std::wstring& pdxFolder);

// The warning for a bank found nowhere: its name and the places looked at.
std::wstring DescribeSearch(const SampleBank& bank);
