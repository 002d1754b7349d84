// The shared file I/O on real files: whole files read and written, the system's
// reason when that fails, and no partial file left behind, also when a write
// fails halfway (a file-size limit) or the folder may not be written.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "file_io.h"
#include "tool_run.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

class FileIo : public testing::Test {
 protected:
  void SetUp() override { dir_ = ScratchFolder("file_io_test"); }
  void TearDown() override {
    fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add);
    fs::remove_all(dir_);
  }
  // The names in the folder, so a test sees any .part left behind.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  fs::path dir_;
};

// Runs `body` in a child process and returns its exit status (-1: it died of a
// signal), so limits and identities set there leave this process alone.
template <typename Body>
int InChild(Body body) {
  const pid_t child = fork();
  if (child == 0) std::_Exit(body());
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(FileIo, WritesReplacesAndReadsWholeFiles) {
  const fs::path path = dir_ / "file.bin";
  const Bytes first(100000, 0x5A);
  ASSERT_TRUE(WriteWholeFile(path, first).ok);
  const Bytes second = {1, 2, 3};
  ASSERT_TRUE(WriteWholeFile(path, second).ok);
  Bytes read;
  const FileResult result = ReadWholeFile(path, read);
  EXPECT_TRUE(result.ok) << result.reason;
  EXPECT_EQ(read, second);
  ASSERT_TRUE(WriteWholeFile(dir_ / "empty", Bytes{}).ok);
  EXPECT_TRUE(ReadWholeFile(dir_ / "empty", read).ok);
  EXPECT_TRUE(read.empty());
  EXPECT_EQ(Names(), (std::vector<std::string>{"empty", "file.bin"}));
}

TEST_F(FileIo, NamesTheSystemsReason) {
  Bytes read;
  const struct {
    FileResult result;
    const char* reason;
  } cases[] = {
      {ReadWholeFile(dir_ / "missing", read), "No such file or directory"},
      {ReadWholeFile(dir_, read), "Is a directory"},
      {WriteWholeFile(dir_ / "no-such-folder" / "out", Bytes{1}), "No such file or directory"},
      {WriteWholeFile(dir_, Bytes{1}), "Is a directory"},  // the staged file is written, the rename fails
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(c.result.ok) << c.reason;
    EXPECT_EQ(c.result.reason, c.reason);
  }
  EXPECT_TRUE(Names().empty());
}

// Past the file-size limit the write fails with "File too large" (the signal that
// would kill the process ignored); neither a partial file nor a .part is left, and
// the file that was there stays as it was.
TEST_F(FileIo, AFileSizeLimitFailsTheWriteAndLeavesNoPartialFile) {
  const fs::path path = dir_ / "out.bin";
  ASSERT_TRUE(WriteWholeFile(path, Bytes{9, 9, 9}).ok);
  const int status = InChild([&] {
    ReportFileSizeLimitAsError();
    const rlimit limit{65536, 65536};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 10;
    const FileResult written = WriteWholeFile(path, Bytes(200000, 1));
    if (written.ok) return 11;
    return written.reason == "File too large" ? 0 : 12;
  });
  EXPECT_EQ(status, 0);
  Bytes read;
  ASSERT_TRUE(ReadWholeFile(path, read).ok);
  EXPECT_EQ(read, (Bytes{9, 9, 9}));
  EXPECT_EQ(Names(), std::vector<std::string>{"out.bin"});
}

// A streamed output that fails halfway is removed with its first failure's reason.
TEST_F(FileIo, AStreamedOutputThatFailsIsRemoved) {
  const int status = InChild([&] {
    ReportFileSizeLimitAsError();
    const rlimit limit{65536, 65536};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 10;
    OutputFile file;
    if (!CreateOutputFile(file, dir_ / "stream.wav")) return 11;
    const Bytes block(4096, 7);
    int blocks = 0;
    while (WriteOutput(file, block.data(), block.size())) ++blocks;
    if (blocks != 16 || WriteOutputAt(file, 0, block.data(), 16)) return 12;
    if (CommitOutputFile(file)) return 13;
    return file.reason == "File too large" ? 0 : 14;
  });
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(Names().empty());
}

TEST_F(FileIo, AStreamedOutputAppearsOnlyWhenCommitted) {
  OutputFile file;
  ASSERT_TRUE(CreateOutputFile(file, dir_ / "a.wav")) << file.reason;
  ASSERT_TRUE(WriteOutput(file, "abcdef", 6));
  ASSERT_TRUE(WriteOutputAt(file, 0, "X", 1));
  ASSERT_TRUE(CutOutput(file, 4));
  ASSERT_TRUE(WriteOutput(file, "yz", 2));
  char back[8] = {};
  EXPECT_EQ(ReadOutputAt(file, 0, back, sizeof back), 6);
  EXPECT_EQ(std::string(back, 6), "Xbcdyz");
  EXPECT_EQ(Names(), std::vector<std::string>{"a.wav.part"});
  ASSERT_TRUE(CommitOutputFile(file)) << file.reason;
  Bytes read;
  ASSERT_TRUE(ReadWholeFile(dir_ / "a.wav", read).ok);
  EXPECT_EQ(std::string(read.begin(), read.end()), "Xbcdyz");

  ASSERT_TRUE(CreateOutputFile(file, dir_ / "a.wav"));
  ASSERT_TRUE(WriteOutput(file, "gone", 4));
  DiscardOutputFile(file);
  ASSERT_TRUE(ReadWholeFile(dir_ / "a.wav", read).ok);
  EXPECT_EQ(std::string(read.begin(), read.end()), "Xbcdyz");
  EXPECT_EQ(Names(), std::vector<std::string>{"a.wav"});
}

// A folder the process may not write. Root may write anywhere, so the child takes
// the identity of an ordinary user first.
TEST_F(FileIo, AReadOnlyFolderSaysPermissionDenied) {
  fs::permissions(dir_, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec);
  const passwd* nobody = getpwnam("nobody");
  if (geteuid() == 0 && nobody == nullptr) GTEST_SKIP() << "running as root without a user 'nobody' to become";
  const int status = InChild([&] {
    if (geteuid() == 0 && (setgid(nobody->pw_gid) != 0 || setuid(nobody->pw_uid) != 0)) return 10;
    const FileResult written = WriteWholeFile(dir_ / "out.bin", Bytes{1});
    if (written.ok) return 11;
    return written.reason == "Permission denied" ? 0 : 12;
  });
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(Names().empty());
}

}  // namespace
