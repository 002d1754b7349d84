// The lzxpack command-line tool on real files: songs keep their title and PDX name
// plain, banks are packed whole, -d gives the file back, refusals say why.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "song/lzx.h"
#include "file_io.h"
#include "tool_run.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// Each test gets its own scratch folder, which TearDown removes. Run starts the built tool with
// LZXPACK_PATH and the arguments joined by spaces, in that folder.
class LzxpackTool : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = ScratchFolder("lzxpack_test"); }
  void TearDown() override { fs::remove_all(dir_); }

  std::string Path(const std::string& name) const { return (dir_ / name).string(); }

  static void Write(const std::string& path, const Bytes& bytes) { WriteBytes(path, bytes); }
  static Bytes Read(const std::string& path) { return ReadWholeFileOrEmpty(path); }
  ToolRun Run(const std::string& args) const { return RunTool(std::string(LZXPACK_PATH) + " " + args, dir_); }

  fs::path dir_;
};

// Repeats one 8-byte phrase whose last byte alone varies (0-15, drawn from the seeded generator),
// so the data packs well. resize cuts the last phrase, e.g. 100 bytes are 12 phrases and 4 bytes.
Bytes SongLikeBytes(size_t size, unsigned seed = 7) {
  std::mt19937 rng(seed);
  Bytes b;
  while (b.size() < size) {
    const Bytes phrase = {0x80, 0x17, 0x84, 0x17, 0x87, 0x2F, 0xFB, static_cast<uint8_t>(rng() % 16)};
    b.insert(b.end(), phrase.begin(), phrase.end());
  }
  b.resize(size);
  return b;
}

Bytes Concat(const std::string& head, const Bytes& body) {
  Bytes file(head.begin(), head.end());
  file.insert(file.end(), body.begin(), body.end());
  return file;
}

TEST_F(LzxpackTool, PacksABankWholeAndUnpacksIt) {
  const Bytes input = SongLikeBytes(50000);
  Write(Path("bank.pdx"), input);
  const ToolRun packed = Run(Path("bank.pdx") + " " + Path("bank.lzx"));
  ASSERT_EQ(packed.exitCode, 0) << packed.err;
  // The expected line is rebuilt from the packed file's real size with the tool's own "%.2f"
  // format, so the whole of stdout is checked rather than a fragment.
  EXPECT_EQ(
      packed.out, Path("bank.lzx") + ": packed as a whole, 50000 -> " +
                      std::to_string(fs::file_size(Path("bank.lzx"))) + " bytes (ratio " +
                      [&] {
                        char ratio[32];
                        std::snprintf(ratio, sizeof ratio, "%.2f",
                                      50000.0 / static_cast<double>(fs::file_size(Path("bank.lzx"))));
                        return std::string(ratio);
                      }() +
                      "x)\n");
  const Bytes block = Read(Path("bank.lzx"));
  ASSERT_GE(block.size(), 46u);
  // The repeated phrases must pack below a quarter of their size, which fails if the packer falls
  // back to literals.
  EXPECT_LT(block.size(), input.size() / 4);
  EXPECT_EQ(LzxUncompressedSize(block.data()), input.size());
  Bytes decoded(input.size());
  const LzxResult result = LzxDecode(block.data(), block.size(), decoded.data(), decoded.size());
  EXPECT_EQ(result.status, LzxStatus::kOk);
  EXPECT_EQ(decoded, input);

  const ToolRun unpacked = Run("-d " + Path("bank.lzx") + " " + Path("bank.out"));
  ASSERT_EQ(unpacked.exitCode, 0) << unpacked.err;
  EXPECT_NE(unpacked.out.find("unpacked as a whole"), std::string::npos) << unpacked.out;
  EXPECT_EQ(Read(Path("bank.out")), input);
}

// A song keeps every byte up to its PDX name's NUL, as the plug-in scans them, and
// has the rest packed as one block; -d restores the file.
TEST_F(LzxpackTool, PacksOnlyTheDataPartOfASong) {
  // Each head ends with the PDX name's NUL, and everything after it is the data part. "title holds
  // LZX" puts "LZX " at offset 4, where a block's marker sits, and must still pack, because only a
  // block that decodes counts as a song packed whole.
  const struct {
    const char* what;
    std::string head;
  } cases[] = {
      {"odd title, PDX name",
       "Song\x81\x40\r\n\x1a"
       "drums.pdx" +
           std::string(1, '\0')},
      {"even title, no PDX name", "Even\r\n\x1a" + std::string(1, '\0')},
      {"LF before CR",
       "Title\n\r\x1a"
       "bank" +
           std::string(1, '\0')},
      {"title holds LZX", "....LZX \r\n\x1a" + std::string(1, '\0')},
  };
  for (const auto& c : cases) {
    // The seed is taken from the head's length, so each case gets a different body.
    const Bytes body = SongLikeBytes(3000, static_cast<unsigned>(c.head.size()));
    const Bytes song = Concat(c.head, body);
    // The capitalised extension checks that the tool recognises songs regardless of case.
    Write(Path("song.MDX"), song);
    const ToolRun packed = Run(Path("song.MDX") + " " + Path("packed.mdx"));
    ASSERT_EQ(packed.exitCode, 0) << c.what << ": " << packed.err;
    EXPECT_NE(packed.out.find("packed MDX song data, " + std::to_string(song.size()) + " -> "), std::string::npos)
        << packed.out;

    const Bytes file = Read(Path("packed.mdx"));
    // The file must be longer than the plain head plus the 42-byte block header, or no block
    // follows the head.
    ASSERT_GT(file.size(), c.head.size() + 42) << c.what;
    EXPECT_EQ(Bytes(file.begin(), file.begin() + c.head.size()), Bytes(c.head.begin(), c.head.end())) << c.what;
    const uint8_t* block = file.data() + c.head.size();
    EXPECT_EQ(LzxUncompressedSize(block), body.size()) << c.what;
    Bytes decoded(body.size());
    EXPECT_EQ(LzxDecode(block, file.size() - c.head.size(), decoded.data(), decoded.size()).status, LzxStatus::kOk);
    EXPECT_EQ(decoded, body) << c.what;

    ASSERT_EQ(Run("-d " + Path("packed.mdx") + " " + Path("back.mdx")).exitCode, 0) << c.what;
    EXPECT_EQ(Read(Path("back.mdx")), song) << c.what;
  }
}

// Files used by the refusal cases are prepared first: packed ones are made by the tool itself, so
// a failure there stops the test before the cases run.
TEST_F(LzxpackTool, RefusesWhatItCannotDoAndSaysWhy) {
  Write(Path("empty.pdx"), {});
  Write(Path("plain.pdx"), SongLikeBytes(100));
  Write(Path("in.pdx"), SongLikeBytes(5000));
  Write(Path("song.mdx"), Concat(std::string("Song\r\n\x1a") + '\0', SongLikeBytes(4000)));
  Write(Path("noline.mdx"), SongLikeBytes(4000));  // no CR or LF: no title line
  Write(Path("nodata.mdx"), Concat(std::string("Song\r\n\x1a") + "bank" + '\0', {}));
  ASSERT_EQ(Run(Path("in.pdx") + " " + Path("in.lzx")).exitCode, 0);
  ASSERT_EQ(Run(Path("song.mdx") + " " + Path("packed.mdx")).exitCode, 0);
  // Packing a bank into a file named .mdx yields a song packed whole; packing that file again must
  // be refused as already packed.
  ASSERT_EQ(Run(Path("in.pdx") + " " + Path("whole.mdx")).exitCode, 0);  // a song packed whole, as before
  const Bytes block = Read(Path("in.lzx"));
  // Dropping the last three bytes cuts into the end token, so the decoder reports the block as
  // damaged.
  Write(Path("cut.lzx"), Bytes(block.begin(), block.end() - 3));  // no end token

  const struct {
    std::string args;
    int code;
    const char* says;
  } cases[] = {
      {"", 2, "usage:"},
      {Path("in.pdx"), 2, "usage:"},
      {"-x " + Path("in.pdx") + " " + Path("out"), 2, "usage:"},
      {Path("missing") + " " + Path("out"), 1, "cannot read: No such file or directory"},
      {Path("empty.pdx") + " " + Path("out"), 1, "nothing to pack"},
      {Path("in.lzx") + " " + Path("out"), 1, "already packed"},
      {Path("packed.mdx") + " " + Path("out"), 1, "already packed"},
      {Path("whole.mdx") + " " + Path("out"), 1, "already packed"},
      {Path("noline.mdx") + " " + Path("out"), 1, "not an MDX song"},
      {Path("nodata.mdx") + " " + Path("out"), 1, "no data after its PDX name"},
      {"-d " + Path("plain.pdx") + " " + Path("out"), 1, "not packed"},
      {"-d " + Path("song.mdx") + " " + Path("out"), 1, "not packed"},
      {"-d " + Path("cut.lzx") + " " + Path("out"), 1, "damaged"},
      {Path("in.pdx") + " " + Path("no-such-dir") + "/out", 1, "cannot write: No such file or directory"},
  };
  // A refusal must print nothing on stdout and must not create the output file.
  for (const auto& c : cases) {
    const ToolRun run = Run(c.args);
    EXPECT_EQ(run.exitCode, c.code) << c.args;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << c.args << ": " << run.err;
    EXPECT_EQ(run.out, "") << c.args;
    EXPECT_FALSE(fs::exists(Path("out"))) << c.args;
  }
}

}  // namespace
