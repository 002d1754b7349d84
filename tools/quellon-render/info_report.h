// --info: for each song its title (UTF-8), the length the plug-in reports, what a
// render lasts and what ends it, the PDX bank it names and where that was found;
// one tab-separated line per song, or one JSON array (the tools' one report,
// info_text.h).
#pragma once

#include <vector>

#include "render_settings.h"
#include "song_collection.h"

// Prints the report on stdout and a line per song that cannot be read on stderr.
// Returns the number of such songs.
int PrintInfo(const SongList& songs, const RenderSettings& settings, bool json);
