// The pieces of the tools' song reports (quellon-play's `info`, quellon-render's
// `--info`): lengths as the player shows them, JSON strings, and text made safe
// for one tab-separated line. UTF-8 throughout.
#pragma once

#include <cstdint>
#include <string>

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
