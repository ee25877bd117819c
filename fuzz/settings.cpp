// The settings file parser: any bytes load without a crash, every value that later code sizes
// buffers or indexes tables by stays in its sane range, and what was loaded survives being
// saved and loaded again unchanged (a value that cannot round-trip would be lost or, worse,
// read back as another value at the next start).
#include <cstdio>
#include <cstdlib>
#include <string>

#include "frontend/device.h"
#include "frontend/settings.h"
#include "fuzz/fuzz_file.h"
#include "platform/settings_file.h"

namespace {

bool Same(const AppSettingsRecord& a, const AppSettingsRecord& b) {
  for (int i = 0; i < kKeyCount; ++i)
    if (a.Keys[i] != b.Keys[i]) return false;
  return a.Landscape == b.Landscape && a.LandscapeLeft == b.LandscapeLeft &&
         a.PortraitFullScreen == b.PortraitFullScreen && a.SmoothStretch == b.SmoothStretch &&
         a.KeepBacklightOn == b.KeepBacklightOn && a.FastRender == b.FastRender &&
         a.EnableScreenKeypad == b.EnableScreenKeypad && a.EnableShadow == b.EnableShadow &&
         a.SoundSampleRate == b.SoundSampleRate && a.EnableZ80 == b.EnableZ80 &&
         a.EnableSound == b.EnableSound && a.Enable6Button == b.Enable6Button &&
         a.SoundStereo == b.SoundStereo && a.FPSLimit == b.FPSLimit &&
         a.RomInitDir == b.RomInitDir;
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

  const AppSettingsRecord loaded = AppSettings;
  const PlatformSettingsRecord platform = PlatformSettings;
  static const std::string saved = FuzzScratchPath() + ".saved.ini";
  std::remove(saved.c_str());
  SettingsFilePath = saved;
  SettingsFileReadOnly = false;
  SettingsSave();
  PlatformSettingsSave();
  LoadFrom(saved);
  if (!Same(loaded, AppSettings)) std::abort();
  if (platform.Device != PlatformSettings.Device || platform.Scale != PlatformSettings.Scale ||
      platform.RootFolder != PlatformSettings.RootFolder)
    std::abort();
  std::remove(saved.c_str());
  return 0;
}
