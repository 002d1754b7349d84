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

#include "tool_run.h"

namespace {

namespace fs = std::filesystem;

struct Tool {
  const char* name;
  const char* path;
};

class ToolHelp : public ::testing::TestWithParam<Tool> {};

TEST_P(ToolHelp, HelpGoesToStdoutWithStatusZero) {
  const std::string usage = std::string("usage: ") + GetParam().name + " ";
  for (const char* option : {"--help", "-h"}) {
    const ToolRun run = RunTool(std::string(GetParam().path) + " " + option, fs::temp_directory_path());
    EXPECT_EQ(run.exitCode, 0) << option;
    EXPECT_EQ(run.out.rfind(usage, 0), 0u) << option << ": " << run.out;
    EXPECT_EQ(run.err, "") << option;
  }
}

TEST_P(ToolHelp, BadUsageGoesToStderrWithStatusTwo) {
  const ToolRun run = RunTool(GetParam().path, fs::temp_directory_path());
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err.rfind(std::string("usage: ") + GetParam().name + " ", 0), 0u) << run.err;
}

INSTANTIATE_TEST_SUITE_P(Tools, ToolHelp,
                         ::testing::Values(Tool{"lzxpack", LZXPACK_PATH}, Tool{"pdxbuild", PDXBUILD_PATH},
                                           Tool{"mml2mdx", MML2MDX_PATH}),
                         [](const ::testing::TestParamInfo<Tool>& info) { return std::string(info.param.name); });

}  // namespace
