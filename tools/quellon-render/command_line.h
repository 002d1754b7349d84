// quellon-render's command line: what to render or describe, where to, and the
// settings. Parsing only; nothing is read or written here.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "audio_file.h"
#include "render_settings.h"

struct CommandLine {
  std::vector<std::filesystem::path> inputs;  // songs and folders
  std::filesystem::path outputDirectory;
  bool info = false;
  bool json = false;
  bool force = false;
  bool quiet = false;
  bool help = false;
  bool stems = false;  // a folder per song: the mix and a file per channel
  int jobs = 0;        // 0: one per core
  AudioFormat format = AudioFormat::kWav;
  RenderSettings settings;
};

// Parses the arguments after the program's name. False with `error` set for bad
// usage.
bool ParseCommandLine(const std::vector<std::string>& arguments, CommandLine& line, std::string& error);

// The usage text that --help prints.
std::string UsageText();
