// quellon-play's command line: sub-commands, their options and their help texts.
// Needs no Windows API.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "settings/setting_schema.h"

// One KEY=VALUE of the settings command, checked.
struct SettingAssignment {
  const SettingKeyInfo* key = nullptr;
  std::wstring value;  // numbers as plain decimal text, as the plug-in writes them
};

enum class Command { kHelp, kPlay, kInfo, kAbout, kConfig, kInfoBox, kSettings };

struct CommandLine {
  Command command = Command::kHelp;
  bool help = false;                           // --help: show the command's help and do nothing else
  std::wstring pluginPath;                     // --plugin; empty = in_quellon.dll beside the program
  std::vector<std::wstring> files;             // the song files
  std::wstring outputPath;                     // play -o; empty = live through the sound device
  int32_t startMs = 0;                         // play --start
  int64_t maxMs = -1;                          // play --max-seconds, in ms; -1 = no limit
  bool dspTest = false;                        // play --dsp-test
  bool quiet = false;                          // play -q: no progress bar, no status lines
  bool json = false;                           // info --json
  std::vector<SettingAssignment> assignments;  // settings KEY=VALUE...
};

struct ParsedCommandLine {
  bool ok = false;
  std::wstring error;  // one line, when not ok
  CommandLine line;
};

// ---- Parsing -------------------------------------------------------------------

// Parses the arguments after the program name. Never fails silently: a result
// that is not ok names the offending argument in `error`.
ParsedCommandLine ParseCommandLine(const std::vector<std::wstring>& arguments);

// ---- Help ------------------------------------------------------------------------

// The help text of a command (kHelp: the program's overview), ending in a newline.
std::wstring HelpText(Command command);

// The command's name as typed ("play"); "quellon-play" for kHelp.
std::wstring CommandName(Command command);
