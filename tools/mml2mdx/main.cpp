// mml2mdx [--dialect standard|quellon] IN.mml OUT.mdx: compiles a music-macro text
// into an MDX song file and prints what each track came to.
#include "exit_status.h"
#include "file_io.h"
#include "mml_compiler.h"
#include "sequencer.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr char kUsage[] =
    "usage: mml2mdx [--dialect standard|quellon] IN.mml OUT.mdx   compile a music-macro text into an MDX song\n"
    "       mml2mdx --help\n"
    "The text is in the standard MML dialect unless --dialect quellon names our own.\n"
    "Prints the song's size and each track's length; errors come as IN.mml:line:column.\n";

void PrintSummary(const MmlResult& result) {
  const int timerB = result.timerB >= 0 ? result.timerB : kDefaultTimerB;
  const double clock = SecondsPerClock(timerB);
  std::printf("%zu bytes, Timer B %d (%.2f quarter notes per minute)\n", result.mdx.size(), timerB,
              60.0 / (48 * clock));
  for (int i = 0; i < kMmlTrackCount; ++i) {
    const MmlTrackInfo& t = result.tracks[i];
    // Tracks that never advance a clock are left out of the summary.
    if (t.clocks == 0) continue;
    std::printf("  %c: %llu clocks (%.2f s)", kTrackNames[i], static_cast<unsigned long long>(t.clocks),
                t.clocks * clock);
    if (t.loops) {
      // The loop body is the length of one pass minus the clocks before the loop point.
      unsigned long long body = t.clocks - t.loopClocks;
      std::printf(", loop from clock %llu, %llu clocks (%.2f s) per loop",
                  static_cast<unsigned long long>(t.loopClocks), body, body * clock);
    }
    std::printf("\n");
  }
}

}  // namespace

int main(int argc, char** argv) {
  ReportFileSizeLimitAsError();
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(kUsage, stdout);
    return kExitOk;
  }
  MmlDialect dialect = MmlDialect::kStandard;
  // --dialect is accepted only as the first of exactly four arguments. Shifting argv by two then
  // leaves the same argc of 3 and argv layout as a call without the option.
  if (argc == 5 && std::strcmp(argv[1], "--dialect") == 0) {
    if (std::strcmp(argv[2], "quellon") == 0) {
      dialect = MmlDialect::kQuellon;
    } else if (std::strcmp(argv[2], "standard") != 0) {
      std::fprintf(stderr, "mml2mdx: unknown dialect '%s' (standard, quellon)\n", argv[2]);
      return kExitUsage;
    }
    argv += 2;
    argc -= 2;
  }
  if (argc != 3) {
    std::fputs(kUsage, stderr);
    return kExitUsage;
  }
  std::vector<uint8_t> bytes;
  const FileResult read = ReadWholeFile(argv[1], bytes);
  if (!read.ok) {
    std::fprintf(stderr, "mml2mdx: cannot read %s: %s\n", argv[1], read.reason.c_str());
    return kExitFailed;
  }
  // The file's raw bytes are handed over as text; line and column in an error count bytes, not
  // characters.
  MmlResult result = CompileMml(std::string(bytes.begin(), bytes.end()), dialect);
  if (!result.ok) {
    std::fprintf(stderr, "%s\n", FormatMmlError(result.error, argv[1]).c_str());
    return kExitFailed;
  }
  // The summary is printed only after the song has been written, so a failed write prints nothing
  // on stdout.
  const FileResult written = WriteWholeFile(argv[2], result.mdx);
  if (!written.ok) {
    std::fprintf(stderr, "mml2mdx: cannot write %s: %s\n", argv[2], written.reason.c_str());
    return kExitFailed;
  }
  PrintSummary(result);
  return kExitOk;
}
