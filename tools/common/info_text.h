// The tools' song reports (quellon-play's `info`, quellon-render's `--info`): one
// record, one tab-separated line with one column set, one JSON shape; and their
// pieces: lengths as the player shows them, JSON strings, text made safe for one
// tab-separated field. UTF-8 throughout.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// "m:ss" as the playlist shows a length (minutes not wrapped at an hour); "?" for
// a negative (unknown) length.
std::string MinutesSeconds(int64_t ms);

// The number, or JSON's null for a negative (unknown) value.
std::string MsOrNull(int64_t ms);

// `text` as a quoted JSON string: quotes, backslashes and control characters escaped.
std::string JsonString(const std::string& text);

// `text` with every control character (tabs, line breaks) made a space, so it fits
// in one field of a tab-separated line.
std::string WithoutControls(std::string text);

// ---- One song's report ------------------------------------------------------------

// What a report says about one song. Each tool fills what it knows; what it does
// not know stays unknown (-1 or empty) and prints as "?", -1, "-" or null.
struct SongReport {
  std::string file;          // as the user wrote it
  std::string title;         // as the playlist shows it
  int64_t lengthMs = -1;     // what the plug-in reports: Loop loops and the fade
  int64_t playsMs = -1;      // what playing it lasts with the settings
  std::string endsBy;        // what ends it ("song end", "loops", "time limit", "Qtime 2")
  int64_t fadeStartMs = -1;  // where the fade starts (-1: unknown, or no fade)
  std::string pdx;           // the bank the song names; empty: none
  std::string pdxPath;       // where it was found; empty: nowhere (or no bank)
  std::string pdxFoundIn;    // "song folder" or "pdx folder"; empty: nowhere
  bool channelsKnown = false;
  std::vector<std::string> channels;  // the channels that sound ("fm1", "adpcm", "pcm3"...)
  int64_t loopStartMs = -1;           // where the song's loop starts (-1: it ends, or unknown)
  int64_t loopLengthMs = -1;          // how long one loop lasts (-1: it ends, or unknown)
};

// The tab-separated line, with its newline: file, title, length m:ss, length ms,
// plays m:ss, plays ms, what ends it, the bank ("-": none), where it was found
// ("-": no bank, "not found"), the channels that sound, comma-separated ("-": none,
// "?": unknown), the loop's start and length in ms (-1: the song ends, or unknown).
std::string SongReportLine(const SongReport& song);

// The JSON object, on one line without a newline: "file", "title", "length_ms",
// "length", "plays_ms", "plays", "ends_by", "fade_start_ms", "pdx", "pdx_path",
// "pdx_found_in", "channels" (an array of names; null: unknown), "loop_start_ms",
// "loop_length_ms" (null: the song ends, or unknown).
std::string SongReportJson(const SongReport& song);

// The JSON array around the objects: what comes before the object of a song
// ("[\n" for the first, ",\n" after it), and the end after the last ("]\n" when
// there was none).
std::string SongReportJsonBefore(bool first);
std::string SongReportJsonEnd(bool none);
