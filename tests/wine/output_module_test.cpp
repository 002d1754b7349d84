// The stand-in player's output-module builder: every output (quellon-play's WAV,
// live and null outputs, the tests' scripted output, the playback benchmark's)
// names only the entries it serves, so an entry the builder leaves null would be a
// crash in the plug-in's decode thread.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

#include "output_module.h"

namespace {

int QUELLON_CDECL SevenBytesFree() { return 7; }

// The record's entries, Config to GetWrittenTime, as they lie in memory.
constexpr size_t kFirstEntry = offsetof(Out_Module, Config);
constexpr size_t kEntryCount = (sizeof(Out_Module) - kFirstEntry) / sizeof(void*);

}  // namespace

TEST(OutputModule, NoEntryIsLeftNull) {
  char name[] = "test output";
  const Out_Module module = OutputModule({.description = name});
  EXPECT_EQ(module.version, kOutModuleVersion);
  EXPECT_EQ(module.description, name);
  ASSERT_EQ(kEntryCount, 15u);
  for (size_t i = 0; i < kEntryCount; ++i) {
    void* entry = nullptr;
    std::memcpy(&entry, reinterpret_cast<const char*>(&module) + kFirstEntry + i * sizeof(void*), sizeof entry);
    EXPECT_NE(entry, nullptr) << "entry " << i;
  }
}

TEST(OutputModule, DefaultsOpenWithoutLatencyAndTakeNothing) {
  char name[] = "test output";
  const Out_Module module = OutputModule({.description = name});
  module.Config(nullptr);
  module.About(nullptr);
  module.Init();
  EXPECT_EQ(module.Open(44100, 2, 16, 0, 0), 0);
  char block[4] = {};
  EXPECT_EQ(module.Write(block, 4), 0);
  EXPECT_EQ(module.CanWrite(), 0);
  EXPECT_EQ(module.IsPlaying(), 0);
  EXPECT_EQ(module.Pause(1), 0);
  module.SetVolume(kKeepVolume);
  module.SetPan(0);
  module.Flush(1000);
  EXPECT_EQ(module.GetOutputTime(), 0);
  EXPECT_EQ(module.GetWrittenTime(), 0);
  module.Close();
  module.Quit();
}

TEST(OutputModule, NamedEntriesAreKept) {
  char name[] = "test output";
  const Out_Module module = OutputModule({.description = name, .CanWrite = SevenBytesFree});
  EXPECT_TRUE(module.CanWrite == SevenBytesFree);
  EXPECT_EQ(module.CanWrite(), 7);
  EXPECT_EQ(module.IsPlaying(), 0);
}

TEST(OutputModule, NullOutputTakesNothing) {
  Out_Module* module = NullOutputModule();
  ASSERT_NE(module, nullptr);
  EXPECT_EQ(module, NullOutputModule());  // one module for the process
  EXPECT_EQ(module->version, kOutModuleVersion);
  EXPECT_EQ(module->Open(22050, 2, 16, 0, 0), 0);
  EXPECT_EQ(module->CanWrite(), 0);
}
