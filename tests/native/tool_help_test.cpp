// Each song and bank tool answers --help (and -h) with its usage on stdout and
// exit status 0, and bad usage with the usage on stderr and exit status 2.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

struct ToolRun {
  int code = -1;
  std::string out;
  std::string err;
};

std::string ReadText(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

ToolRun RunTool(const std::string& command) {
  const fs::path out = fs::temp_directory_path() / ("tool_help_" + std::to_string(getpid()) + ".out");
  const fs::path err = fs::temp_directory_path() / ("tool_help_" + std::to_string(getpid()) + ".err");
  const int status = std::system((command + " >" + out.string() + " 2>" + err.string()).c_str());
  ToolRun run{WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadText(out), ReadText(err)};
  fs::remove(out);
  fs::remove(err);
  return run;
}

struct Tool {
  const char* name;
  const char* path;
};

class ToolHelp : public ::testing::TestWithParam<Tool> {};

TEST_P(ToolHelp, HelpGoesToStdoutWithStatusZero) {
  const std::string usage = std::string("usage: ") + GetParam().name + " ";
  for (const char* option : {"--help", "-h"}) {
    const ToolRun run = RunTool(std::string(GetParam().path) + " " + option);
    EXPECT_EQ(run.code, 0) << option;
    EXPECT_EQ(run.out.rfind(usage, 0), 0u) << option << ": " << run.out;
    EXPECT_EQ(run.err, "") << option;
  }
}

TEST_P(ToolHelp, BadUsageGoesToStderrWithStatusTwo) {
  const ToolRun run = RunTool(GetParam().path);
  EXPECT_EQ(run.code, 2);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err.rfind(std::string("usage: ") + GetParam().name + " ", 0), 0u) << run.err;
}

INSTANTIATE_TEST_SUITE_P(Tools, ToolHelp,
                         ::testing::Values(Tool{"lzxpack", LZXPACK_PATH}, Tool{"pdxbuild", PDXBUILD_PATH},
                                           Tool{"mml2mdx", MML2MDX_PATH}),
                         [](const ::testing::TestParamInfo<Tool>& info) { return std::string(info.param.name); });

}  // namespace
