#include "info_report.h"

#include <cstdio>
#include <string>

#include "info_text.h"
#include "song_reader.h"
#include "song_render.h"
#include "title_utf8.h"

namespace {

// A bank name's 8-bit bytes as the plug-in widens them (each to the character of
// the same value), in UTF-8.
std::string WidenedToUtf8(const std::string& bytes) {
  std::string out;
  for (const unsigned char byte : bytes) {
    if (byte < 0x80) {
      out += static_cast<char>(byte);
    } else {
      out += static_cast<char>(0xC0 | (byte >> 6));
      out += static_cast<char>(0x80 | (byte & 0x3F));
    }
  }
  return out;
}

const char* EndName(SongEnd end) {
  switch (end) {
    case SongEnd::kLoops: return "loops";
    case SongEnd::kTimeLimit: return "time limit";
    case SongEnd::kSongEnd:
    case SongEnd::kStopped: break;
  }
  return "song end";
}

}  // namespace

int PrintInfo(const std::vector<SongJob>& jobs, const RenderSettings& settings, bool json) {
  int failed = 0;
  bool first = true;
  if (json) std::fputs("[", stdout);
  for (const SongJob& job : jobs) {
    const SongRead song = ReadSong(job.song, settings.pdxDirectory);
    if (song.error != ERR_NONE) {
      std::fprintf(stderr, "quellon-render: %s: %s\n", job.shown.c_str(),
                   LoadErrorText(song.error, ShownPath(song.failedFile)).c_str());
      ++failed;
      continue;
    }
    const PlayLength length = MeasureRender(song, settings);
    const std::string title = TitleToUtf8(song.title);
    const std::string pdx = WidenedToUtf8(song.pdxName);
    const std::string pdxPath = ShownPath(song.pdxPath);
    const char* foundIn = song.pdxPath.empty() ? nullptr : song.pdxBesideSong ? "song folder" : "pdx folder";
    if (json) {
      std::printf(
          "%s\n{\"file\": %s, \"title\": %s, \"pdx\": %s, \"pdx_path\": %s, \"pdx_found_in\": %s, "
          "\"length_ms\": %s, \"length\": %s, \"plays_ms\": %s, \"plays\": %s, \"fade_start_ms\": %s, "
          "\"ends_by\": %s}",
          first ? "" : ",", JsonString(job.shown).c_str(), JsonString(title).c_str(),
          pdx.empty() ? "null" : JsonString(pdx).c_str(), pdxPath.empty() ? "null" : JsonString(pdxPath).c_str(),
          foundIn ? JsonString(foundIn).c_str() : "null", MsOrNull(length.lengthMs).c_str(),
          length.lengthMs < 0 ? "null" : JsonString(MinutesSeconds(length.lengthMs)).c_str(),
          MsOrNull(length.playsMs).c_str(),
          length.playsMs < 0 ? "null" : JsonString(MinutesSeconds(length.playsMs)).c_str(),
          MsOrNull(length.fadeStartMs).c_str(), JsonString(EndName(length.end)).c_str());
    } else {
      std::printf("%s\t%s\t%s\t%s\t%s\t%lld\t%s\t%lld\t%s\n", WithoutControls(job.shown).c_str(),
                  WithoutControls(title).c_str(), pdx.empty() ? "-" : WithoutControls(pdx).c_str(),
                  pdxPath.empty() ? (pdx.empty() ? "-" : "not found") : WithoutControls(pdxPath).c_str(),
                  MinutesSeconds(length.lengthMs).c_str(), static_cast<long long>(length.lengthMs),
                  MinutesSeconds(length.playsMs).c_str(), static_cast<long long>(length.playsMs), EndName(length.end));
    }
    first = false;
  }
  if (json) std::fputs(first ? "]\n" : "\n]\n", stdout);
  return failed;
}
