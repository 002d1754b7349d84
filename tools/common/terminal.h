// Whether the tools' output goes to a terminal (progress lines are drawn only
// there, and quellon-play writes UTF-16 to a console but UTF-8 to files and pipes).
#pragma once

enum class StdStream { kOut, kErr };

// True when the stream is a terminal (a console on Windows), not a file or a pipe.
bool IsTerminal(StdStream stream);

// Columns of the stream's terminal window, or 80 when unknown.
int TerminalColumns(StdStream stream);
