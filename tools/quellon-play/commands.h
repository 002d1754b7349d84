// The sub-commands. Each returns the process's exit status: 0 success, 1 the
// song, the plug-in or the output failed (one line on stderr says why), 2 bad
// usage found only now (an output file that is the song), 130 after Ctrl+C (the
// WAV file is still finished).
#pragma once

#include "command_line.h"
#include "exit_status.h"

int RunPlay(const CommandLine& line);
int RunInfo(const CommandLine& line);
int RunAbout(const CommandLine& line);
int RunConfig(const CommandLine& line);
int RunInfoBox(const CommandLine& line);
int RunSettings(const CommandLine& line);
