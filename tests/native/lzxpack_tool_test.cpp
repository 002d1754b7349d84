// The lzxpack command-line tool on real files: packing, unpacking, refusals.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "song/lzx.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// Each test runs the tool as a child process on files in a temporary directory, named with the
// process id, that TearDown removes with all it holds.
class LzxpackTool : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("lzxpack_test_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string Path(const char* name) const { return (dir_ / name).string(); }

  static void Write(const std::string& path, const Bytes& bytes) {
    // The unnamed stream closes at the end of the statement, so the file is complete before the
    // tool runs.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  }
  static Bytes Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
  }
  // The tool's exit code; its messages go to a file so the test output stays clean.
  int Run(const std::string& args) const {
    const std::string command = std::string(LZXPACK_PATH) + " " + args + " 2>" + (dir_ / "stderr.txt").string();
    const int status = std::system(command.c_str());
    // A tool ended by a signal gives -1, which matches none of the expected codes.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  fs::path dir_;
};

Bytes SongLikeBytes(size_t size) {
  std::mt19937 rng(7);
  Bytes b;
  while (b.size() < size) {
    // Seven fixed bytes and one of 16 values per 8-byte phrase make the data repetitive enough for
    // the quarter-size check below.
    const Bytes phrase = {0x80, 0x17, 0x84, 0x17, 0x87, 0x2F, 0xFB, static_cast<uint8_t>(rng() % 16)};
    b.insert(b.end(), phrase.begin(), phrase.end());
  }
  // 100 bytes take 13 phrases, which is 104 bytes, cut to 100.
  b.resize(size);
  return b;
}

TEST_F(LzxpackTool, PacksAndUnpacksAFile) {
  const Bytes input = SongLikeBytes(50000);
  Write(Path("song.mdx"), input);
  ASSERT_EQ(Run(Path("song.mdx") + " " + Path("song.lzx")), 0);
  const Bytes packed = Read(Path("song.lzx"));
  // Checked first so the size field is never read from a file too short to hold it.
  ASSERT_GE(packed.size(), 46u);
  EXPECT_LT(packed.size(), input.size() / 4);
  EXPECT_EQ(LzxUncompressedSize(packed.data()), input.size());
  Bytes decoded(input.size());
  const LzxResult result = LzxDecode(packed.data(), packed.size(), decoded.data(), decoded.size());
  EXPECT_EQ(result.status, LzxStatus::Ok);
  EXPECT_EQ(decoded, input);

  ASSERT_EQ(Run("-d " + Path("song.lzx") + " " + Path("song.out")), 0);
  EXPECT_EQ(Read(Path("song.out")), input);
}

TEST_F(LzxpackTool, RefusesWhatItCannotDo) {
  Write(Path("empty"), {});
  Write(Path("plain"), SongLikeBytes(100));
  // EXPECT rather than ASSERT lets the refusal cases still run if this packing fails.
  const Bytes packed = [&] {
    Write(Path("in"), SongLikeBytes(5000));
    EXPECT_EQ(Run(Path("in") + " " + Path("in.lzx")), 0);
    return Read(Path("in.lzx"));
  }();
  Write(Path("cut.lzx"), Bytes(packed.begin(), packed.end() - 3));  // no end token

  // Code 2 is expected for wrong arguments (none, one path, an unknown option) and code 1 for an
  // unusable input or an output that cannot be created.
  const struct { std::string args; int code; } cases[] = {
      {"", 2},
      {Path("in"), 2},
      {"-x " + Path("in") + " " + Path("out"), 2},
      {Path("missing") + " " + Path("out"), 1},
      {Path("empty") + " " + Path("out"), 1},  // its size field would read as "plain"
      {"-d " + Path("plain") + " " + Path("out"), 1},
      {"-d " + Path("cut.lzx") + " " + Path("out"), 1},
      {Path("in") + " " + Path("no-such-dir") + "/out", 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Run(c.args), c.code) << c.args;
    // A refusal must leave no output file behind.
    EXPECT_FALSE(fs::exists(Path("out"))) << c.args;
  }
}

}  // namespace
