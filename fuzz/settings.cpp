// The settings file parser: any bytes load without a crash, every value that later code sizes
// buffers or indexes tables by stays in its sane range, and what was loaded survives the save
// at exit and the load at the next start unchanged (a value that cannot round-trip would be
// lost or, worse, read back as another value).
#include <cstdio>
#include <cstdlib>
#include <string>

#include "frontend/device.h"
#include "frontend/settings.h"
#include "fuzz/fuzz_file.h"
#include "platform/settings_file.h"

namespace {

bool Same(const AppSettingsRecord& a, const AppSettingsRecord& b) {
  for (size_t i = 0; i < sizeof(a.Keys) / sizeof(a.Keys[0]); ++i)
    if (a.Keys[i] != b.Keys[i]) return false;
  return a.Landscape == b.Landscape && a.LandscapeLeft == b.LandscapeLeft &&
         a.PortraitFullScreen == b.PortraitFullScreen && a.SmoothStretch == b.SmoothStretch &&
         a.KeepBacklightOn == b.KeepBacklightOn && a.FastRender == b.FastRender &&
         a.EnableScreenKeypad == b.EnableScreenKeypad && a.EnableShadow == b.EnableShadow &&
         a.SoundSampleRate == b.SoundSampleRate && a.EnableZ80 == b.EnableZ80 &&
         a.EnableSound == b.EnableSound && a.Enable6Button == b.Enable6Button &&
         a.SoundStereo == b.SoundStereo && a.FPSLimit == b.FPSLimit && a.RomInitDir == b.RomInitDir;
}

void LoadFrom(const std::string& path) {
  SettingsFilePath = path;
  SettingsFileReadOnly = true;
  SettingsSetDefaults();
  PlatformSettingsSetDefaults();
  SettingsLoad();
  PlatformSettingsLoad();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!FuzzWriteScratch(data, size)) return 0;
  LoadFrom(FuzzScratchPath());
  if (AppSettings.SoundSampleRate < 4000 || AppSettings.SoundSampleRate > 192000) std::abort();
  if (AppSettings.FPSLimit < 0 || AppSettings.FPSLimit > 1000) std::abort();
  for (uint32_t key : AppSettings.Keys)
    if (key > 0xFF) std::abort();
  if (PlatformSettings.Scale < 1 || PlatformSettings.Scale > 16) std::abort();

  // Saved as the program saves at exit, over the file it was loaded from, and read again as
  // at the next start. Values the store refuses to write keep their old lines.
  const AppSettingsRecord loaded = AppSettings;
  const PlatformSettingsRecord platform = PlatformSettings;
  SettingsFileReadOnly = false;
  SettingsSave();
  PlatformSettingsSave();
  LoadFrom(FuzzScratchPath());
  if (!Same(loaded, AppSettings)) std::abort();
  if (platform.Device != PlatformSettings.Device || platform.Scale != PlatformSettings.Scale ||
      platform.RootFolder != PlatformSettings.RootFolder)
    std::abort();
  return 0;
}
