// The settings file parser: any bytes load without a crash, and every value that later code
// sizes buffers or indexes tables by stays in its sane range.
#include <cstdlib>

#include "frontend/device.h"
#include "frontend/settings.h"
#include "fuzz/fuzz_file.h"
#include "platform/settings_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!FuzzWriteScratch(data, size)) return 0;
  SettingsFilePath = FuzzScratchPath();
  SettingsFileReadOnly = true;
  SettingsSetDefaults();
  PlatformSettingsSetDefaults();
  SettingsLoad();
  PlatformSettingsLoad();
  if (AppSettings.SoundSampleRate < 4000 || AppSettings.SoundSampleRate > 192000) std::abort();
  if (AppSettings.FPSLimit < 0 || AppSettings.FPSLimit > 1000) std::abort();
  for (uint32_t key : AppSettings.Keys)
    if (key > 0xFF) std::abort();
  if (PlatformSettings.Scale < 1 || PlatformSettings.Scale > 16) std::abort();
  return 0;
}
