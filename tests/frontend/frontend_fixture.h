// A fresh front end on the headless back ends for every test: virtual clock, headless window
// system and wave output, the pocketpc device, default settings and no settings file.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "core/machine.h"
#include "frontend/audio_output.h"
#include "frontend/device.h"
#include "frontend/input.h"
#include "frontend/run_loop.h"
#include "frontend/session.h"
#include "frontend/settings.h"
#include "frontend/shell.h"
#include "platform/clock.h"
#include "platform/device_profile.h"
#include "platform/gapi.h"
#include "platform/headless/headless_platform.h"
#include "platform/headless/wave_out_headless.h"
#include "platform/keys.h"
#include "platform/settings_file.h"

inline std::string SmokeCart() {
  return std::string(MORVEX_CART_DIR) + "/smoke.bin";
}

class FrontendTest : public ::testing::Test {
 protected:
  void SetUp() override { Fresh("pocketpc"); }
  void TearDown() override {
    GameUnload();
    HeadlessWaveConfigure({});
    GXReset();
    DeviceProfileSelect("pocketpc");
    ClockInstall(nullptr);
    PlatformInstall(nullptr);
    HeadlessPlatformReset();
  }

  // The program as at start-up, on the named device.
  void Fresh(const char* profile) {
    GameUnload();
    HeadlessPlatformReset();
    PlatformInstall(&HeadlessPlatformOps);
    ClockInstall(&VirtualClock);
    VirtualClockSet(100000);
    HeadlessWaveConfigure({});
    AudioWaveOut = &HeadlessWaveOut;
    TargetFps = 60;
    GXReset();
    ASSERT_EQ(DeviceProfileSelect(profile), 0);
    SettingsFilePath.clear();
    SettingsFileReadOnly = false;
    DisplayPointer = nullptr;
    DisplayGeometry = {};
    RunState = Idle;
    Shell = ShellRecord{};
    RomPath.clear();
    PlatformReleaseAllKeys();
    KeypadBits = 0;
    RunLoopCounters = {};
    DetectDeviceKind();
    DetectDeviceQuirks();
    ASSERT_EQ(ShellCreateWindow(), 0);
    SettingsSetDefaults();
  }

  // The game as "Load Rom..." starts it.
  void Start(const std::string& path = SmokeCart()) {
    RomPath = path;
    ShellEnableGameCommands();
    ASSERT_EQ(GameStart(), 0);
    ASSERT_EQ(RunState, Running);
  }

  // Sends a message as the window system would.
  void Send(MessageKind kind, uint32_t param = 0, int32_t x = 0, int32_t y = 0) {
    ShellWindowProc(MakeMessage(kind, param, x, y));
  }
};
