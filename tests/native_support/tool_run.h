// Running a native tool from a test, the way a user's shell runs it.
//
//   RunTool        run a command line, with its exit status and what it printed
//   ReadTextFile   a whole file as text
//   WriteBytes     a whole file written, its folder made
//   ScratchFolder  a test's own empty folder
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

struct ToolRun {
  int exitCode = -1;  // -1 when the tool did not exit normally
  std::string out;    // what it wrote on stdout
  std::string err;    // what it wrote on stderr
};

// Runs `command` through the shell. Its stdout and stderr are caught in two files
// in `scratch` (a folder that exists), which are removed afterwards.
ToolRun RunTool(const std::string& command, const std::filesystem::path& scratch);

// The whole file, or an empty string when it cannot be read.
std::string ReadTextFile(const std::filesystem::path& path);

// Writes the whole file, making its folder first; a failure fails the test.
void WriteBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes);

// The folder STEM_PID under the system's temporary folder, emptied and made: one
// that an earlier process of the same id left behind lends this run no files.
std::filesystem::path ScratchFolder(const std::string& stem);
