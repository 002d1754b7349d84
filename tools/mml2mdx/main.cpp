// mml2mdx [--dialect standard|quellon] IN.mml OUT.mdx: compiles a music-macro text
// into an MDX song file and prints what each track came to.
#include "mml_compiler.h"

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

bool read_file(const char* path, std::string& text) {
  FILE* file = std::fopen(path, "rb");
  if (!file) return false;
  char buffer[65536];
  size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, got);
  bool ok = !std::ferror(file);
  std::fclose(file);
  return ok;
}

bool write_file(const char* path, const std::vector<uint8_t>& bytes) {
  FILE* file = std::fopen(path, "wb");
  if (!file) return false;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  return std::fclose(file) == 0 && ok;
}

void print_summary(const MmlResult& result) {
  const int timer_b = result.TimerB >= 0 ? result.TimerB : 200;  // the driver's default
  const double clock = seconds_per_clock(timer_b);
  std::printf("%zu bytes, Timer B %d (%.2f quarter notes per minute)\n", result.Mdx.size(), timer_b,
              60.0 / (48 * clock));
  const char names[] = "ABCDEFGHP";
  for (int i = 0; i < kMmlTrackCount; ++i) {
    const MmlTrackInfo& t = result.Tracks[i];
    if (t.Clocks == 0) continue;
    std::printf("  %c: %llu clocks (%.2f s)", names[i], static_cast<unsigned long long>(t.Clocks), t.Clocks * clock);
    if (t.Loops) {
      unsigned long long body = t.Clocks - t.LoopClocks;
      std::printf(", loop from clock %llu, %llu clocks (%.2f s) per loop", static_cast<unsigned long long>(t.LoopClocks),
                  body, body * clock);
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
  if (!read_file(argv[1], text)) {
    std::fprintf(stderr, "mml2mdx: cannot read %s\n", argv[1]);
    return 2;
  }
  MmlResult result = compile_mml(text, dialect);
  if (!result.Ok) {
    std::fprintf(stderr, "%s\n", format_mml_error(result.Error, argv[1]).c_str());
    return 1;
  }
  if (!write_file(argv[2], result.Mdx)) {
    std::fprintf(stderr, "mml2mdx: cannot write %s\n", argv[2]);
    return 2;
  }
  print_summary(result);
  return 0;
}
