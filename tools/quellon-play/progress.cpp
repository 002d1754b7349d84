/*
 * Builds a one-line progress text from position and length, and redraws it on stderr after a
 * carriage return. Each line is padded to the bar's width so it covers a longer earlier one, and
 * EndProgress blanks the line. Drawing happens only when StartProgress found stderr to be a
 * terminal and the bar was wanted.
 */
#include "progress.h"

#include "console_text.h"
#include "info_text.h"
#include "terminal.h"

std::wstring FormatPlaylistLength(int64_t ms) {
  const std::string text = MinutesSeconds(ms);
  return std::wstring(text.begin(), text.end());  // digits and ':' only
}

std::wstring FormatPrecise(int64_t ms) {
  // A negative value is formatted as its magnitude with a leading minus.
  if (ms < 0) return L"-" + FormatPrecise(-ms);
  const int64_t fraction = ms % 1000;
  std::wstring thousandths = std::to_wstring(fraction);
  // Pads to three digits, so a fraction of 7 becomes "007".
  thousandths.insert(0, 3 - thousandths.size(), L'0');
  return FormatPlaylistLength(ms) + L"." + thousandths;
}

std::wstring ProgressLine(int64_t positionMs, int64_t lengthMs, int width, const std::wstring& state) {
  if (positionMs < 0) positionMs = 0;
  std::wstring times = FormatPlaylistLength(positionMs);
  if (lengthMs > 0) times += L" / " + FormatPlaylistLength(lengthMs);
  if (!state.empty()) times += L" (" + state + L")";
  if (lengthMs <= 0) return times;

  // Example: 45000 of 180000 gives 25; a position past the end is capped at 100.
  int64_t percent = positionMs * 100 / lengthMs;
  if (percent > 100) percent = 100;
  std::wstring percentText = std::to_wstring(percent) + L"%";
  // Right-aligns the percentage in 4 columns, e.g. "  7%".
  percentText.insert(0, 4 - percentText.size(), L' ');
  // times, space, [bar], space, percentage; the bar gets what is left.
  const int barWidth = width - static_cast<int>(times.size()) - 4 - static_cast<int>(percentText.size());
  // Below 5 columns the bar is dropped and only the times and percentage remain.
  if (barWidth < 5) return times + L" " + percentText;
  // Example: 33% of 60 columns fills 19.
  const int filled = static_cast<int>(percent * barWidth / 100);
  return times + L" [" + std::wstring(filled, L'#') + std::wstring(barWidth - filled, L'-') + L"] " + percentText;
}

ProgressBar StartProgress(bool wanted) {
  ProgressBar bar;
  bar.enabled = wanted && IsTerminal(StdStream::kErr);
  // One column short of the width, so the line never wraps.
  if (bar.enabled) bar.width = TerminalColumns(StdStream::kErr) - 1;
  return bar;
}

void DrawProgress(ProgressBar& bar, int64_t positionMs, int64_t lengthMs, const std::wstring& state) {
  if (!bar.enabled) return;
  std::wstring line = ProgressLine(positionMs, lengthMs, bar.width, state);
  // Spaces pad the line to the full width so leftovers of a longer earlier line are overwritten.
  if (static_cast<int>(line.size()) < bar.width) line.append(bar.width - line.size(), L' ');
  PrintErr(L"\r" + line);
  bar.drawn = true;
}

void EndProgress(ProgressBar& bar) {
  if (!bar.enabled || !bar.drawn) return;
  PrintErr(L"\r" + std::wstring(bar.width, L' ') + L"\r");
  bar.drawn = false;
}
