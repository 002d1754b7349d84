// The MDX header scan on its own, natively (with the sanitizers watching the
// reads into the zero fill).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "song/mdx_header.h"

namespace {

// Keeps the buffer with the results, since the scan writes into it and the expected offsets point
// into it.
struct Scanned {
  MdxHeaderScan scan;
  MdxBodyStart body;
  std::vector<uint8_t> buffer;
};

// The song buffer as the loader builds it: 8-byte header, the file, the fill.
Scanned Scan(const std::string& file) {
  Scanned s;
  // A file byte at offset i lands at kMdxDataOffset + i, so every expected offset below counts
  // from the buffer's start.
  s.buffer.assign(kMdxDataOffset + file.size() + kMdxMinimumFill, 0);
  std::copy(file.begin(), file.end(), s.buffer.begin() + kMdxDataOffset);
  // Only the file's size is passed, so the zero fill lies past the counted bytes.
  s.scan = ScanMdxHeader(s.buffer.data(), file.size());
  // A failed scan skips the name search and records a failed body.
  s.body = s.scan.ok ? SkipPdxName(s.buffer.data(), s.scan) : MdxBodyStart{false, 0, 0};
  return s;
}

struct Case {
  const char* name;
  std::string file;
  bool ok;
  size_t nameOffset;
  size_t bodyOffset;
  size_t bodyBytes;
};

class MdxHeaderTest : public ::testing::TestWithParam<Case> {};

TEST_P(MdxHeaderTest, FindsNameAndBody) {
  const Case& c = GetParam();
  const Scanned s = Scan(c.file);
  // A case counts as ok only when both the scan and the name skip succeed.
  ASSERT_EQ(s.scan.ok && s.body.ok, c.ok);
  if (!c.ok) return;
  EXPECT_EQ(s.scan.pdxNameOffset, c.nameOffset);
  EXPECT_EQ(s.body.bodyOffset, c.bodyOffset);
  EXPECT_EQ(s.body.bodyBytes, c.bodyBytes);
}

// In even_title the 0x1A is file byte 4, so the name bank starts at 8 + 5 = 13, its NUL sits at 17
// and the four body bytes start at 18; name_to_the_end, whose name runs to the file's end with no
// NUL, is expected to fail.
INSTANTIATE_TEST_SUITE_P(Files, MdxHeaderTest,
                         ::testing::Values(Case{"even_title",
                                                std::string("AB\r\n\x1A"
                                                            "bank\0BODY",
                                                            14),
                                                true, 13, 18, 4},
                                           Case{"odd_title", std::string("ABC\r\n\x1A\0BODY", 11), true, 14, 15, 4},
                                           Case{"ends_with_eof", "AB\r\n\x1A", true, 13, 14, 0},
                                           Case{"lf_then_cr", std::string("A\n\r\x1A\0", 5), true, 12, 13, 0},
                                           Case{"empty", "", false, 0, 0, 0},
                                           Case{"no_line_end", "ABCDEF", false, 0, 0, 0},
                                           Case{"terminator_last", "AB\n", false, 0, 0, 0},
                                           Case{"lf_without_cr", "AB\nxyz\x1A", false, 0, 0, 0},
                                           Case{"no_eof", "AB\r\nxyz", false, 0, 0, 0},
                                           Case{"name_to_the_end",
                                                "AB\r\n\x1A"
                                                "bank",
                                                false, 0, 0, 0},
                                           Case{"pad_is_last", "A\r\n", false, 0, 0, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// The title's length decides whether the byte after CR is cleared: after AB the CR is at 10 and
// the LF at 11 is cleared, while after ABC the CR is at 11 and the LF at 12 is kept.
TEST(MdxHeaderScan, TerminatorAndPadBecomeNul) {
  const Scanned even = Scan(std::string("AB\r\n\x1A\0", 6));
  EXPECT_EQ(even.buffer[10], 0);  // CR
  EXPECT_EQ(even.buffer[11], 0);  // LF, the pad byte at an odd offset
  const Scanned odd = Scan(std::string("ABC\r\n\x1A\0", 7));
  EXPECT_EQ(odd.buffer[11], 0);     // CR
  EXPECT_EQ(odd.buffer[12], 0x0A);  // LF stays
}

}  // namespace
