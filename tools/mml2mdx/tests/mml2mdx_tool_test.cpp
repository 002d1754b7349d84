// The command-line tool itself: it writes what the library compiles, reports
// errors as name:line:column and signals failure by its exit code.
#include "mml_compiler.h"
#include "tool_run.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Each test gets a fresh scratch folder that is deleted afterwards, so the files that tests write
// and check for never leak between tests.
class Mml2MdxTool : public testing::Test {
 protected:
  void SetUp() override { dir_ = ScratchFolder("mml2mdx_test"); }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path Write(const std::string& name, const std::string& text) {
    fs::path path = dir_ / name;
    WriteBytes(path, std::vector<uint8_t>(text.begin(), text.end()));
    return path;
  }

  // Runs the built tool binary with the given arguments inside `dir_` and collects its exit code
  // and output streams.
  ToolRun Run(const std::string& args) const { return RunTool(std::string(MML2MDX_PATH) + " " + args, dir_); }

  fs::path dir_;
};

TEST_F(Mml2MdxTool, OurDialectOnRequestWritesTheCompiledSongAndItsTrackLengths) {
  // Expected totals: on A, c4 is 48 clocks and d2 is 96, giving 144 with the loop at 48; on B, r1
  // is 192.
  const std::string source = "#title \"t\"\n#tempo 120\nA c4 L d2\nB r1\n";
  fs::path in = Write("song.mml", source);
  ToolRun r = Run("--dialect quellon " + in.string() + " " + (dir_ / "song.mdx").string());
  EXPECT_EQ(r.exitCode, 0) << r.err;
  MmlResult expected = CompileMml(source, MmlDialect::kQuellon);
  ASSERT_TRUE(expected.ok);
  std::string written = ReadTextFile(dir_ / "song.mdx");
  EXPECT_EQ(std::vector<uint8_t>(written.begin(), written.end()), expected.mdx);
  EXPECT_NE(r.out.find("A: 144 clocks"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("loop from clock 48"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("B: 192 clocks"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Timer B 215"), std::string::npos) << r.out;
}

TEST_F(Mml2MdxTool, ReadsTheStandardDialectByDefault) {
  const std::string source = "#title \"t\" /* standard */\nA t120 c d_e4 L f\n";
  fs::path in = Write("song.mml", source);
  ToolRun r = Run(in.string() + " " + (dir_ / "song.mdx").string());
  EXPECT_EQ(r.exitCode, 0) << r.err;
  MmlResult expected = CompileMml(source, MmlDialect::kStandard);
  ASSERT_TRUE(expected.ok);
  std::string written = ReadTextFile(dir_ / "song.mdx");
  EXPECT_EQ(std::vector<uint8_t>(written.begin(), written.end()), expected.mdx);
  EXPECT_NE(r.out.find("Timer B 216"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("A: 144 clocks"), std::string::npos) << r.out;
}

TEST_F(Mml2MdxTool, UnclosedVoiceBlockIsAnErrorAndWritesNothing) {
  fs::path in = Write("open.mml", "@1 = {\n  31, 0, 0, 15, 0, 0, 0, 1, 0, 0, 0\nA @1 c\n");
  ToolRun r = Run(in.string() + " " + (dir_ / "open.mdx").string());
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, in.string() + ":1:6: voice @1: '{' is never closed\n");
  EXPECT_FALSE(fs::exists(dir_ / "open.mdx"));
}

// An empty file must fail with exit code 1 and no output file, rather than producing a song with
// no music.
TEST_F(Mml2MdxTool, EmptySourceIsAnErrorNotAnEmptySong) {
  fs::path in = Write("empty.mml", "");
  ToolRun r = Run(in.string() + " " + (dir_ / "empty.mdx").string());
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, in.string() + ":1:1: nothing to compile: no track line has any music\n");
  EXPECT_FALSE(fs::exists(dir_ / "empty.mdx"));
}

TEST_F(Mml2MdxTool, ReportsTheFirstErrorAndWritesNothing) {
  fs::path in = Write("bad.mml", "A c d\nB [e f\n");
  ToolRun r = Run(in.string() + " " + (dir_ / "bad.mdx").string());
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, in.string() + ":2:3: repeat '[' is never closed\n");
  EXPECT_FALSE(fs::exists(dir_ / "bad.mdx"));
}

TEST_F(Mml2MdxTool, BadUsageExitsWithTwo) {
  // Running with no arguments at all counts as a usage error, exit code 2.
  EXPECT_EQ(Run("").exitCode, 2);
  fs::path in = Write("song.mml", "A c\n");
  ToolRun r = Run("--dialect other " + in.string() + " " + (dir_ / "x.mdx").string());
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_NE(r.err.find("unknown dialect 'other'"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(dir_ / "x.mdx"));
}

// A file that cannot be read or written is a failure like any other (exit 1), and
// the line names the system's reason.
TEST_F(Mml2MdxTool, UnreadableInputAndUnwritableOutputFailWithTheReason) {
  // A missing input file gives exit code 1 with the system's reason after the path.
  ToolRun r = Run((dir_ / "missing.mml").string() + " " + (dir_ / "x.mdx").string());
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "mml2mdx: cannot read " + (dir_ / "missing.mml").string() + ": No such file or directory\n");
  fs::path in = Write("song.mml", "A c\n");
  // Writing into a folder that does not exist gives exit code 1 with the system's reason after the
  // path.
  r = Run(in.string() + " " + (dir_ / "no-such-folder/x.mdx").string());
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err,
            "mml2mdx: cannot write " + (dir_ / "no-such-folder/x.mdx").string() + ": No such file or directory\n");
  EXPECT_FALSE(fs::exists(dir_ / "x.mdx"));
}

}  // namespace
