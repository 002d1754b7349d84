/*
 * Helpers for tests that run native tools. RunTool hands a command line to the shell with stdout
 * and stderr redirected into two pid-named files in a scratch folder, reads them back as text and
 * then removes them. The other helpers wrap file_io and the folder setup such tests need.
 */
#include "tool_run.h"

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>

#include "file_io.h"

namespace fs = std::filesystem;

ToolRun RunTool(const std::string& command, const fs::path& scratch) {
  // Named after the process, so tests running at once do not share the files.
  const std::string stem = "tool_run_" + std::to_string(getpid());
  const fs::path out = scratch / (stem + ".out");
  const fs::path err = scratch / (stem + ".err");
  const int status = std::system((command + " >" + out.string() + " 2>" + err.string()).c_str());
  // std::system returns a wait status, and WIFEXITED is false when the tool was ended by a signal,
  // so exitCode is -1 then. A capture file the shell never created reads back as an empty string.
  ToolRun run{WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadTextFile(out), ReadTextFile(err)};
  std::error_code ignored;
  fs::remove(out, ignored);
  fs::remove(err, ignored);
  return run;
}

std::string ReadTextFile(const fs::path& path) {
  const std::vector<uint8_t> bytes = ReadWholeFileOrEmpty(path);
  return std::string(bytes.begin(), bytes.end());
}

void WriteBytes(const fs::path& path, const std::vector<uint8_t>& bytes) {
  std::error_code ignored;
  if (path.has_parent_path()) fs::create_directories(path.parent_path(), ignored);
  const FileResult written = WriteWholeFile(path, bytes);
  ASSERT_TRUE(written.ok) << path << ": " << written.reason;
}

std::filesystem::path ScratchFolder(const std::string& stem) {
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / (stem + "_" + std::to_string(getpid()));
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  return folder;
}
