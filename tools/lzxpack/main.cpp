// lzxpack: packs a file into an LZX block, or unpacks one.
//   lzxpack IN OUT       pack IN into OUT (checked by unpacking it again)
//   lzxpack -d IN OUT    unpack the LZX block IN into OUT
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "lzx_pack.h"
#include "song/lzx.h"

#ifdef _WIN32
#include <wchar.h>
using PathChar = wchar_t;
#define PATH_TEXT(s) L##s
static std::FILE* OpenFile(const PathChar* path, const PathChar* mode) { return _wfopen(path, mode); }
static void PrintPath(const PathChar* path) { std::fprintf(stderr, "%ls", path); }
#else
using PathChar = char;
#define PATH_TEXT(s) s
static std::FILE* OpenFile(const PathChar* path, const PathChar* mode) { return std::fopen(path, mode); }
static void PrintPath(const PathChar* path) { std::fprintf(stderr, "%s", path); }
#endif

namespace {

bool ReadWholeFile(const PathChar* path, std::vector<uint8_t>& bytes) {
  std::FILE* file = OpenFile(path, PATH_TEXT("rb"));
  if (!file) return false;
  uint8_t chunk[65536];
  size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) bytes.insert(bytes.end(), chunk, chunk + got);
  const bool ok = !std::ferror(file);
  std::fclose(file);
  return ok;
}

bool WriteWholeFile(const PathChar* path, const std::vector<uint8_t>& bytes) {
  std::FILE* file = OpenFile(path, PATH_TEXT("wb"));
  if (!file) return false;
  const bool written = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  return std::fclose(file) == 0 && written;
}

int Fail(const char* what, const PathChar* path) {
  std::fprintf(stderr, "lzxpack: %s", what);
  if (path) {
    std::fprintf(stderr, ": ");
    PrintPath(path);
  }
  std::fprintf(stderr, "\n");
  return 1;
}

// The decoded bytes of `block`, or false with a message when it is no valid block.
bool Unpack(const std::vector<uint8_t>& block, std::vector<uint8_t>& plain, const PathChar* path) {
  if (block.size() < 22 || LzxUncompressedSize(block.data()) == 0) {
    Fail("not an LZX block", path);
    return false;
  }
  plain.resize(LzxUncompressedSize(block.data()));
  const LzxResult result = LzxDecode(block.data(), block.size(), plain.data(), plain.size());
  if (result.status != LzxStatus::Ok) {
    Fail("damaged LZX block", path);
    return false;
  }
  plain.resize(result.written);
  return true;
}

int Run(int argc, PathChar** argv) {
  const bool unpack = argc == 4 && std::char_traits<PathChar>::compare(argv[1], PATH_TEXT("-d"), 3) == 0;
  if (argc != 3 && !unpack) {
    std::fprintf(stderr, "usage: lzxpack IN OUT      pack IN into the LZX block OUT\n"
                         "       lzxpack -d IN OUT   unpack the LZX block IN into OUT\n");
    return 2;
  }
  const PathChar* inPath = argv[argc - 2];
  const PathChar* outPath = argv[argc - 1];
  std::vector<uint8_t> input;
  if (!ReadWholeFile(inPath, input)) return Fail("cannot read", inPath);

  std::vector<uint8_t> output;
  if (unpack) {
    if (!Unpack(input, output, inPath)) return 1;
  } else {
    if (input.empty()) return Fail("an empty file cannot be marked as packed", inPath);
    output = LzxPack(input.data(), input.size());
    if (output.empty()) return Fail("too large for an LZX block", inPath);
    std::vector<uint8_t> check;
    if (!Unpack(output, check, inPath) || check != input) return Fail("packed block does not unpack to the input", inPath);
  }
  if (!WriteWholeFile(outPath, output)) return Fail("cannot write", outPath);
  return 0;
}

}  // namespace

#ifdef _WIN32
int wmain(int argc, wchar_t** argv) { return Run(argc, argv); }
#else
int main(int argc, char** argv) { return Run(argc, argv); }
#endif
