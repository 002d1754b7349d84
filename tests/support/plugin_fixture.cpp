/*
 * Backs the PluginTest fixture with a process-wide fake-driver control block, whose address is
 * published in an environment variable, and readers that copy out its recorded calls. Each test
 * resets the driver, output and hook logs, then copies the plug-in and the chosen driver into its
 * own folder and opens a player session there. TearDown closes the session only when a DLL was
 * loaded.
 */
#include "plugin_fixture.h"

#include <windows.h>

#include <cstdio>

FakeDriverControl& FakeDriver() {
  // Made once on first use and never freed, so it outlives every test. Its address is written as
  // lowercase hex, without a prefix, into the variable named by kFakeDriverControlVariable.
  static FakeDriverControl* control = [] {
    auto* block = new FakeDriverControl;
    ResetFakeDriverControl(*block);
    char address[32];
    std::snprintf(address, sizeof address, "%llx", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(block)));
    SetEnvironmentVariableA(kFakeDriverControlVariable, address);
    return block;
  }();
  return *control;
}

std::vector<FakeDriverCallRecord> FakeDriverCalls() {
  FakeDriverControl& control = FakeDriver();
  int32_t count = control.callCount.load();
  // callCount can exceed kCapacity; the copy stops at the array's end.
  if (count > FakeDriverControl::kCapacity) count = FakeDriverControl::kCapacity;
  return std::vector<FakeDriverCallRecord>(control.calls, control.calls + count);
}

std::vector<FakeDriverCallRecord> FakeDriverCallsOf(FakeDriverCall kind) {
  std::vector<FakeDriverCallRecord> result;
  for (const FakeDriverCallRecord& call : FakeDriverCalls()) {
    if (call.call == kind) result.push_back(call);
  }
  return result;
}

std::vector<FakeDriverCall> FakeDriverCallSequence() {
  std::vector<FakeDriverCall> result;
  for (const FakeDriverCallRecord& call : FakeDriverCalls()) {
    if (call.call != kFakeGetPCM) result.push_back(static_cast<FakeDriverCall>(call.call));
  }
  return result;
}

std::wstring TestBinaryFolder() {
  wchar_t path[MAX_PATH];
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring folder(path);
  // Everything before the last backslash: a program path ending in \bin\t.exe gives the folder
  // ending in \bin.
  return folder.substr(0, folder.find_last_of(L'\\'));
}

void PluginTest::SetUp() {
  ResetFakeDriverControl(FakeDriver());
  ResetOutput();
  ResetHookLog();
}

void PluginTest::TearDown() {
  if (plugin.dll != nullptr) Shutdown();
  // Restores the default DLL search order, dropping the test folder the session added.
  SetDllDirectoryW(nullptr);
}

void PluginTest::Load(DriverVariant driver) {
  const std::wstring bin = TestBinaryFolder();
  const std::wstring dll = folder.File(L"in_quellon.dll");
  ASSERT_TRUE(CopyFileW((bin + L"\\..\\..\\src\\in_quellon.dll").c_str(), dll.c_str(), FALSE));
  if (driver != DriverVariant::kMissing) {
    const wchar_t* variant = driver == DriverVariant::kComplete ? L"complete" : L"no_playat";
    const std::wstring source = bin + L"\\drivers\\" + variant + L"\\mxdrv.dll";
    ASSERT_TRUE(CopyFileW(source.c_str(), folder.File(L"mxdrv.dll").c_str(), FALSE));
  }
  // The plug-in loads the driver by its bare name; the player would find it beside
  // its own program. The session adds the test's folder to the search order instead.
  std::wstring error;
  ASSERT_TRUE(LoadSession(dll, RecordingHostHooks(), ScriptedOutputModule(), session, error))
      << std::string(error.begin(), error.end());
}

void PluginTest::Start(DriverVariant driver) {
  if (plugin.dll == nullptr) Load(driver);
  ASSERT_NE(module, nullptr);
  StartSession(session);
}

void PluginTest::Shutdown() { CloseSession(session); }

void PluginTest::WriteSettings(const std::string& text) const { ASSERT_TRUE(WriteFileBytes(SettingsFile(), text)); }
