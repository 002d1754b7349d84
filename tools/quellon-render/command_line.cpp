/*
 * Turns the argument list into a CommandLine and builds the usage text. ParseCommandLine walks the
 * arguments once: flags set booleans, and options that take a value take the next argument through
 * a local helper. The numeric settings are found in kNumberOptions and stored through a member
 * pointer once ReadNumber has checked their range, and any other argument not starting with '-'
 * becomes an input. The checks on how options combine run only after the walk, so the order of
 * options on the line does not matter.
 */
#include "command_line.h"

#include <cerrno>
#include <cstdlib>

#include "driver.h"
#include "song_collection.h"

namespace {

// A whole number in [minimum, maximum]; "0x" starts a hexadecimal one.
bool ReadNumber(const std::string& text, long long minimum, long long maximum, int32_t& value) {
  if (text.empty()) return false;
  // The prefix needs at least one character after it, so "0x" alone is read as decimal and fails
  // on the 'x'.
  const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  char* end = nullptr;
  errno = 0;
  // With the prefix, parsing starts after it in base 16; e.g. "0xFF" and "255" both read 255.
  const long long number = std::strtoll(text.c_str() + (hex ? 2 : 0), &end, hex ? 16 : 10);
  // Rejects overflow (errno), anything after the digits, a minus sign after the hex prefix (which
  // strtoll would otherwise read as negative) and values out of range.
  if (errno != 0 || end == nullptr || *end != 0 || (hex && text[2] == '-') || number < minimum || number > maximum) {
    return false;
  }
  // The narrowing is exact because every range passed here fits in int32_t.
  value = static_cast<int32_t>(number);
  return true;
}

struct NumberOption {
  const char* name;
  // Member pointer to the setting the value is stored in, so a single loop handles every numeric
  // option.
  int32_t RenderSettings::*field;
  long long minimum;
  long long maximum;
  const char* range;  // as the error names it
};

// The plug-in uses these settings with the same meaning; the ranges are what our
// driver can do (the plug-in's settings sheet keeps narrower ones).
const NumberOption kNumberOptions[] = {
    {"--rate", &RenderSettings::sampleRate, kMinOutputRate, kMaxOutputRate, "8000 to 192000 Hz"},
    {"--loops", &RenderSettings::loops, 0, 65535, "0 to 65535"},
    {"--max-time", &RenderSettings::maxMinutes, 0, 1440, "0 to 1440 minutes"},
    {"--fade-time", &RenderSettings::fadeTime, 0, 255, "0 to 255"},
    {"--volume", &RenderSettings::totalVolume, 0, 1000, "0 to 1000 %"},
    {"--pcm8", &RenderSettings::pcm8, 0, 1, "0 or 1"},
    {"--mask", &RenderSettings::channelMask, 0, 0xFFFF, "0 to 0xFFFF"},
};

// The plug-in's default of a setting, as the usage text shows it. Appended piece by
// piece: GCC 12 at -O3 warns falsely (-Wrestrict) about "(" + std::string.
std::string Default(SettingId id) {
  std::string text = "(";
  text += std::to_string(SettingDefault(id));
  text += ")\n";
  return text;
}

}  // namespace

// The defaults shown come from SettingDefault, so the text follows the plug-in's values; the rate
// line shows both the tool's default and the plug-in's.
std::string UsageText() {
  return "usage: quellon-render [options] SONG_OR_FOLDER... -o OUTDIR\n"
         "       quellon-render --info [--json] [options] SONG_OR_FOLDER...\n"
         "Renders MDX songs (folders: every *.mdx in them, recursively) to WAV or FLAC\n"
         "files, or writes their chip writes as VGM logs, under OUTDIR, named as the\n"
         "songs are under the folders given.\n"
         "  -o DIR            where the files go\n"
         "  -j N              songs rendered at once (default: one per core)\n"
         "  --format wav|flac|vgm  file format (default wav); vgm: VGM 1.71, the YM2151\n"
         "                    and a nine-track song's ADPCM, one pass and the loop (the\n"
         "                    settings below but --pdx-dir do not apply; a sixteen-track\n"
         "                    song's eight PCM channels cannot be written)\n"
         "  --force           replace files that exist (default: such a song fails)\n"
         "  --stems           per song a folder (its file name without the extension) with\n"
         "                    mix.wav and one file per channel that sounds: fm1-fm8,\n"
         "                    adpcm or pcm1-pcm8; they line up and add up to the mix\n"
         "  -q, --quiet       no progress display\n"
         "  --info            print title, PDX bank, length, what plays, the channels that\n"
         "                    sound and the loop; render nothing\n"
         "  --json            with --info: one JSON array\n"
         "Settings, as the plug-in's (its defaults, but for the rate):\n"
         "  --rate HZ         sample rate, 8000 to 192000 (" +
         std::to_string(kRenderDefaultRateHz) + "; the plug-in's is " +
         std::to_string(SettingDefault(SettingId::kSampleRate)) + ")\n  --loops N         loops before the fade " +
         Default(SettingId::kLoop) + "  --max-time MIN    minutes after which the fade starts anyway " +
         Default(SettingId::kQtime) + "  --fade-time N     fade speed: the fade lasts 256 ms x (N + 1) " +
         Default(SettingId::kFadeTime) + "  --volume PCT      total volume in % " + Default(SettingId::kTotalVolume) +
         "  --pcm8 0|1        eight PCM channels for sixteen-track songs " + Default(SettingId::kPcm8) +
         "  --mask N          channels to silence: bits 0-7 FM 1-8, bits 8-15 PCM 1-8 (0)\n"
         "  --pdx-dir DIR     folder searched for PDX banks after the song's own\n"
         "Exit status: 0 all rendered, 1 some failed (one line each on stderr), 2 bad usage.\n";
}

// A later option overrides an earlier one, and flags may repeat.
bool ParseCommandLine(const std::vector<std::string>& arguments, CommandLine& line, std::string& error) {
  bool haveOutput = false;
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    // The value of an option that takes one.
    const auto value = [&](std::string& into) {
      // An option given as the last argument has no value and fails.
      if (i + 1 >= arguments.size()) {
        error = argument + " needs a value";
        return false;
      }
      // The pre-increment consumes the value, so the loop does not read it again as an argument.
      into = arguments[++i];
      return true;
    };
    std::string text;
    if (argument == "--help" || argument == "-h") {
      line.help = true;
    } else if (argument == "--info") {
      line.info = true;
    } else if (argument == "--json") {
      line.json = true;
    } else if (argument == "--stems") {
      line.stems = true;
    } else if (argument == "--force") {
      line.force = true;
    } else if (argument == "-q" || argument == "--quiet") {
      line.quiet = true;
    } else if (argument == "-o") {
      if (!value(text)) return false;
      line.outputDirectory = PathFromUtf8(text);
      // An empty -o value leaves haveOutput false, so it fails the check after the loop just like
      // a missing -o.
      haveOutput = !text.empty();
    } else if (argument == "--pdx-dir") {
      if (!value(text)) return false;
      line.settings.pdxDirectory = PathFromUtf8(text);
    } else if (argument == "-j") {
      int32_t jobs = 0;
      if (!value(text)) return false;
      // The value 0, which means one job per core, is only the default and cannot be given with
      // -j.
      if (!ReadNumber(text, 1, 1024, jobs)) {
        error = "-j takes 1 to 1024, not '" + text + "'";
        return false;
      }
      line.jobs = jobs;
    } else if (argument == "--format") {
      if (!value(text)) return false;
      if (text != "wav" && text != "flac" && text != "vgm") {
        error = "--format takes wav, flac or vgm, not '" + text + "'";
        return false;
      }
      line.format = text == "flac" ? AudioFormat::kFlac : text == "vgm" ? AudioFormat::kVgm : AudioFormat::kWav;
    } else if (argument.size() > 1 && argument[0] == '-') {
      const NumberOption* option = nullptr;
      for (const NumberOption& candidate : kNumberOptions) {
        // There is no break; the names in the table are distinct, so at most one candidate
        // matches.
        if (argument == candidate.name) option = &candidate;
      }
      if (option == nullptr) {
        error = "unknown option " + argument;
        return false;
      }
      if (!value(text)) return false;
      // ReadNumber stores only on success, so a bad value leaves the setting untouched.
      if (!ReadNumber(text, option->minimum, option->maximum, line.settings.*option->field)) {
        error = argument + " takes a whole number, " + option->range + ", not '" + text + "'";
        return false;
      }
    } else {
      line.inputs.push_back(PathFromUtf8(argument));
    }
  }
  // --help skips every later check, even when no inputs are given.
  if (line.help) return true;
  if (line.inputs.empty()) {
    error = "no song or folder given";
    return false;
  }
  if (line.stems && line.info) {
    error = "--stems goes without --info";
    return false;
  }
  // A VGM file logs the chips, not their sound: there is no channel's audio to split.
  if (line.stems && line.format == AudioFormat::kVgm) {
    error = "--stems writes audio: use it with --format wav or flac";
    return false;
  }
  if (line.json && !line.info) {
    error = "--json goes with --info";
    return false;
  }
  // --info needs no output folder; every other run does.
  if (!line.info && !haveOutput) {
    error = "no output folder: give -o OUTDIR";
    return false;
  }
  // Asked only once the usage itself is valid; the libsndfile writer accepts every format.
  if (!AudioFormatAvailable(line.format)) {
    error = "this build writes WAV only";
    return false;
  }
  return true;
}
