/*
 * Reads and writes whole files through C stdio. The handle is held in a unique_ptr whose deleter
 * calls fclose, so every early return closes the file.
 */
#include "file_bytes.h"

#include <cstdio>
#include <memory>

namespace {

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

}  // namespace

bool ReadFileBytes(const char* path, std::vector<uint8_t>& out) {
  File file(std::fopen(path, "rb"));
  if (!file) return false;
  out.clear();
  // The 64 KiB block lives on the stack. Blocks are appended until fread returns 0, and then
  // ferror tells a read failure apart from the end of the file.
  uint8_t block[65536];
  size_t got;
  while ((got = std::fread(block, 1, sizeof block, file.get())) > 0) out.insert(out.end(), block, block + got);
  return std::ferror(file.get()) == 0;
}

bool WriteFileBytes(const char* path, const std::vector<uint8_t>& bytes) {
  File file(std::fopen(path, "wb"));
  if (!file) return false;
  if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), file.get()) != bytes.size()) return false;
  // release() hands the handle over so that fclose runs here and its result, which includes
  // flushing buffered bytes, decides success.
  return std::fclose(file.release()) == 0;
}
