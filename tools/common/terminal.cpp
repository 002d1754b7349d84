/*
 * Reports whether stdout or stderr is an interactive terminal and how many columns its window has.
 * A Windows console path or a POSIX path is chosen at compile time. A failed width query, or a
 * window narrower than 20 columns, yields 80.
 */
#include "terminal.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/ioctl.h>
#include <unistd.h>
#endif

namespace {

// This is returned whenever the width query fails or looks implausible, so callers always get a
// usable width.
constexpr int kUnknownColumns = 80;
// Narrower windows are taken for a misreport.
constexpr int kFewestColumns = 20;

}  // namespace

#if defined(_WIN32)

namespace {

HANDLE StreamHandle(StdStream stream) {
  return GetStdHandle(stream == StdStream::kOut ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
}

}  // namespace

bool IsTerminal(StdStream stream) {
  const HANDLE handle = StreamHandle(stream);
  DWORD mode = 0;
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
}

int TerminalColumns(StdStream stream) {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (GetConsoleScreenBufferInfo(StreamHandle(stream), &info) == 0) return kUnknownColumns;
  // The window rectangle is inclusive on both edges, so Left 0 and Right 119 give 120 columns.
  const int columns = info.srWindow.Right - info.srWindow.Left + 1;
  return columns >= kFewestColumns ? columns : kUnknownColumns;
}

#else

bool IsTerminal(StdStream stream) { return isatty(stream == StdStream::kOut ? 1 : 2) != 0; }

int TerminalColumns(StdStream stream) {
  winsize size{};
  if (ioctl(stream == StdStream::kOut ? 1 : 2, TIOCGWINSZ, &size) != 0) return kUnknownColumns;
  return size.ws_col >= kFewestColumns ? size.ws_col : kUnknownColumns;
}

#endif
