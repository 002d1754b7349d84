// The demo song: demo/demo.mdx is what the compiler makes of demo/demo.mml, byte
// for byte, and the song keeps the shape it promises (eight FM channels, one loop
// of about a minute).
#include "mml_compiler.h"
#include "tool_run.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

const std::string kDemoDir = std::string(QUELLON_SOURCE_DIR) + "/demo/";

TEST(DemoSong, CommittedFileIsTheCompiledSource) {
  std::string source = ReadTextFile(kDemoDir + "demo.mml");
  std::string committed = ReadTextFile(kDemoDir + "demo.mdx");
  ASSERT_FALSE(source.empty());
  ASSERT_FALSE(committed.empty());
  MmlResult r = CompileMml(source, MmlDialect::kQuellon);
  ASSERT_TRUE(r.ok) << FormatMmlError(r.error, "demo.mml");
  std::vector<uint8_t> expected(committed.begin(), committed.end());
  EXPECT_EQ(r.mdx, expected)
      << "demo/demo.mdx is stale: rebuild it with mml2mdx --dialect quellon demo/demo.mml demo/demo.mdx";
}

TEST(DemoSong, EightFmChannelsLoopTogetherForAboutAMinute) {
  MmlResult r = CompileMml(ReadTextFile(kDemoDir + "demo.mml"), MmlDialect::kQuellon);
  ASSERT_TRUE(r.ok) << FormatMmlError(r.error, "demo.mml");
  ASSERT_GE(r.timerB, 0);
  const MmlTrackInfo& a = r.tracks[0];
  for (int i = 0; i < 8; ++i) {
    const MmlTrackInfo& t = r.tracks[i];
    EXPECT_TRUE(t.loops) << "track "
                         << "ABCDEFGH"[i];
    EXPECT_EQ(t.clocks, a.clocks) << "track "
                                  << "ABCDEFGH"[i];
    EXPECT_EQ(t.loopClocks, a.loopClocks) << "track "
                                          << "ABCDEFGH"[i];
  }
  double loopSeconds = (a.clocks - a.loopClocks) * SecondsPerClock(r.timerB);
  EXPECT_GT(loopSeconds, 50.0);
  EXPECT_LT(loopSeconds, 70.0);
}

}  // namespace
