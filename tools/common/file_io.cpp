/*
 * Implements whole-file reads and staged outputs over a few small per-system wrappers, which hold
 * a POSIX descriptor or a Windows HANDLE in an intptr_t with -1 for none. An output is created as
 * TARGET.part and written with positioned writes that loop until every byte lands.
 * CommitOutputFile then flushes, closes and renames it over the target. The first failure is
 * recorded in the OutputFile, and every later write or cut returns false at once. A failed commit
 * or a discard closes the handle and removes the .part, so the target keeps its old contents. Call
 * CreateOutputFile first, then writes, cuts and read-backs, then a commit or a discard.
 */
#include "file_io.h"

#include <cerrno>
#include <cstring>

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#endif

namespace fs = std::filesystem;

namespace {

// ---- The system's calls, one small function each -----------------------------------

#if defined(_WIN32)

using ErrorCode = DWORD;
constexpr ErrorCode kFolderInTheWay = ERROR_ACCESS_DENIED;  // what creating a folder's name says
// Reported when a write call succeeds but moves zero bytes; without it WriteOutputAt would loop
// forever on the same offset.
constexpr ErrorCode kNothingWritten = ERROR_DISK_FULL;

ErrorCode LastError() { return GetLastError(); }
std::string Reason(ErrorCode code) { return WindowsReason(code); }
HANDLE Handle(intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

// Reads and writes at an offset; a chunk at a time, as the API counts in 32 bits.
OVERLAPPED At(uint64_t offset) {
  // Zeroed so only the offset fields are set; the 64-bit offset is split into halves, e.g.
  // 0x100000010 gives Offset 0x10 and OffsetHigh 1.
  OVERLAPPED where{};
  where.Offset = static_cast<DWORD>(offset);
  where.OffsetHigh = static_cast<DWORD>(offset >> 32);
  return where;
}
// Caps one call at 2^30 bytes so a size_t count never wraps in a DWORD; the callers' loops carry
// on with the rest.
DWORD Chunk(size_t count) { return count > (1u << 30) ? (1u << 30) : static_cast<DWORD>(count); }

intptr_t OpenForReading(const fs::path& path) {
  // Sharing write access lets a file that another process holds open for writing still be read.
  const HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  return handle == INVALID_HANDLE_VALUE ? -1 : reinterpret_cast<intptr_t>(handle);
}
intptr_t CreateForWriting(const fs::path& path) {
  // CREATE_ALWAYS replaces a stale .part; read access is also requested because ReadOutputAt reads
  // back through this same handle.
  const HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  return handle == INVALID_HANDLE_VALUE ? -1 : reinterpret_cast<intptr_t>(handle);
}
int64_t ReadAt(intptr_t handle, uint64_t offset, void* bytes, size_t count) {
  OVERLAPPED where = At(offset);
  DWORD done = 0;
  if (ReadFile(Handle(handle), bytes, Chunk(count), &done, &where) == 0) {
    // A read at or past the end fails with ERROR_HANDLE_EOF; returning 0 makes it look like POSIX
    // end of file.
    return GetLastError() == ERROR_HANDLE_EOF ? 0 : -1;
  }
  return done;
}
// Reads on from where the last read ended (pipes too).
int64_t ReadNext(intptr_t handle, void* bytes, size_t count) {
  DWORD done = 0;
  if (ReadFile(Handle(handle), bytes, Chunk(count), &done, nullptr) == 0) {
    // A pipe whose writer has closed reports ERROR_BROKEN_PIPE, which becomes 0 so it ends
    // ReadWholeFile's loop like end of file.
    return GetLastError() == ERROR_BROKEN_PIPE ? 0 : -1;
  }
  return done;
}
int64_t WriteAt(intptr_t handle, uint64_t offset, const void* bytes, size_t count) {
  OVERLAPPED where = At(offset);
  DWORD done = 0;
  return WriteFile(Handle(handle), bytes, Chunk(count), &done, &where) == 0 ? -1 : done;
}
bool Truncate(intptr_t handle, uint64_t size) {
  LARGE_INTEGER at;
  at.QuadPart = static_cast<LONGLONG>(size);
  return SetFilePointerEx(Handle(handle), at, nullptr, FILE_BEGIN) != 0 && SetEndOfFile(Handle(handle)) != 0;
}
// Windows may hold written data back; a full disk can show only here.
bool FlushAndClose(intptr_t handle, ErrorCode& code) {
  // The flush's error wins, and a close error is kept only when the flush succeeded, so `code`
  // holds the first failure; the handle is closed either way.
  const bool flushed = FlushFileBuffers(Handle(handle)) != 0;
  if (!flushed) code = GetLastError();
  const bool closed = CloseHandle(Handle(handle)) != 0;
  if (flushed && !closed) code = GetLastError();
  return flushed && closed;
}
void CloseQuietly(intptr_t handle) { CloseHandle(Handle(handle)); }
bool RenameOver(const fs::path& from, const fs::path& to) {
  // WRITE_THROUGH makes the call return only once the move has reached the disk.
  return MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}
void Remove(const fs::path& path) { DeleteFileW(path.c_str()); }

#else

using ErrorCode = int;
constexpr ErrorCode kFolderInTheWay = EISDIR;
constexpr ErrorCode kNothingWritten = ENOSPC;

ErrorCode LastError() { return errno; }
std::string Reason(ErrorCode code) { return ErrnoReason(code); }

intptr_t OpenForReading(const fs::path& path) { return open(path.c_str(), O_RDONLY | O_CLOEXEC); }
intptr_t CreateForWriting(const fs::path& path) {
  return open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
}
int64_t ReadAt(intptr_t handle, uint64_t offset, void* bytes, size_t count) {
  ssize_t done;
  // Retried on EINTR so that a signal arriving during the call is not reported as a failure.
  do {
    done = pread(static_cast<int>(handle), bytes, count, static_cast<off_t>(offset));
  } while (done < 0 && errno == EINTR);
  return done;
}
int64_t ReadNext(intptr_t handle, void* bytes, size_t count) {
  ssize_t done;
  do {
    done = read(static_cast<int>(handle), bytes, count);
  } while (done < 0 && errno == EINTR);
  return done;
}
int64_t WriteAt(intptr_t handle, uint64_t offset, const void* bytes, size_t count) {
  ssize_t done;
  do {
    done = pwrite(static_cast<int>(handle), bytes, count, static_cast<off_t>(offset));
  } while (done < 0 && errno == EINTR);
  return done;
}
bool Truncate(intptr_t handle, uint64_t size) {
  return ftruncate(static_cast<int>(handle), static_cast<off_t>(size)) == 0;
}
bool FlushAndClose(intptr_t handle, ErrorCode& code) {
  // There is no fsync, so a deferred write error can surface only as close's error.
  if (close(static_cast<int>(handle)) == 0) return true;
  code = errno;
  return false;
}
void CloseQuietly(intptr_t handle) { close(static_cast<int>(handle)); }
bool RenameOver(const fs::path& from, const fs::path& to) { return rename(from.c_str(), to.c_str()) == 0; }
void Remove(const fs::path& path) { unlink(path.c_str()); }

#endif

// ---- The rules, the same on every system --------------------------------------------

// Keeps the first failure's reason; every later write fails at once.
bool Fail(OutputFile& file, ErrorCode code) {
  if (!file.failed) {
    file.failed = true;
    file.reason = Reason(code);
  }
  return false;
}

// A folder at the target would only refuse the rename at the end: say so at once.
bool IsFolder(const fs::path& target) {
  // Errors are ignored: a path that cannot be inspected counts as no folder, and creating the
  // .part then reports any real problem.
  std::error_code ignored;
  return fs::is_directory(target, ignored);
}

void CloseAndRemove(OutputFile& file) {
  if (file.handle != -1) CloseQuietly(file.handle);
  // Setting -1 keeps a second call from closing the handle again; `staging` is set only for a file
  // this code created.
  file.handle = -1;
  if (!file.staging.empty()) Remove(file.staging);
}

}  // namespace

std::string ErrnoReason(int errorNumber) { return std::strerror(errorNumber); }

#if defined(_WIN32)

std::string WindowsReason(unsigned long code) {
  wchar_t text[512] = {};
  const DWORD length =
      FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text, 512, nullptr);
  std::wstring message(text, length);
  // Trailing line breaks and full stops are trimmed; with no text left the reason becomes "error
  // N". The first WideCharToMultiByte call measures and the second fills.
  while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' || message.back() == L'.')) {
    message.pop_back();
  }
  if (message.empty()) return "error " + std::to_string(code);
  const int size =
      WideCharToMultiByte(CP_UTF8, 0, message.data(), static_cast<int>(message.size()), nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, message.data(), static_cast<int>(message.size()), utf8.data(), size, nullptr,
                      nullptr);
  return utf8;
}

void ReportFileSizeLimitAsError() {}

#else

void ReportFileSizeLimitAsError() { std::signal(SIGXFSZ, SIG_IGN); }

#endif

FileResult ReadWholeFile(const fs::path& path, std::vector<uint8_t>& bytes) {
  FileResult result;
  bytes.clear();
  const intptr_t handle = OpenForReading(path);
  if (handle == -1) {
    result.reason = Reason(LastError());
    return result;
  }
  bytes.clear();
  // Reading goes on until a call returns 0; e.g. a 100000-byte file is read as 65536, then 34464,
  // then 0.
  uint8_t block[65536];
  for (;;) {
    const int64_t got = ReadNext(handle, block, sizeof block);
    if (got < 0) {
      result.reason = Reason(LastError());
      CloseQuietly(handle);
      // Partial data is dropped so that `bytes` is empty after every failure.
      bytes.clear();
      return result;
    }
    if (got == 0) break;
    bytes.insert(bytes.end(), block, block + got);
  }
  CloseQuietly(handle);
  result.ok = true;
  return result;
}

std::vector<uint8_t> ReadWholeFileOrEmpty(const fs::path& path) {
  std::vector<uint8_t> bytes;
  ReadWholeFile(path, bytes);
  return bytes;
}

bool CreateOutputFile(OutputFile& file, const fs::path& target) {
  // Resets any failure and handle left from an earlier use, and sets the target before the folder
  // check can fail.
  file = OutputFile{};
  file.target = target;
  if (IsFolder(target)) return Fail(file, kFolderInTheWay);
  fs::path staging = target;
  // Appends to the file name, e.g. out/song.wav becomes out/song.wav.part.
  staging += ".part";
  const intptr_t handle = CreateForWriting(staging);
  if (handle == -1) return Fail(file, LastError());
  file.staging = staging;
  file.handle = handle;
  return true;
}

bool WriteOutputAt(OutputFile& file, uint64_t offset, const void* bytes, size_t count) {
  if (file.failed || file.handle == -1) return false;
  const auto* at = static_cast<const uint8_t*>(bytes);
  // Partial writes advance all three values; e.g. 10 bytes written as 6 then 4 end at offset+10
  // with count 0.
  while (count > 0) {
    const int64_t done = WriteAt(file.handle, offset, at, count);
    if (done < 0) return Fail(file, LastError());
    if (done == 0) return Fail(file, kNothingWritten);
    at += done;
    offset += static_cast<uint64_t>(done);
    count -= static_cast<size_t>(done);
  }
  return true;
}

bool WriteOutput(OutputFile& file, const void* bytes, size_t count) {
  // The position moves only when all `count` bytes were written.
  if (!WriteOutputAt(file, file.position, bytes, count)) return false;
  file.position += count;
  return true;
}

bool CutOutput(OutputFile& file, uint64_t size) {
  if (file.failed || file.handle == -1) return false;
  if (!Truncate(file.handle, size)) return Fail(file, LastError());
  file.position = size;
  return true;
}

int64_t ReadOutputAt(OutputFile& file, uint64_t offset, void* bytes, size_t count) {
  // Does not check `failed`, so the bytes already written can still be read after a failure.
  return file.handle == -1 ? -1 : ReadAt(file.handle, offset, bytes, count);
}

bool CommitOutputFile(OutputFile& file) {
  if (file.handle == -1) return false;
  ErrorCode code{};
  if (!FlushAndClose(file.handle, code)) Fail(file, code);
  // The handle is gone whatever FlushAndClose returned; a flush or close failure skips the rename,
  // so the target is never replaced by incomplete data.
  file.handle = -1;
  if (!file.failed && !RenameOver(file.staging, file.target)) Fail(file, LastError());
  if (file.failed) {
    CloseAndRemove(file);
    return false;
  }
  return true;
}

void DiscardOutputFile(OutputFile& file) { CloseAndRemove(file); }

FileResult WriteWholeFile(const fs::path& path, const void* bytes, size_t count) {
  OutputFile file;
  // Stops at the first failing step; DiscardOutputFile removes a .part that a failed write left
  // open.
  if (!CreateOutputFile(file, path) || !WriteOutput(file, bytes, count) || !CommitOutputFile(file)) {
    DiscardOutputFile(file);
    return FileResult{false, file.reason};
  }
  return FileResult{true, ""};
}
