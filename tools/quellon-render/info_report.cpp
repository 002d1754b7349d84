/*
 * Prints the --info report for each song in order. For each song it reads the file, measures what
 * a render lasts under the given settings, and fills a SongReport that is printed as a text line
 * or as one element of a JSON array. A song that cannot be read goes to stderr and is counted.
 * Channels and loop times are filled in only for songs the driver can play.
 */
#include "info_report.h"

#include <cstdio>
#include <string>

#include "info_text.h"
#include "song_channels.h"
#include "song_reader.h"
#include "song_render.h"
#include "title_utf8.h"

namespace {

// A bank name's 8-bit bytes as the plug-in widens them (each to the character of
// the same value), in UTF-8.
std::string WidenedToUtf8(const std::string& bytes) {
  std::string out;
  for (const unsigned char byte : bytes) {
    // Bytes below 0x80 pass through unchanged; each higher byte becomes two UTF-8 bytes, e.g. 0xE9
    // gives C3 A9.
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
    // A stopped render and a natural end are both reported as the song's end.
    case SongEnd::kSongEnd:
    case SongEnd::kStopped: break;
  }
  return "song end";
}

}  // namespace

int PrintInfo(const SongList& songs, const RenderSettings& settings, bool json) {
  int failed = 0;
  bool first = true;
  for (size_t index = 0; index < SongCount(songs); ++index) {
    const SongJob job = JobAt(songs, index);
    const SongRead song = ReadSong(job.song, settings.pdxDirectory);
    if (song.error != ERR_NONE) {
      std::fprintf(stderr, "quellon-render: %s: %s\n", job.shown.c_str(),
                   LoadErrorText(song.error, ShownPath(song.failedFile)).c_str());
      ++failed;
      continue;
    }
    const PlayLength length = MeasureRender(song, settings);
    SongReport report;
    report.file = job.shown;
    report.title = TitleToUtf8(song.title);
    report.lengthMs = length.lengthMs;
    report.playsMs = length.playsMs;
    report.endsBy = EndName(length.end);
    report.fadeStartMs = length.fadeStartMs;
    report.pdx = WidenedToUtf8(song.pdxName);
    report.pdxPath = ShownPath(song.pdxPath);
    if (!song.pdxPath.empty()) report.pdxFoundIn = song.pdxBesideSong ? "song folder" : "pdx folder";
    SongLayout layout;
    if (SongPlayable(song, layout)) {
      report.channelsKnown = true;
      report.channels = ChannelNames(SongChannelsThatSound(song, settings), layout.trackCount);
      const LoopTimes loop = MeasureLoop(song);
      report.loopStartMs = loop.startMs;
      report.loopLengthMs = loop.lengthMs;
    }
    // `first` goes to the JSON helpers so they know whether an element came before; it stays true
    // if every song failed.
    const std::string text = json ? SongReportJsonBefore(first) + SongReportJson(report) : SongReportLine(report);
    std::fputs(text.c_str(), stdout);
    first = false;
  }
  if (json) std::fputs(SongReportJsonEnd(first).c_str(), stdout);
  return failed;
}
