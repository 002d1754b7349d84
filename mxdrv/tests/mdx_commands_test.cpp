// The command length table: the fixed lengths, the forms whose length depends on
// their first operand, and commands cut by the end of the data.
#include "mdx_commands.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

struct LengthCase {
  std::vector<uint8_t> bytes;  // the data left from the command on
  uint32_t expected;
};

TEST(MdxCommandLength, ByFirstByteAndForm) {
  const LengthCase cases[] = {
      {{0x00}, 1},
      {{0x7F}, 1},
      {{0x80, 0x00}, 2},
      {{0xDF, 0x00}, 2},
      {{0xFF, 0xC8}, 2},
      {{0xFE, 0x08, 0x00}, 3},
      {{0xFA}, 1},
      {{0xF9}, 1},
      {{0xF7}, 1},
      {{0xF6, 0x02, 0x00}, 3},
      {{0xF5, 0xFF, 0xFB}, 3},
      {{0xF4, 0x00, 0x03}, 3},
      {{0xF2, 0x00, 0x10}, 3},
      {{0xEE}, 1},
      {{0xE8}, 1},
      {{0xE9, 0x10}, 2},
      // F1: 00 ends the track in two bytes, anything else is a loop word.
      {{0xF1, 0x00}, 2},
      {{0xF1, 0x00, 0x05}, 2},
      {{0xF1, 0xFF, 0xF0}, 3},
      {{0xF1, 0x01, 0x00}, 3},
      // The LFOs: 80 and up switch (two bytes), below 80 a shape (six bytes).
      {{0xEC, 0x80}, 2},
      {{0xEC, 0x81}, 2},
      {{0xEC, 0xFF}, 2},
      {{0xEC, 0x02, 0, 8, 0, 40}, 6},
      {{0xEB, 0x7F, 0, 8, 0, 40}, 6},
      {{0xEA, 0x81}, 2},
      {{0xEA, 0x42, 0xC8, 0x40, 0x00, 0x30}, 6},
      // E7: 00 ends the track, 01 n fades, 03 n forced key-off; others are no command.
      {{0xE7, 0x00}, 2},
      {{0xE7, 0x01, 0x10}, 3},
      {{0xE7, 0x03, 0x01}, 3},
      {{0xE7, 0x02, 0x01}, 0},
      {{0xE7, 0x80, 0x01}, 0},
      // E0–E6 are no commands.
      {{0xE0}, 0},
      {{0xE6}, 0},
      // Cut by the end of the data: a form that needs its operand counts as two
      // bytes, so it is always longer than what is left.
      {{0xF1}, 2},
      {{0xEC}, 2},
      {{0xEA}, 2},
      {{0xE7}, 2},
      {{0xF1, 0x05}, 3},
      {{0xEB, 0x00, 0x00}, 6},
  };
  for (const LengthCase& c : cases) {
    EXPECT_EQ(MdxCommandLength(c.bytes.data(), static_cast<uint32_t>(c.bytes.size())), c.expected)
        << "command " << std::hex << int{c.bytes[0]} << " with " << c.bytes.size() << " bytes";
  }
}

// Every first byte: commands have a length of 1, 2, 3 or 6 (0 for no command), and
// exactly E0–E6 are no commands whatever follows.
TEST(MdxCommandLength, EveryFirstByte) {
  for (int command = 0; command < 256; ++command) {
    for (int form : {0x00, 0x01, 0x03, 0x7F, 0x80, 0x81, 0xFF}) {
      const uint8_t bytes[6] = {static_cast<uint8_t>(command), static_cast<uint8_t>(form), 0, 0, 0, 0};
      const uint32_t length = MdxCommandLength(bytes, 6);
      const bool noCommand = command >= 0xE0 && command <= 0xE6;
      const bool extendedOther = command == kMdxExtended && form != 0x00 && form != 0x01 && form != 0x03;
      if (noCommand || extendedOther) {
        EXPECT_EQ(length, 0u) << std::hex << command << " " << form;
      } else {
        EXPECT_TRUE(length == 1 || length == 2 || length == 3 || length == 6) << std::hex << command << " " << form;
      }
    }
  }
}

}  // namespace
