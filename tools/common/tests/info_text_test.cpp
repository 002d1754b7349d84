// The pieces both tools' song reports are made of.
#include <gtest/gtest.h>

#include "info_text.h"

namespace {

TEST(InfoText, LengthsAsThePlaylistShowsThem) {
  const struct {
    int64_t ms;
    const char* shown;
  } cases[] = {{-1, "?"}, {0, "0:00"}, {999, "0:00"}, {61000, "1:01"}, {3600000, "60:00"}, {191111, "3:11"}};
  for (const auto& c : cases) EXPECT_EQ(MinutesSeconds(c.ms), c.shown) << c.ms;
  EXPECT_EQ(MsOrNull(-1), "null");
  EXPECT_EQ(MsOrNull(0), "0");
}

TEST(InfoText, JsonStringsAndTabSeparatedFields) {
  EXPECT_EQ(JsonString("a\"b\\c\td\ne\rf\x01g\xE3\x81\x82"), "\"a\\\"b\\\\c\\td\\ne\\rf\\u0001g\xE3\x81\x82\"");
  EXPECT_EQ(WithoutControls("a\tb\nc\x1f"
                            "d\xE3\x81\x82"),
            "a b c d\xE3\x81\x82");
}

}  // namespace
