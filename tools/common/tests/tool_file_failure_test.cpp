// The tools that write whole files (mml2mdx, pdxbuild, lzxpack) under one rule: a
// file that cannot be read or written exits with 1 and one line naming the
// system's reason, and leaves no partial file (nor its .part) behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tool_run.h"

namespace {

namespace fs = std::filesystem;

class ToolFileFailure : public testing::Test {
 protected:
  void SetUp() override { dir_ = ScratchFolder("tool_file_failure_test"); }
  void TearDown() override { fs::remove_all(dir_); }
  std::string At(const std::string& name) const { return (dir_ / name).string(); }
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_)) names.push_back(entry.path().filename().string());
    return names;
  }
  fs::path dir_;
};

TEST_F(ToolFileFailure, EachToolNamesTheReasonExitsWithOneAndLeavesNoFile) {
  const std::string demo = QUELLON_DEMO_DIR;
  const struct {
    std::string command;  // run with a file-size limit of 1 KiB when `limited`
    bool limited;
    std::string error;
  } cases[] = {
      {std::string(MML2MDX_PATH) + " --dialect quellon " + demo + "/demo.mml " + At("out.mdx"), true,
       "mml2mdx: cannot write " + At("out.mdx") + ": File too large\n"},
      {std::string(PDXBUILD_PATH) + " --synth-drums " + At("out.pdx"), true,
       "pdxbuild: cannot write " + At("out.pdx") + ": File too large\n"},
      {std::string(LZXPACK_PATH) + " " + demo + "/drums.pdx " + At("out.lzx"), true,
       "lzxpack: " + At("out.lzx") + ": cannot write: File too large\n"},
      {std::string(MML2MDX_PATH) + " " + At("missing.mml") + " " + At("out.mdx"), false,
       "mml2mdx: cannot read " + At("missing.mml") + ": No such file or directory\n"},
      {std::string(PDXBUILD_PATH) + " " + At("out.pdx") + " " + At("missing.wav"), false,
       "pdxbuild: cannot read " + At("missing.wav") + ": No such file or directory\n"},
      {std::string(LZXPACK_PATH) + " " + At("missing.pdx") + " " + At("out.lzx"), false,
       "lzxpack: " + At("missing.pdx") + ": cannot read: No such file or directory\n"},
      {std::string(PDXBUILD_PATH) + " --synth-drums " + dir_.string(), false,
       "pdxbuild: cannot write " + dir_.string() + ": Is a directory\n"},
  };
  for (const auto& c : cases) {
    const ToolRun run = RunTool((c.limited ? "ulimit -f 1; " : "") + c.command, dir_);
    EXPECT_EQ(run.exitCode, 1) << c.command;
    EXPECT_EQ(run.err, c.error) << c.command;
    EXPECT_TRUE(Names().empty()) << c.command;
  }
}

}  // namespace
