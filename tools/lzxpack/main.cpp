// lzxpack: packs a song or a sample bank as the plug-in reads it, or unpacks it.
//   lzxpack IN OUT       pack IN into OUT (checked by unpacking it again)
//   lzxpack -d IN OUT    unpack IN into OUT
// A file named *.mdx keeps its title and PDX name plain and has its data part
// packed; any other file (a PDX bank) is packed whole.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "exit_status.h"
#include "file_io.h"
#include "packed_layout.h"

#ifdef _WIN32
#include <wchar.h>
using PathChar = wchar_t;
// PATH_TEXT widens option literals on Windows so they can be compared with the wchar_t arguments
// that wmain receives, and PATH_FORMAT is the matching printf conversion for those paths.
#define PATH_TEXT(s) L##s
#define PATH_FORMAT "%ls"
#else
using PathChar = char;
#define PATH_TEXT(s) s
#define PATH_FORMAT "%s"
#endif

namespace {

constexpr char kUsage[] =
    "usage: lzxpack IN OUT      pack IN into OUT\n"
    "       lzxpack -d IN OUT   unpack IN into OUT\n"
    "       lzxpack --help\n"
    "An MDX song (a file named *.mdx) keeps its title and PDX name plain and has its\n"
    "data part packed, as the plug-in reads it; any other file, such as a PDX bank, is\n"
    "packed whole. Packed files are refused, and so are empty files.\n";

// Exact match only: the lengths must be equal before the characters are compared, so "-dx" is not
// taken for "-d" and "-" is not taken for "--help".
bool Is(const PathChar* argument, const PathChar* option) {
  return std::char_traits<PathChar>::length(argument) == std::char_traits<PathChar>::length(option) &&
         std::char_traits<PathChar>::compare(argument, option, std::char_traits<PathChar>::length(option)) == 0;
}

// Chooses the song layout only when the last four characters are a dot and "mdx". OR-ing 0x20
// folds ASCII capitals to lower case, so "song.MDX" counts. A path shorter than four characters is
// always packed whole.
PackedLayout LayoutFor(const PathChar* path) {
  const size_t length = std::char_traits<PathChar>::length(path);
  if (length < 4) return PackedLayout::kWhole;
  const PathChar* extension = path + length - 4;
  const bool mdx = extension[0] == '.' && (extension[1] | 0x20) == 'm' && (extension[2] | 0x20) == 'd' &&
                   (extension[3] | 0x20) == 'x';
  return mdx ? PackedLayout::kSong : PackedLayout::kWhole;
}

// Every failure goes to stderr as "lzxpack: PATH: reason" and leaves stdout empty.
int Fail(const std::string& what, const PathChar* path) {
  std::fprintf(stderr, "lzxpack: " PATH_FORMAT ": %s\n", path, what.c_str());
  return kExitFailed;
}

int Run(int argc, PathChar** argv) {
  ReportFileSizeLimitAsError();
  if (argc == 2 && (Is(argv[1], PATH_TEXT("--help")) || Is(argv[1], PATH_TEXT("-h")))) {
    std::fputs(kUsage, stdout);
    return kExitOk;
  }
  // With -d there must be exactly four arguments; without it, exactly three. So "-x IN OUT" falls
  // through to the usage text.
  const bool unpack = argc == 4 && Is(argv[1], PATH_TEXT("-d"));
  if (argc != 3 && !unpack) {
    std::fputs(kUsage, stderr);
    return kExitUsage;
  }
  const PathChar* inPath = argv[argc - 2];
  const PathChar* outPath = argv[argc - 1];
  std::vector<uint8_t> input;
  const FileResult read = ReadWholeFile(inPath, input);
  if (!read.ok) return Fail("cannot read: " + read.reason, inPath);

  // The layout comes from the input's name even when unpacking, so a packed song has to keep its
  // .mdx name for -d to restore its plain head.
  const PackedLayout layout = LayoutFor(inPath);
  const PackResult result = unpack ? UnpackFile(layout, input) : PackFile(layout, input);
  if (result.status != PackStatus::kOk) return Fail(PackStatusText(result.status), inPath);
  const FileResult written = WriteWholeFile(outPath, result.bytes);
  if (!written.ok) return Fail("cannot write: " + written.reason, outPath);

  // The ratio is always plain size over packed size, so it reads the same way for packing and
  // unpacking. For example, 50000 bytes packed to 10000 prints 5.00x.
  const size_t plain = unpack ? result.bytes.size() : input.size();
  const size_t packed = unpack ? input.size() : result.bytes.size();
  // This is the layout actually used: a song that UnpackFile found packed whole is reported "as a
  // whole" despite its .mdx name.
  const char* what = result.layout == PackedLayout::kSong ? "MDX song data" : "as a whole";
  std::printf(PATH_FORMAT ": %s %s, %zu -> %zu bytes (ratio %.2fx)\n", outPath, unpack ? "unpacked" : "packed", what,
              input.size(), result.bytes.size(), static_cast<double>(plain) / static_cast<double>(packed));
  return kExitOk;
}

}  // namespace

#ifdef _WIN32
int wmain(int argc, wchar_t** argv) { return Run(argc, argv); }
#else
int main(int argc, char** argv) { return Run(argc, argv); }
#endif
