/*
 * Creates a uniquely named folder in the system's temporary folder for one test and deletes it,
 * with everything in it, when the TempDir is destroyed; WriteFileBytes and ReadFileBytes move
 * whole files in and out as byte strings. Names join the process id and a counter shared by every
 * TempDir in the process, so folders made by parallel test processes, or by several objects in one
 * process, get different names. The destructor retries the recursive delete because a file that
 * was just released may still be held for a moment.
 */
#include "temp_dir.h"

#include <windows.h>

#include <atomic>

TempDir::TempDir() {
  static std::atomic<int> counter{0};
  wchar_t base[MAX_PATH];
  GetTempPathW(MAX_PATH, base);
  // CreateDirectoryW fails when the name already exists, for example left by an earlier run, so
  // the loop moves on to the next counter value until a name is free.
  for (;;) {
    std::wstring candidate =
        std::wstring(base) + L"quellon-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(counter++);
    if (CreateDirectoryW(candidate.c_str(), nullptr)) {
      path_ = candidate;
      return;
    }
  }
}

namespace {

// Deletes a folder and everything in it; `path` in the long-path form (\\?\...),
// which reaches folders nested past MAX_PATH (some tests build them).
bool RemoveTree(const std::wstring& path) {
  WIN32_FIND_DATAW entry;
  HANDLE search = FindFirstFileW((path + L"\\*").c_str(), &entry);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring name = entry.cFileName;
      // The . and .. entries would make the walk recurse into the folder itself and into its
      // parent.
      if (name == L"." || name == L"..") continue;
      const std::wstring child = path + L"\\" + name;
      if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        RemoveTree(child);
      } else {
        // A read-only file cannot be deleted, so its attributes are reset first.
        SetFileAttributesW(child.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(child.c_str());
      }
    } while (FindNextFileW(search, &entry));
    FindClose(search);
  }
  return RemoveDirectoryW(path.c_str()) != 0;
}

}  // namespace

TempDir::~TempDir() {
  // A file another process (or a library just unloaded) has only just let go of
  // may take a moment.
  for (int attempt = 0; attempt < 20; ++attempt) {
    if (RemoveTree(L"\\\\?\\" + path_)) return;
    Sleep(50);
  }
}

bool WriteFileBytes(const std::wstring& path, const std::string& bytes) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const BOOL ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  CloseHandle(file);
  return ok && written == bytes.size();
}

std::string ReadFileBytes(const std::wstring& path) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return {};
  std::string bytes(GetFileSize(file, nullptr), '\0');
  DWORD read = 0;
  ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr);
  CloseHandle(file);
  bytes.resize(read);
  return bytes;
}
