/*
 * Parses quellon-play's wide-string arguments in three passes. ReadCommand takes the command word
 * (or -h/--help, or "help COMMAND"). ReadOptions sorts the rest into options and operands.
 * CheckOperands checks each command's operand count and parses the settings command's KEY=VALUE
 * operands. Each pass returns an error text that is empty on success, and the first error becomes
 * the whole result with ok left unset. Once help is requested, the later passes are skipped.
 * kCommands serves both FindCommand and CommandName, and HelpText builds each command's usage,
 * listing setting keys from kSettingKeys.
 */
#include "command_line.h"

#include <cwchar>

namespace {

struct CommandEntry {
  const wchar_t* name;
  Command command;
};

// "help" is a row so that it parses as a command word, though CommandName never returns it.
constexpr CommandEntry kCommands[] = {
    {L"play", Command::kPlay},     {L"info", Command::kInfo},       {L"about", Command::kAbout},
    {L"config", Command::kConfig}, {L"infobox", Command::kInfoBox}, {L"settings", Command::kSettings},
    {L"help", Command::kHelp},
};

// Options that take a value, and the commands that know them.
bool TakesValue(const std::wstring& name) {
  // Only consulted after Known accepts the option. A listed option then consumes the next argument
  // unless written as --name=value.
  return name == L"--plugin" || name == L"-o" || name == L"--output" || name == L"--start" || name == L"--max-seconds";
}

// At most 10 digits, accumulated in 64 bits, so even 9999999999 cannot overflow before the
// INT32_MAX check: "2147483647" passes, "2147483648" fails. No sign is accepted. `value` is
// written only on success.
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
  // Splits at the first dot; a second dot lands in the fraction and fails its digit check.
  const size_t dot = text.find(L'.');
  const std::wstring whole = text.substr(0, dot);
  const std::wstring fraction = dot == std::wstring::npos ? L"" : text.substr(dot + 1);
  if (whole.empty() && fraction.empty()) return false;
  // "2." is rejected, while ".5" passes with an empty whole part that counts as 0.
  if (whole.size() > 8 || fraction.size() > 3 || (dot != std::wstring::npos && fraction.empty())) return false;
  int64_t result = 0;
  for (wchar_t c : whole) {
    if (c < L'0' || c > L'9') return false;
    result = result * 10 + (c - L'0');
  }
  int64_t thousandths = 0;
  // The fraction is padded to three digits: "2.5" gives 2 * 1000 + 500 = 2500 ms.
  for (size_t i = 0; i < 3; ++i) {
    const wchar_t c = i < fraction.size() ? fraction[i] : L'0';
    if (c < L'0' || c > L'9') return false;
    thousandths = thousandths * 10 + (c - L'0');
  }
  ms = result * 1000 + thousandths;
  // "0" and "0.000" give 0 and fail. Eight whole digits allow up to 99999999 s, so the 10^10 ms
  // upper bound is checked here.
  return ms > 0 && ms <= 10'000'000'000LL;
}

// A signed decimal 32-bit number, as the plug-in writes its settings ("-2",
// "44100"); the result is that text without a plus sign or leading zeros.
bool ParseSettingNumber(const std::wstring& text, std::wstring& canonical) {
  const bool hasSign = !text.empty() && (text[0] == L'-' || text[0] == L'+');
  const bool negative = hasSign && text[0] == L'-';
  size_t at = hasSign ? 1 : 0;
  // Rejects empty text and a lone sign. The 10-digit cap keeps the 64-bit magnitude from
  // overflowing before the range check.
  if (at == text.size() || text.size() - at > 10) return false;
  int64_t magnitude = 0;
  for (; at < text.size(); ++at) {
    if (text[at] < L'0' || text[at] > L'9') return false;
    magnitude = magnitude * 10 + (text[at] - L'0');
  }
  const int64_t value = negative ? -magnitude : magnitude;
  if (value < INT32_MIN || value > INT32_MAX) return false;
  // Canonical form, e.g. "+007" becomes "7" and "-0" becomes "0".
  canonical = std::to_wstring(value);
  return true;
}

// The keys' names, comma-separated; `kind` picks one kind only.
std::wstring KeyList(const SettingKind* kind = nullptr) {
  std::wstring list;
  for (const SettingKeyInfo& key : kSettingKeys) {
    // With no kind given, every key is listed.
    if (kind == nullptr || key.kind == *kind) list += (list.empty() ? L"" : L", ") + std::wstring(key.name);
  }
  return list;
}

// `text` broken into lines of at most 79 characters at its spaces, each ending in
// a newline.
std::wstring Wrapped(const std::wstring& text) {
  constexpr size_t kWidth = 79;
  std::wstring out, line;
  size_t at = 0;
  while (at < text.size()) {
    // A word is everything up to the next space. Words are never split, so a word over 79
    // characters becomes a line of its own.
    size_t space = text.find(L' ', at);
    if (space == std::wstring::npos) space = text.size();
    const std::wstring word = text.substr(at, space - at);
    // Breaks only when the line already holds text, so every line takes at least one word.
    if (!line.empty() && line.size() + 1 + word.size() > kWidth) {
      out += line + L"\n";
      line.clear();
    }
    line += (line.empty() ? L"" : L" ") + word;
    at = space + 1;
  }
  return out + line + L"\n";
}

// KEY=VALUE: a known key (any letter case, as the settings file compares them) and
// a value it can hold. Returns an error text, or empty.
std::wstring ParseAssignment(const std::wstring& text, SettingAssignment& assignment) {
  // Splits at the first '=', so a value may itself contain '=': "PDX=a=b" gives the value "a=b".
  const size_t equals = text.find(L'=');
  if (equals == std::wstring::npos) return L"'" + text + L"' is not KEY=VALUE";
  const std::wstring name = text.substr(0, equals);
  const std::wstring value = text.substr(equals + 1);
  const SettingKeyInfo* key = FindSettingKey(name.c_str());
  if (key == nullptr) return L"unknown setting '" + name + L"' (known: " + KeyList() + L")";
  assignment.key = key;
  // A folder value is stored as given; only an empty one is refused.
  if (key->kind == SettingKind::kFolder) {
    if (value.empty()) return std::wstring(key->name) + L" needs a folder";
    assignment.value = value;
    return L"";
  }
  // Numbers are stored in ParseSettingNumber's canonical text.
  if (!ParseSettingNumber(value, assignment.value)) {
    return std::wstring(key->name) + L" needs a whole number (-2147483648 to 2147483647), not '" + value + L"'";
  }
  return L"";
}

// A result with only the error set; ok is set true only on ParseCommandLine's success path.
ParsedCommandLine Fail(const std::wstring& error) {
  ParsedCommandLine result;
  result.error = error;
  return result;
}

// --plugin and the help options are known to every command. Any other option is known only to its
// own command, so --json with play is "unknown".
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

// Help maps to the program's own name rather than to the word "help".
std::wstring CommandName(Command command) {
  for (const auto& entry : kCommands) {
    if (entry.command == command && command != Command::kHelp) return entry.name;
  }
  return L"quellon-play";
}

namespace {

// The command named by `word`, or false.
bool FindCommand(const std::wstring& word, Command& command) {
  for (const auto& entry : kCommands) {
    if (word == entry.name) {
      command = entry.command;
      return true;
    }
  }
  return false;
}

// Reads the command word, or -h/--help, into `line`; "help COMMAND" asks for that
// command's help. Returns an error text, or empty.
std::wstring ReadCommand(const std::vector<std::wstring>& arguments, size_t& next, CommandLine& line) {
  // ParseCommandLine has already refused an empty list, so `next` indexes a real argument.
  const std::wstring& first = arguments[next];
  if (first == L"-h" || first == L"--help") {
    line.command = Command::kHelp;
    line.help = true;
    ++next;
    return {};
  }
  if (!FindCommand(first, line.command)) return L"unknown command '" + first + L"' (try 'quellon-play --help')";
  ++next;
  if (line.command != Command::kHelp) return {};

  line.help = true;
  // "help" alone keeps kHelp and gets the general text. "help play" switches to play with help
  // set. Anything further is an error.
  if (next < arguments.size()) {
    if (!FindCommand(arguments[next], line.command)) {
      return L"unknown command '" + arguments[next] + L"' (try 'quellon-play --help')";
    }
    if (next + 1 < arguments.size()) return L"unexpected argument '" + arguments[next + 1] + L"'";
  }
  return {};
}

// Stores one option, already known to the command and given its value when it
// takes one. Returns an error text, or empty.
std::wstring ApplyOption(const std::wstring& option, const std::wstring& value, const std::wstring& see,
                         CommandLine& line) {
  if (option == L"-h" || option == L"--help") {
    line.help = true;
  } else if (option == L"--plugin") {
    // Reached as empty when written as "--plugin=".
    if (value.empty()) return L"option '--plugin' needs a file name" + see;
    line.pluginPath = value;
  } else if (option == L"-o" || option == L"--output") {
    if (value.empty()) return L"option '" + option + L"' needs a file name" + see;
    line.outputPath = value;
  } else if (option == L"--start") {
    if (!ParseNonNegativeInt(value, line.startMs)) {
      return L"option '--start' needs milliseconds from 0 to 2147483647, not '" + value + L"'";
    }
  } else if (option == L"--max-seconds") {
    if (!ParseSeconds(value, line.maxMs)) {
      return L"option '--max-seconds' needs a number of seconds above 0 (up to 3 decimals), not '" + value + L"'";
    }
  } else if (option == L"--dsp-test") {
    line.dspTest = true;
  } else if (option == L"-q" || option == L"--quiet") {
    line.quiet = true;
  } else if (option == L"--json") {
    line.json = true;
  }
  return {};
}

// Reads the options and the operands after the command word. Returns an error
// text, or empty.
std::wstring ReadOptions(const std::vector<std::wstring>& arguments, size_t next, const std::wstring& see,
                         CommandLine& line) {
  bool optionsEnded = false;
  for (; next < arguments.size(); ++next) {
    std::wstring argument = arguments[next];
    // A lone "-", any argument not starting with '-', and everything after "--" (even "-x") become
    // operands.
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
    // Only long options split at '=': "--start=500" gives "--start" and "500", while "-o=x" stays
    // whole and is rejected as unknown.
    if (argument.rfind(L"--", 0) == 0 && equals != std::wstring::npos) {
      value = argument.substr(equals + 1);
      argument = argument.substr(0, equals);
      hasValue = true;
    }
    // Checking Known before TakesValue keeps an unknown option from swallowing the next argument.
    if (!Known(line.command, argument)) return L"unknown option '" + argument + L"'" + see;
    if (TakesValue(argument)) {
      if (!hasValue) {
        if (next + 1 >= arguments.size()) return L"option '" + argument + L"' needs a value" + see;
        // The next argument is taken whatever it looks like: "-o -q" writes to a file named "-q".
        value = arguments[++next];
      }
    } else if (hasValue) {
      return L"option '" + argument + L"' takes no value" + see;
    }
    const std::wstring error = ApplyOption(argument, value, see, line);
    if (!error.empty()) return error;
  }
  return {};
}

// Checks that the command got the operands it takes; the settings command's are
// all parsed before anything is written. Returns an error text, or empty.
std::wstring CheckOperands(const std::wstring& see, CommandLine& line) {
  const size_t count = line.files.size();
  switch (line.command) {
    // These two take exactly one song file.
    case Command::kPlay:
    case Command::kInfoBox:
      if (count == 0) return L"no song file given" + see;
      if (count > 1) return L"one song file at a time, not " + std::to_wstring(count) + see;
      break;
    case Command::kInfo:
      if (count == 0) return L"no song file given" + see;
      break;
    case Command::kSettings:
      // The first bad assignment returns an error before anything is written. The operands are
      // then cleared, so on success the settings live only in `assignments`.
      for (const std::wstring& text : line.files) {
        SettingAssignment assignment;
        const std::wstring error = ParseAssignment(text, assignment);
        if (!error.empty()) return error + see;
        line.assignments.push_back(assignment);
      }
      line.files.clear();
      break;
    default:
      // about, config and help take no operands.
      if (count > 0) return L"unexpected argument '" + line.files[0] + L"'" + see;
      break;
  }
  return {};
}

}  // namespace

ParsedCommandLine ParseCommandLine(const std::vector<std::wstring>& arguments) {
  if (arguments.empty()) return Fail(L"no command given (try 'quellon-play --help')");
  ParsedCommandLine result;
  CommandLine& line = result.line;
  size_t next = 0;
  std::wstring error = ReadCommand(arguments, next, line);
  if (error.empty() && !line.help) {
    // Built only once the command is known, for hints such as "(see 'quellon-play play --help')".
    const std::wstring see = L" (see 'quellon-play " + CommandName(line.command) + L" --help')";
    error = ReadOptions(arguments, next, see, line);
    if (error.empty() && !line.help) error = CheckOperands(see, line);
  }
  if (!error.empty()) return Fail(error);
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
             L"Prints the title and lengths of each song, one line each, tab-separated:\n"
             L"file, title, length (m:ss), length in ms, plays (m:ss), plays in ms, what\n"
             L"ends it ('song end', or 'Qtime N' when the time limit cuts the song), the\n"
             L"sample bank the song names ('-': none) and where it was found ('not found').\n"
             L"The length is what the plug-in measures and the playlist shows ('Loop' loops\n"
             L"and the fade); 'plays' is what a playback really lasts with the settings in\n"
             L"quellon.ini (the fade then starts after 'Qtime' minutes). The plug-in knows a\n"
             L"length only once a song is loaded, so each song is loaded (not played) to\n"
             L"measure it. An unknown length shows as '?' and -1 (null in JSON). A sample\n"
             L"bank the song names but that is found nowhere is warned about on stderr.\n"
             L"\n"
             L"  --json         print a JSON array instead, one object per line:\n"
             L"                 {\"file\", \"title\", \"length_ms\", \"length\", \"plays_ms\",\n"
             L"                 \"plays\", \"ends_by\", \"fade_start_ms\" (null: the plug-in does\n"
             L"                 not say), \"pdx\" (the bank's name or null), \"pdx_path\" (where\n"
             L"                 it was found, or null), \"pdx_found_in\" (\"song folder\", \"pdx\n"
             L"                 folder\" or null)}\n"
             L"  --plugin PATH  the plug-in to load\n"
             L"\n"
             L"Exit status: 0 all songs measured, 1 one or more could not be read, 2 bad usage.\n";
    case Command::kSettings: {
      // Named constants because KeyList takes a pointer to its kind.
      constexpr SettingKind kNumber = SettingKind::kNumber;
      constexpr SettingKind kFolder = SettingKind::kFolder;
      return L"usage: quellon-play settings [KEY=VALUE...] [--plugin PATH]\n"
             L"\n"
             L"Without arguments, prints the settings the plug-in uses and the file they\n"
             L"come from (quellon.ini beside the plug-in), one KEY=VALUE a line; a value\n"
             L"the file does not hold is marked (default), a value the plug-in reads\n"
             L"differently from its text shows that text.\n"
             L"With KEY=VALUE arguments, writes them to that file the way the plug-in reads\n"
             L"them (section Switch for numbers, Path for PDX; a new file is UTF-16).\n" +
             Wrapped(L"Keys: " + KeyList(&kNumber) + L" (whole numbers) and " + KeyList(&kFolder) + L" (a folder).") +
             L"\n"
             L"Exit status: 0 done, 1 the file could not be written, 2 bad usage (an unknown\n"
             L"key or a value that is not a whole number; nothing is written then).\n";
    }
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
    // Breaks out to the general usage text below.
    case Command::kHelp: break;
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
         L"  settings      print the settings, or set them (KEY=VALUE...)\n"
         L"\n"
         L"'quellon-play COMMAND --help' describes each command.\n"
         L"The plug-in is in_quellon.dll beside quellon-play.exe unless --plugin names\n"
         L"another; mxdrv.dll is looked for beside quellon-play.exe, then beside the\n"
         L"plug-in.\n"
         L"Exit status: 0 success, 1 failure, 2 bad usage.\n";
}
