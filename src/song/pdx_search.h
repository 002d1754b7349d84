// Where a song's PDX bank is looked for, and under which names: beside the song,
// then in the PDX folder, each time by the name as written and with ".pdx" added.
// No Windows API: the plug-in's loader, quellon-play and the native renderer
// search in this one order.
#pragma once

#include <cstddef>
#include <cstdint>

// Room for a PDX path in the plug-in: a folder of up to 259 characters, the name
// and ".pdx"; a candidate that does not fit is skipped, never cut.
inline constexpr size_t kPdxPathUnits = 264;
// A longer name is searched for by its first 260 bytes.
inline constexpr size_t kLongestPdxName = 260;
inline constexpr char kPdxExtension[] = ".pdx";

struct PdxCandidate {
  bool besideSong;     // false: in the PDX folder
  bool withExtension;  // ".pdx" added to the name
};
inline constexpr PdxCandidate kPdxCandidates[4] = {{true, false}, {true, true}, {false, false}, {false, true}};

// The bytes of the NUL-terminated 8-bit `name` that are searched for.
size_t PdxNameLength(const uint8_t* name);
