// quellon-render: renders whole collections of MDX songs to WAV or FLAC files
// through the driver engine, without the plug-in or a player.
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#endif

#include "batch_render.h"
#include "command_line.h"
#include "exit_status.h"
#include "file_io.h"
#include "info_report.h"
#include "terminal.h"

namespace {

// Parses the command line, then prints usage, prints the --info report, or renders. The exit
// status is kExitUsage for bad usage, otherwise kExitFailed when any input or song failed.
int Run(const std::vector<std::string>& arguments) {
  ReportFileSizeLimitAsError();
  CommandLine line;
  std::string error;
  if (!ParseCommandLine(arguments, line, error)) {
    std::fprintf(stderr, "quellon-render: %s\n%s", error.c_str(), UsageText().c_str());
    return kExitUsage;
  }
  if (line.help) {
    std::fputs(UsageText().c_str(), stdout);
    return kExitOk;
  }
  std::vector<SongProblem> problems;
  // --info uses no output folder, and --stems gives no extension because each song's output is a
  // folder.
  const SongList songs = CollectSongs(line.inputs, line.info ? std::filesystem::path() : line.outputDirectory,
                                      line.stems ? "" : AudioFormatExtension(line.format), problems);
  for (const SongProblem& problem : problems) {
    std::fprintf(stderr, "quellon-render: %s: %s\n", problem.shown.c_str(), problem.reason.c_str());
  }
  // Inputs that could not be collected count as failures in both the exit status and the summary.
  int failed = static_cast<int>(problems.size());
  if (line.info) {
    failed += PrintInfo(songs, line.settings, line.json);
    return failed > 0 ? kExitFailed : kExitOk;
  }
  BatchOptions options;
  // Without -j, one worker per hardware thread; hardware_concurrency may return 0, hence the floor
  // of 1.
  options.jobs = line.jobs > 0 ? line.jobs : std::max(1u, std::thread::hardware_concurrency());
  options.format = line.format;
  options.force = line.force;
  options.stems = line.stems;
  // The progress line goes only to a terminal, so a redirected stderr gets just the error lines
  // and the summary.
  options.progress = !line.quiet && IsTerminal(StdStream::kErr);
  const BatchOutcome outcome = RenderBatch(songs, line.settings, options);
  failed += outcome.failed;
  if (!line.quiet) {
    // The frame total is counted at this same rate, VGM songs included.
    const double audioSeconds = static_cast<double>(outcome.frames) / line.settings.sampleRate;
    std::fprintf(stderr, "quellon-render: %d rendered, %d failed; %.1f s of audio in %.2f s (%.0fx real time)\n",
                 outcome.rendered, failed, audioSeconds, outcome.seconds,
                 outcome.seconds > 0 ? audioSeconds / outcome.seconds : 0.0);
  }
  return failed > 0 ? kExitFailed : kExitOk;
}

}  // namespace

#if defined(_WIN32)
int wmain(int argc, wchar_t** argv) {
  // Arguments as UTF-8, as the rest of the program takes text.
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) {
    // The first call asks for the size with the terminating null; the second fills the buffer, and
    // the null is trimmed after.
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, nullptr, 0, nullptr, nullptr);
    // At least one byte, so the trim below still has a byte to remove when the conversion yields
    // nothing.
    std::string text(bytes > 0 ? static_cast<size_t>(bytes) : 1, '\0');
    WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, text.data(), bytes, nullptr, nullptr);
    text.resize(text.size() - 1);
    arguments.push_back(text);
  }
  // Sets the console output code page to UTF-8 so that the program's UTF-8 text displays as
  // written.
  SetConsoleOutputCP(CP_UTF8);
  return Run(arguments);
}
#else
int main(int argc, char** argv) { return Run(std::vector<std::string>(argv + 1, argv + argc)); }
#endif
