// The fixture of the tests that load the plug-in: each test gets a fresh folder
// holding a copy of in_quellon.dll (so its own quellon.ini) and, if it wants one,
// a copy of the recording fake mxdrv.dll; the stand-in player's session loads the
// plug-in from there with the recording hooks and the scripted output module.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../fake_mxdrv/fake_driver_control.h"
#include "box_watcher.h"
#include "player_session.h"
#include "recording_hooks.h"
#include "scripted_output.h"
#include "temp_dir.h"

enum class DriverVariant { kComplete, kNoPlayAt, kMissing };

// The control block of the fake driver, shared by every test of the process.
FakeDriverControl& FakeDriver();

// The calls the fake driver has recorded since the last reset, in order.
std::vector<FakeDriverCallRecord> FakeDriverCalls();
// Only the calls of one kind.
std::vector<FakeDriverCallRecord> FakeDriverCallsOf(FakeDriverCall kind);
// The kinds of the calls, in order, leaving out GetPCM (there are many).
std::vector<FakeDriverCall> FakeDriverCallSequence();

// The folder holding the test programs (…\tests\bin).
std::wstring TestBinaryFolder();

class PluginTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Copies the plug-in (and the driver variant) into the test's folder and loads it
  // with the stand-in player. Does not call Init.
  void Load(DriverVariant driver = DriverVariant::kComplete);
  // Load (when not loaded yet), then Init.
  void Start(DriverVariant driver = DriverVariant::kComplete);
  // Quit, then unload the DLL.
  void Shutdown();

  std::wstring SettingsFile() const { return folder.File(L"quellon.ini"); }
  // Writes quellon.ini (as 8-bit text) before Start.
  void WriteSettings(const std::string& text) const;

  TempDir folder;
  PlayerSession session;
  // The session's parts, by the names the tests use.
  LoadedPlugin& plugin = session.plugin;
  In_Module*& module = session.module;
  bool& initialised = session.initialised;
};
