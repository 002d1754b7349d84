#include "song_tags.h"

#include "plugin_version.h"
#include "title_utf8.h"

AudioTags SongTags(const SongJob& job, const SongRead& song) {
  return AudioTags{TitleToUtf8(song.title), ShownPath(job.song.filename()), "quellon-render " QUELLON_VERSION};
}
