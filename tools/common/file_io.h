// Files as the tools read and write them, with the system's reason when that
// fails ("No space left on device", "Permission denied"). An output is written
// beside its target as TARGET.part and renamed into place only once complete,
// so a failure never leaves a partial file, nor destroys the file it would
// have replaced. Portable: POSIX calls natively, the Windows API under mingw.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// ---- Whole files -----------------------------------------------------------------

struct FileResult {
  bool ok = false;
  std::string reason;  // the system's, when not ok
};

// Reads the file at `path` into `bytes` (left empty when it fails).
FileResult ReadWholeFile(const std::filesystem::path& path, std::vector<uint8_t>& bytes);

// The whole file, or no bytes when it cannot be read: for makers of test data and
// tests, where a missing file shows in what they make.
std::vector<uint8_t> ReadWholeFileOrEmpty(const std::filesystem::path& path);

// Writes `count` bytes as the whole file at `path`, staged (see above): when it
// fails, nothing is left behind and a file that was there stays as it was.
FileResult WriteWholeFile(const std::filesystem::path& path, const void* bytes, size_t count);
inline FileResult WriteWholeFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  return WriteWholeFile(path, bytes.data(), bytes.size());
}

// ---- Outputs written as they are made (WAV and FLAC while rendering) ----------------

// One output being written. After the first failure every write fails at once and
// `reason` keeps that first failure's reason.
struct OutputFile {
  std::filesystem::path target;   // where it goes once committed
  std::filesystem::path staging;  // TARGET.part, written until then
  intptr_t handle = -1;           // the system's handle (a descriptor, or a HANDLE)
  uint64_t position = 0;          // where the next WriteOutput writes
  bool failed = false;
  std::string reason;
};

// Creates TARGET.part (replacing a stale one). False with `file.reason` set.
bool CreateOutputFile(OutputFile& file, const std::filesystem::path& target);
// Writes at the current position and moves past what was written.
bool WriteOutput(OutputFile& file, const void* bytes, size_t count);
// Writes at `offset`, leaving the current position as it is (headers).
bool WriteOutputAt(OutputFile& file, uint64_t offset, const void* bytes, size_t count);
// Cuts the file to `size` bytes and continues writing there.
bool CutOutput(OutputFile& file, uint64_t size);
// Reads up to `count` bytes at `offset` back (libsndfile may re-read a header).
// Returns the bytes read, or -1.
int64_t ReadOutputAt(OutputFile& file, uint64_t offset, void* bytes, size_t count);
// Flushes, closes and renames the file into place (replacing `target`). On failure
// (or after an earlier one) removes it and returns false with `file.reason` set.
bool CommitOutputFile(OutputFile& file);
// Closes and removes the staged file; the target stays as it was.
void DiscardOutputFile(OutputFile& file);

// ---- Reasons ------------------------------------------------------------------------

// The system's text for an errno value (strerror).
std::string ErrnoReason(int errorNumber);
#if defined(_WIN32)
// The system's text for a Windows error code (GetLastError), in UTF-8, without the
// final full stop.
std::string WindowsReason(unsigned long code);
#endif

// Lets a write past the file-size limit (ulimit -f) fail with "File too large"
// instead of killing the process (SIGXFSZ), so the tool can say so and clean up.
// Nothing to do on Windows. Call once at the start of main.
void ReportFileSizeLimitAsError();
