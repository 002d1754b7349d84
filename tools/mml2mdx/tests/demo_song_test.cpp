// The demo song: demo/demo.mdx is what the compiler makes of demo/demo.mml, byte
// for byte, and the song keeps the shape it promises (eight FM channels, one loop
// of about a minute).
#include "mml_compiler.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

std::string read_file(const std::string& path) {
  std::string text;
  FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return text;
  char buffer[4096];
  size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, got);
  std::fclose(file);
  return text;
}

const std::string kDemoDir = std::string(QUELLON_SOURCE_DIR) + "/demo/";

TEST(DemoSong, CommittedFileIsTheCompiledSource) {
  std::string source = read_file(kDemoDir + "demo.mml");
  std::string committed = read_file(kDemoDir + "demo.mdx");
  ASSERT_FALSE(source.empty());
  ASSERT_FALSE(committed.empty());
  MmlResult r = compile_mml(source, MmlDialect::kQuellon);
  ASSERT_TRUE(r.Ok) << format_mml_error(r.Error, "demo.mml");
  std::vector<uint8_t> expected(committed.begin(), committed.end());
  EXPECT_EQ(r.Mdx, expected)
      << "demo/demo.mdx is stale: rebuild it with mml2mdx --dialect quellon demo/demo.mml demo/demo.mdx";
}

TEST(DemoSong, EightFmChannelsLoopTogetherForAboutAMinute) {
  MmlResult r = compile_mml(read_file(kDemoDir + "demo.mml"), MmlDialect::kQuellon);
  ASSERT_TRUE(r.Ok) << format_mml_error(r.Error, "demo.mml");
  ASSERT_GE(r.TimerB, 0);
  const MmlTrackInfo& a = r.Tracks[0];
  for (int i = 0; i < 8; ++i) {
    const MmlTrackInfo& t = r.Tracks[i];
    EXPECT_TRUE(t.Loops) << "track " << "ABCDEFGH"[i];
    EXPECT_EQ(t.Clocks, a.Clocks) << "track " << "ABCDEFGH"[i];
    EXPECT_EQ(t.LoopClocks, a.LoopClocks) << "track " << "ABCDEFGH"[i];
  }
  double loop_seconds = (a.Clocks - a.LoopClocks) * seconds_per_clock(r.TimerB);
  EXPECT_GT(loop_seconds, 50.0);
  EXPECT_LT(loop_seconds, 70.0);
}

}  // namespace
