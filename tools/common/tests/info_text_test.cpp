// The pieces both tools' song reports are made of.
#include <gtest/gtest.h>

#include "info_text.h"

namespace {

// MinutesSeconds truncates to whole seconds, so 999 ms shows 0:00 and 191111 ms shows 3:11. It
// never rolls minutes into hours, so 3600000 ms shows 60:00. A negative length shows ?, and
// MsOrNull turns -1 into JSON null.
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
  // WithoutControls turns each control byte into a space, so a title cannot split the
  // tab-separated columns; UTF-8 is left intact.
  EXPECT_EQ(WithoutControls("a\tb\nc\x1f"
                            "d\xE3\x81\x82"),
            "a b c d\xE3\x81\x82");
}

// One column set and one JSON shape for both tools; unknowns print as ?, -1, - and null.
TEST(InfoText, OneReportLineAndOneJsonShape) {
  SongReport known;
  known.file = "in/demo.mdx";
  known.title = "Demo\tsong";
  known.lengthMs = 191111;
  // The line carries no fade start or pdx_found_in column; only the JSON holds those two fields.
  known.playsMs = 125945;
  known.endsBy = "time limit";
  known.fadeStartMs = 120000;
  known.pdx = "drums.pdx";
  known.pdxPath = "in/drums.pdx";
  known.pdxFoundIn = "song folder";
  known.channelsKnown = true;
  known.channels = {"fm1", "fm8", "adpcm"};
  known.loopStartMs = 20000;
  known.loopLengthMs = 55123;
  // silent is marked channelsKnown with no channels, so its line shows - and its JSON an empty
  // array, while unknown, never marked, shows ? and null.
  SongReport silent;
  silent.file = "rests.mdx";
  silent.channelsKnown = true;
  SongReport unknown;
  unknown.file = "bad.mdx";
  // bankNowhere names a bank but has no path, so the path column reads "not found" rather than -.
  SongReport bankNowhere = unknown;
  bankNowhere.pdx = "drums";
  const struct {
    const SongReport* song;
    const char* line;
    const char* json;
  } cases[] = {
      {&known,
       "in/demo.mdx\tDemo song\t3:11\t191111\t2:05\t125945\ttime limit\tdrums.pdx\tin/drums.pdx\tfm1,fm8,adpcm\t20000\t"
       "55123\n",
       "{\"file\": \"in/demo.mdx\", \"title\": \"Demo\\tsong\", \"length_ms\": 191111, \"length\": \"3:11\", "
       "\"plays_ms\": 125945, \"plays\": \"2:05\", \"ends_by\": \"time limit\", \"fade_start_ms\": 120000, "
       "\"pdx\": \"drums.pdx\", \"pdx_path\": \"in/drums.pdx\", \"pdx_found_in\": \"song folder\", "
       "\"channels\": [\"fm1\", \"fm8\", \"adpcm\"], \"loop_start_ms\": 20000, \"loop_length_ms\": 55123}"},
      {&silent, "rests.mdx\t\t?\t-1\t?\t-1\t?\t-\t-\t-\t-1\t-1\n",
       "{\"file\": \"rests.mdx\", \"title\": \"\", \"length_ms\": null, \"length\": null, \"plays_ms\": null, "
       "\"plays\": null, \"ends_by\": null, \"fade_start_ms\": null, \"pdx\": null, \"pdx_path\": null, "
       "\"pdx_found_in\": null, \"channels\": [], \"loop_start_ms\": null, \"loop_length_ms\": null}"},
      {&unknown, "bad.mdx\t\t?\t-1\t?\t-1\t?\t-\t-\t?\t-1\t-1\n",
       "{\"file\": \"bad.mdx\", \"title\": \"\", \"length_ms\": null, \"length\": null, \"plays_ms\": null, "
       "\"plays\": null, \"ends_by\": null, \"fade_start_ms\": null, \"pdx\": null, \"pdx_path\": null, "
       "\"pdx_found_in\": null, \"channels\": null, \"loop_start_ms\": null, \"loop_length_ms\": null}"},
      {&bankNowhere, "bad.mdx\t\t?\t-1\t?\t-1\t?\tdrums\tnot found\t?\t-1\t-1\n", nullptr},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SongReportLine(*c.song), c.line);
    // Only the line is checked for bankNowhere.
    if (c.json != nullptr) {
      EXPECT_EQ(SongReportJson(*c.song), c.json);
    }
  }
  // SongReportJsonBefore(true) opens the array before the first entry, and (false) puts the
  // separating comma before each later one. SongReportJsonEnd(false) closes after entries, while
  // (true), with nothing written, gives [] on its own.
  EXPECT_EQ(SongReportJsonBefore(true) + "{}" + SongReportJsonBefore(false) + "{}" + SongReportJsonEnd(false),
            "[\n{},\n{}\n]\n");
  EXPECT_EQ(SongReportJsonEnd(true), "[]\n");
}

}  // namespace
