// quellon-play: runs the Quellon input plug-in the way the media player does, to a
// WAV file or live. "quellon-play --help" lists the commands.
#include <string>
#include <vector>

#include "command_line.h"
#include "commands.h"
#include "console_text.h"
#include "play_session.h"

int wmain(int argc, wchar_t** argv) {
  std::vector<std::wstring> arguments(argv + 1, argv + argc);
  const ParsedCommandLine parsed = ParseCommandLine(arguments);
  if (!parsed.ok) {
    PrintError(parsed.error);
    return kExitUsage;
  }
  const CommandLine& line = parsed.line;
  if (line.help) {
    PrintOut(HelpText(line.command));
    return kExitOk;
  }
  CatchInterrupts();
  switch (line.command) {
    case Command::kPlay: return RunPlay(line);
    case Command::kInfo: return RunInfo(line);
    case Command::kAbout: return RunAbout(line);
    case Command::kConfig: return RunConfig(line);
    case Command::kInfoBox: return RunInfoBox(line);
    case Command::kSettings: return RunSettings(line);
    case Command::kHelp: break;
  }
  PrintOut(HelpText(Command::kHelp));
  return kExitOk;
}
