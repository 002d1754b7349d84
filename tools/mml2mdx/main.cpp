// mml2mdx [--dialect standard|quellon] IN.mml OUT.mdx: compiles a music-macro text
// into an MDX song file and prints what each track came to.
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

bool ReadTextFile(const char* path, std::string& text) {
  FILE* file = std::fopen(path, "rb");
  if (!file) return false;
  char buffer[65536];
  size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, got);
  bool ok = !std::ferror(file);
  std::fclose(file);
  return ok;
}

bool WriteBytesFile(const char* path, const std::vector<uint8_t>& bytes) {
  FILE* file = std::fopen(path, "wb");
  if (!file) return false;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  return std::fclose(file) == 0 && ok;
}

void PrintSummary(const MmlResult& result) {
  const int timerB = result.timerB >= 0 ? result.timerB : kDefaultTimerB;
  const double clock = SecondsPerClock(timerB);
  std::printf("%zu bytes, Timer B %d (%.2f quarter notes per minute)\n", result.mdx.size(), timerB,
              60.0 / (48 * clock));
  for (int i = 0; i < kMmlTrackCount; ++i) {
    const MmlTrackInfo& t = result.tracks[i];
    if (t.clocks == 0) continue;
    std::printf("  %c: %llu clocks (%.2f s)", kTrackNames[i], static_cast<unsigned long long>(t.clocks),
                t.clocks * clock);
    if (t.loops) {
      unsigned long long body = t.clocks - t.loopClocks;
      std::printf(", loop from clock %llu, %llu clocks (%.2f s) per loop",
                  static_cast<unsigned long long>(t.loopClocks), body, body * clock);
    }
    std::printf("\n");
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  MmlDialect dialect = MmlDialect::kStandard;
  if (argc == 5 && std::strcmp(argv[1], "--dialect") == 0) {
    if (std::strcmp(argv[2], "quellon") == 0) {
      dialect = MmlDialect::kQuellon;
    } else if (std::strcmp(argv[2], "standard") != 0) {
      std::fprintf(stderr, "mml2mdx: unknown dialect '%s' (standard, quellon)\n", argv[2]);
      return 2;
    }
    argv += 2;
    argc -= 2;
  }
  if (argc != 3) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  std::string text;
  if (!ReadTextFile(argv[1], text)) {
    std::fprintf(stderr, "mml2mdx: cannot read %s\n", argv[1]);
    return 2;
  }
  MmlResult result = CompileMml(text, dialect);
  if (!result.ok) {
    std::fprintf(stderr, "%s\n", FormatMmlError(result.error, argv[1]).c_str());
    return 1;
  }
  if (!WriteBytesFile(argv[2], result.mdx)) {
    std::fprintf(stderr, "mml2mdx: cannot write %s\n", argv[2]);
    return 2;
  }
  PrintSummary(result);
  return 0;
}
