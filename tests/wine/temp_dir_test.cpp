// The tests' temporary folders leave nothing behind, however deep a test nested
// folders in them.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "temp_dir.h"

namespace {

bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// Folders with 200-character names are nested until the path passes 2000 characters, far beyond
// MAX_PATH, and a read-only file is added at the bottom.
TEST(TempDir, RemovesItsFolderWithFilesAndFoldersNestedPastMaxPath) {
  std::wstring root;
  {
    TempDir folder;
    root = folder.Path();
    ASSERT_TRUE(WriteFileBytes(folder.File(L"top.bin"), "x"));
    std::wstring dir = L"\\\\?\\" + folder.Path();
    while (dir.size() < 2000) {
      dir += L"\\" + std::wstring(200, L'd');
      ASSERT_TRUE(CreateDirectoryW(dir.c_str(), nullptr));
    }
    ASSERT_TRUE(WriteFileBytes(dir + L"\\deep.bin", "y"));
    HANDLE readOnly = CreateFileW((dir + L"\\read-only.bin").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_READONLY, nullptr);
    ASSERT_NE(readOnly, INVALID_HANDLE_VALUE);
    CloseHandle(readOnly);
    ASSERT_TRUE(Exists(root));
  }
  // Checked once the scope has ended and TempDir's destructor has run.
  EXPECT_FALSE(Exists(root));
}

}  // namespace
