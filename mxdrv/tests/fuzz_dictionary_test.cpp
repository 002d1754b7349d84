// The fuzzers' dictionary (mxdrv/fuzz/mdx_commands.dict) against the command
// table: it names every command byte and nothing that is no command, and each
// command whose length depends on its first operand comes with such a form.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "mdx_commands.h"

namespace {

// The entries' bytes: lines name="\xNN...", comments and blank lines skipped.
std::vector<std::vector<uint8_t>> ReadDictionary(const std::string& path) {
  std::vector<std::vector<uint8_t>> entries;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    const size_t open = line.find("=\"");
    EXPECT_NE(open, std::string::npos) << line;
    if (open == std::string::npos) continue;
    std::vector<uint8_t> bytes;
    for (size_t at = open + 2; at + 4 <= line.size() && line.compare(at, 2, "\\x") == 0; at += 4)
      bytes.push_back(static_cast<uint8_t>(std::stoi(line.substr(at + 2, 2), nullptr, 16)));
    EXPECT_EQ(line.back(), '"') << line;
    EXPECT_FALSE(bytes.empty()) << line;
    entries.push_back(bytes);
  }
  return entries;
}

uint32_t LengthOf(const std::vector<uint8_t>& bytes) {
  return MdxCommandLength(bytes.data(), static_cast<uint32_t>(bytes.size()));
}

}  // namespace

TEST(FuzzDictionary, NamesEveryCommandByteAndItsOperandForms) {
  const auto entries = ReadDictionary(QUELLON_MDX_DICTIONARY);
  ASSERT_FALSE(entries.empty());
  std::set<uint8_t> single, withOperand;
  for (const auto& entry : entries) {
    EXPECT_NE(LengthOf(entry), 0u) << "no command: " << int{entry[0]};
    (entry.size() == 1 ? single : withOperand).insert(entry[0]);
  }
  // Above the notes, every byte that is a command, and none that is not.
  std::set<uint8_t> commands, operandDependent;
  for (int b = kMdxNoteLast + 1; b <= 0xFF; ++b) {
    const std::vector<uint8_t> command = {static_cast<uint8_t>(b)};
    if (LengthOf(command) == 0) continue;
    commands.insert(static_cast<uint8_t>(b));
    std::set<uint32_t> lengths;
    for (int operand = 0; operand <= 0xFF; ++operand)
      lengths.insert(LengthOf({command[0], static_cast<uint8_t>(operand)}));
    if (lengths.size() > 1) operandDependent.insert(static_cast<uint8_t>(b));
  }
  EXPECT_EQ(single, commands);
  EXPECT_FALSE(operandDependent.empty());
  for (uint8_t b : operandDependent) EXPECT_TRUE(withOperand.count(b)) << "no operand form of " << int{b};
}
