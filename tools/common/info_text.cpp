/*
 * Formats the tools' song reports. The small helpers turn lengths into m:ss, escape JSON strings
 * and blank control bytes. SongReportLine and SongReportJson assemble these from a SongReport into
 * one tab-separated line or one JSON object. Unknown values (negative numbers, empty strings,
 * channels not known) print as "?", -1, "-" or null.
 */
#include "info_text.h"

#include <cstdio>

std::string MinutesSeconds(int64_t ms) {
  if (ms < 0) return "?";
  // Truncates to whole seconds: 125999 ms gives "2:05", and 3723000 ms gives "62:03".
  const int64_t seconds = ms / 1000;
  char text[32];
  std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(seconds / 60),
                static_cast<long long>(seconds % 60));
  return text;
}

std::string MsOrNull(int64_t ms) { return ms >= 0 ? std::to_string(ms) : "null"; }

std::string JsonString(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          char escaped[8];
          std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
          out += escaped;
        } else {
          out += c;
        }
    }
  }
  return out + "\"";
}

std::string WithoutControls(std::string text) {
  for (char& c : text) {
    // Bytes from 0x80 up stay as they are, keeping UTF-8 sequences whole.
    if (static_cast<unsigned char>(c) < 0x20) c = ' ';
  }
  return text;
}

namespace {

std::string StringOrNull(const std::string& text) { return text.empty() ? "null" : JsonString(text); }
std::string LengthOrNull(int64_t ms) { return ms >= 0 ? JsonString(MinutesSeconds(ms)) : "null"; }

std::string ChannelsField(const SongReport& song) {
  if (!song.channelsKnown) return "?";
  // "?" means the channels are unknown; "-" means they are known and none sound.
  if (song.channels.empty()) return "-";
  std::string out;
  for (const std::string& name : song.channels) {
    if (!out.empty()) out += ',';
    out += WithoutControls(name);
  }
  return out;
}

std::string ChannelsJson(const SongReport& song) {
  if (!song.channelsKnown) return "null";
  std::string out = "[";
  // A size above 1 means an element follows "[", so a separator goes first, e.g. ["fm1", "adpcm"].
  for (const std::string& name : song.channels) out += (out.size() > 1 ? ", " : "") + JsonString(name);
  return out + "]";
}

}  // namespace

std::string SongReportLine(const SongReport& song) {
  // No bank gives "-", and a bank that is named but was not found gives "not found".
  const std::string where = song.pdx.empty() ? "-" : song.pdxPath.empty() ? "not found" : song.pdxPath;
  return WithoutControls(song.file) + "\t" + WithoutControls(song.title) + "\t" + MinutesSeconds(song.lengthMs) + "\t" +
         std::to_string(song.lengthMs) + "\t" + MinutesSeconds(song.playsMs) + "\t" + std::to_string(song.playsMs) +
         "\t" + (song.endsBy.empty() ? "?" : song.endsBy) + "\t" +
         (song.pdx.empty() ? "-" : WithoutControls(song.pdx)) + "\t" + WithoutControls(where) + "\t" +
         ChannelsField(song) + "\t" + std::to_string(song.loopStartMs) + "\t" + std::to_string(song.loopLengthMs) +
         "\n";
}

std::string SongReportJson(const SongReport& song) {
  return "{\"file\": " + JsonString(song.file) + ", \"title\": " + JsonString(song.title) +
         ", \"length_ms\": " + MsOrNull(song.lengthMs) + ", \"length\": " + LengthOrNull(song.lengthMs) +
         ", \"plays_ms\": " + MsOrNull(song.playsMs) + ", \"plays\": " + LengthOrNull(song.playsMs) +
         ", \"ends_by\": " + StringOrNull(song.endsBy) + ", \"fade_start_ms\": " + MsOrNull(song.fadeStartMs) +
         ", \"pdx\": " + StringOrNull(song.pdx) + ", \"pdx_path\": " + StringOrNull(song.pdxPath) +
         ", \"pdx_found_in\": " + StringOrNull(song.pdxFoundIn) + ", \"channels\": " + ChannelsJson(song) +
         ", \"loop_start_ms\": " + MsOrNull(song.loopStartMs) + ", \"loop_length_ms\": " + MsOrNull(song.loopLengthMs) +
         "}";
}

// Two songs give "[\n", the first object, ",\n", the second object, then SongReportJsonEnd's
// "\n]\n".
std::string SongReportJsonBefore(bool first) { return first ? "[\n" : ",\n"; }

std::string SongReportJsonEnd(bool none) { return none ? "[]\n" : "\n]\n"; }
