#include "command_line.h"

#include <cwchar>

namespace {

struct CommandName_ {
  const wchar_t* name;
  Command command;
};

constexpr CommandName_ kCommands[] = {
    {L"play", Command::kPlay},       {L"info", Command::kInfo},       {L"about", Command::kAbout},
    {L"config", Command::kConfig},   {L"infobox", Command::kInfoBox}, {L"help", Command::kHelp},
};

// Options that take a value, and the commands that know them.
bool TakesValue(const std::wstring& name) {
  return name == L"--plugin" || name == L"-o" || name == L"--output" || name == L"--start" ||
         name == L"--max-seconds";
}

bool ParseNonNegativeInt(const std::wstring& text, int32_t& value) {
  if (text.empty() || text.size() > 10) return false;
  int64_t result = 0;
  for (wchar_t c : text) {
    if (c < L'0' || c > L'9') return false;
    result = result * 10 + (c - L'0');
  }
  if (result > INT32_MAX) return false;
  value = static_cast<int32_t>(result);
  return true;
}

// Seconds with up to three decimals ("90", "2.5"), more than 0 and at most ten
// million seconds; the result in milliseconds.
bool ParseSeconds(const std::wstring& text, int64_t& ms) {
  const size_t dot = text.find(L'.');
  const std::wstring whole = text.substr(0, dot);
  const std::wstring fraction = dot == std::wstring::npos ? L"" : text.substr(dot + 1);
  if (whole.empty() && fraction.empty()) return false;
  if (whole.size() > 8 || fraction.size() > 3 || (dot != std::wstring::npos && fraction.empty())) return false;
  int64_t result = 0;
  for (wchar_t c : whole) {
    if (c < L'0' || c > L'9') return false;
    result = result * 10 + (c - L'0');
  }
  int64_t thousandths = 0;
  for (size_t i = 0; i < 3; ++i) {
    const wchar_t c = i < fraction.size() ? fraction[i] : L'0';
    if (c < L'0' || c > L'9') return false;
    thousandths = thousandths * 10 + (c - L'0');
  }
  ms = result * 1000 + thousandths;
  return ms > 0 && ms <= 10'000'000'000LL;
}

ParsedCommandLine Fail(const std::wstring& error) {
  ParsedCommandLine result;
  result.error = error;
  return result;
}

bool Known(Command command, const std::wstring& option) {
  if (option == L"--plugin" || option == L"-h" || option == L"--help") return true;
  switch (command) {
    case Command::kPlay:
      return option == L"-o" || option == L"--output" || option == L"--start" || option == L"--max-seconds" ||
             option == L"--dsp-test" || option == L"-q" || option == L"--quiet";
    case Command::kInfo: return option == L"--json";
    default: return false;
  }
}

}  // namespace

std::wstring CommandName(Command command) {
  for (const auto& entry : kCommands) {
    if (entry.command == command && command != Command::kHelp) return entry.name;
  }
  return L"quellon-play";
}

ParsedCommandLine ParseCommandLine(const std::vector<std::wstring>& arguments) {
  ParsedCommandLine result;
  CommandLine& line = result.line;
  if (arguments.empty()) return Fail(L"no command given (try 'quellon-play --help')");

  size_t next = 0;
  const std::wstring& first = arguments[0];
  if (first == L"-h" || first == L"--help") {
    line.command = Command::kHelp;
    line.help = true;
    result.ok = true;
    return result;
  }
  bool found = false;
  for (const auto& entry : kCommands) {
    if (first == entry.name) {
      line.command = entry.command;
      found = true;
    }
  }
  if (!found) return Fail(L"unknown command '" + first + L"' (try 'quellon-play --help')");
  ++next;

  if (line.command == Command::kHelp) {
    // "help" alone, or "help COMMAND": that command's help.
    line.help = true;
    if (next < arguments.size()) {
      bool named = false;
      for (const auto& entry : kCommands) {
        if (arguments[next] == entry.name) {
          line.command = entry.command;
          named = true;
        }
      }
      if (!named) return Fail(L"unknown command '" + arguments[next] + L"' (try 'quellon-play --help')");
      if (next + 1 < arguments.size()) return Fail(L"unexpected argument '" + arguments[next + 1] + L"'");
    }
    result.ok = true;
    return result;
  }

  const std::wstring see = L" (see 'quellon-play " + CommandName(line.command) + L" --help')";
  bool optionsEnded = false;
  for (; next < arguments.size(); ++next) {
    std::wstring argument = arguments[next];
    if (optionsEnded || argument.empty() || argument[0] != L'-' || argument == L"-") {
      line.files.push_back(argument);
      continue;
    }
    if (argument == L"--") {
      optionsEnded = true;
      continue;
    }
    std::wstring value;
    bool hasValue = false;
    const size_t equals = argument.find(L'=');
    if (argument.rfind(L"--", 0) == 0 && equals != std::wstring::npos) {
      value = argument.substr(equals + 1);
      argument = argument.substr(0, equals);
      hasValue = true;
    }
    if (!Known(line.command, argument)) return Fail(L"unknown option '" + argument + L"'" + see);
    if (TakesValue(argument)) {
      if (!hasValue) {
        if (next + 1 >= arguments.size()) return Fail(L"option '" + argument + L"' needs a value" + see);
        value = arguments[++next];
      }
    } else if (hasValue) {
      return Fail(L"option '" + argument + L"' takes no value" + see);
    }

    if (argument == L"-h" || argument == L"--help") {
      line.help = true;
    } else if (argument == L"--plugin") {
      if (value.empty()) return Fail(L"option '--plugin' needs a file name" + see);
      line.pluginPath = value;
    } else if (argument == L"-o" || argument == L"--output") {
      if (value.empty()) return Fail(L"option '" + argument + L"' needs a file name" + see);
      line.outputPath = value;
    } else if (argument == L"--start") {
      if (!ParseNonNegativeInt(value, line.startMs)) {
        return Fail(L"option '--start' needs milliseconds from 0 to 2147483647, not '" + value + L"'");
      }
    } else if (argument == L"--max-seconds") {
      if (!ParseSeconds(value, line.maxMs)) {
        return Fail(L"option '--max-seconds' needs a number of seconds above 0 (up to 3 decimals), not '" +
                    value + L"'");
      }
    } else if (argument == L"--dsp-test") {
      line.dspTest = true;
    } else if (argument == L"-q" || argument == L"--quiet") {
      line.quiet = true;
    } else if (argument == L"--json") {
      line.json = true;
    }
  }
  if (line.help) {
    result.ok = true;
    return result;
  }

  const size_t count = line.files.size();
  switch (line.command) {
    case Command::kPlay:
    case Command::kInfoBox:
      if (count == 0) return Fail(L"no song file given" + see);
      if (count > 1) return Fail(L"one song file at a time, not " + std::to_wstring(count) + see);
      break;
    case Command::kInfo:
      if (count == 0) return Fail(L"no song file given" + see);
      break;
    default:
      if (count > 0) return Fail(L"unexpected argument '" + line.files[0] + L"'" + see);
      break;
  }
  result.ok = true;
  return result;
}

std::wstring HelpText(Command command) {
  switch (command) {
    case Command::kPlay:
      return L"usage: quellon-play play FILE [-o OUT.wav] [--start MS] [--max-seconds N] [options]\n"
             L"\n"
             L"Plays an MDX song through in_quellon.dll, as the media player would: to a WAV\n"
             L"file (16-bit stereo PCM, rendered faster than real time), or live through the\n"
             L"sound device. The song ends by itself: when the driver reports its end, or\n"
             L"after the fade the plug-in starts once it has looped 'Loop' times or played\n"
             L"'Qtime' minutes (settings in quellon.ini beside the plug-in).\n"
             L"\n"
             L"  -o, --output OUT.wav  write a WAV file instead of playing live (RF64 past 2 GiB)\n"
             L"  --start MS            start at this position, in milliseconds (a seek)\n"
             L"  --max-seconds N       stop after N seconds of audio (decimals allowed)\n"
             L"  --dsp-test            switch on the player's DSP hook with a test effect that\n"
             L"                        lengthens every block by a quarter (slower, lower)\n"
             L"  -q, --quiet           no progress bar and no status lines\n"
             L"  --plugin PATH         the plug-in to load (default: in_quellon.dll beside\n"
             L"                        quellon-play.exe)\n"
             L"\n"
             L"Live keys: space pause/resume, left/right seek 5 s back/ahead, q or Esc stop.\n"
             L"Exit status: 0 played, 1 the song or the output failed, 2 bad usage.\n";
    case Command::kInfo:
      return L"usage: quellon-play info FILE... [--json] [--plugin PATH]\n"
             L"\n"
             L"Prints the title and length of each song as the playlist shows them, one line\n"
             L"each, tab-separated: file, title, length (m:ss), length in ms. The plug-in\n"
             L"knows a length only once a song is loaded, so each song is loaded (not played)\n"
             L"to measure it. An unknown length shows as '?' and -1 (null in JSON).\n"
             L"\n"
             L"  --json         print a JSON array instead, one object per line:\n"
             L"                 {\"file\", \"title\", \"length_ms\", \"length\"}\n"
             L"  --plugin PATH  the plug-in to load\n"
             L"\n"
             L"Exit status: 0 all songs measured, 1 one or more could not be, 2 bad usage.\n";
    case Command::kAbout:
      return L"usage: quellon-play about [--plugin PATH]\n"
             L"\n"
             L"Shows the plug-in's About box (with the driver's version).\n";
    case Command::kConfig:
      return L"usage: quellon-play config [--plugin PATH]\n"
             L"\n"
             L"Shows the plug-in's configuration sheet. Confirmed settings are written to\n"
             L"quellon.ini beside the plug-in when quellon-play ends.\n";
    case Command::kInfoBox:
      return L"usage: quellon-play infobox FILE [--plugin PATH]\n"
             L"\n"
             L"Shows the plug-in's information box for a song file.\n"
             L"Exit status: 0 shown and closed, 1 the file could not be read, 2 bad usage.\n";
    case Command::kHelp:
      break;
  }
  return L"usage: quellon-play COMMAND [options]\n"
         L"\n"
         L"Runs the Quellon input plug-in (in_quellon.dll) the way the media player does.\n"
         L"\n"
         L"Commands:\n"
         L"  play FILE     play a song to a WAV file (-o OUT.wav) or live\n"
         L"  info FILE...  print title and length of songs\n"
         L"  about         show the plug-in's About box\n"
         L"  config        show the plug-in's configuration sheet\n"
         L"  infobox FILE  show the plug-in's information box for a song\n"
         L"\n"
         L"'quellon-play COMMAND --help' describes each command.\n"
         L"The plug-in is in_quellon.dll beside quellon-play.exe unless --plugin names\n"
         L"another; mxdrv.dll is looked for beside quellon-play.exe, then beside the\n"
         L"plug-in.\n"
         L"Exit status: 0 success, 1 failure, 2 bad usage.\n";
}
