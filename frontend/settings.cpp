// Defaults, loading and saving of the user's preferences under the registry's value names.
#include "frontend/settings.h"

#include <iterator>

#include "frontend/device.h"
#include "platform/device_profile.h"
#include "platform/settings_file.h"

// Keeps the two global preference records and moves them to and from the settings store.
// Application values are described by rows in kValues, and Load, Save and InRange choose their
// handling from the row's Kind, so stored names and fields stay tied in one table. Defaults must
// be set before loading, because a missing or rejected number leaves its field as it was. The
// platform record has three values and is handled by hand in the same pattern: open the key,
// transfer, close.
AppSettingsRecord AppSettings;
PlatformSettingsRecord PlatformSettings;

namespace {

// Decides how a value is read, checked and written. Flag is reduced to 0 or 1, while Choice uses
// the same type of byte field but keeps its number. Rate and Fps share the signed field and differ
// only in their allowed range.
enum class Kind { Flag, Rate, Fps, Key, Folder, Choice };

struct Value {
  const char* Name;
  Kind Type;
  // Set for Flag and Choice rows and null in the others, so it must not be followed for another
  // kind.
  uint8_t AppSettingsRecord::*Flag;
  int32_t AppSettingsRecord::*Number;
  int32_t KeyIndex;
};

constexpr Value F(const char* n, uint8_t AppSettingsRecord::*m) {
  return {n, Kind::Flag, m, nullptr, 0};
}
constexpr Value K(const char* n, int32_t index) {
  return {n, Kind::Key, nullptr, nullptr, index};
}

// The order in which the values are written.
constexpr Value kValues[] = {
    F("Landscape", &AppSettingsRecord::Landscape),
    F("LandscapeLeft", &AppSettingsRecord::LandscapeLeft),
    F("PortraitFullScreen", &AppSettingsRecord::PortraitFullScreen),
    F("SmoothStretch", &AppSettingsRecord::SmoothStretch),
    F("KeepBacklightOn", &AppSettingsRecord::KeepBacklightOn),
    F("EnableSound", &AppSettingsRecord::EnableSound),
    F("EnableZ80", &AppSettingsRecord::EnableZ80),
    F("Enable6Button", &AppSettingsRecord::Enable6Button),
    F("SoundStereo", &AppSettingsRecord::SoundStereo),
    F("FastRender", &AppSettingsRecord::FastRender),
    F("EnableScreenKeypad", &AppSettingsRecord::EnableScreenKeypad),
    F("EnableShadow", &AppSettingsRecord::EnableShadow),
    {"FPSLimit", Kind::Fps, nullptr, &AppSettingsRecord::FPSLimit, 0},
    {"SoundSampleRate", Kind::Rate, nullptr, &AppSettingsRecord::SoundSampleRate, 0},
    {"RomInitDir", Kind::Folder, nullptr, nullptr, 0},
    K("KEY_UP", KeyUp),
    K("KEY_DOWN", KeyDown),
    K("KEY_LEFT", KeyLeft),
    K("KEY_RIGHT", KeyRight),
    K("KEY_A", KeyA),
    K("KEY_B", KeyB),
    K("KEY_C", KeyC),
    K("KEY_START", KeyStart),
    K("KEY_X", KeyX),
    K("KEY_Y", KeyY),
    K("KEY_Z", KeyZ),
    K("KEY_MENU", KeyMenu),
    F("SoundLowPass", &AppSettingsRecord::SoundLowPass),
    {"SoundFmChip", Kind::Choice, &AppSettingsRecord::SoundFmChip, nullptr, 0},
};
// The position of FPSLimit in kValues, counted from 0. SettingsLoad swaps this row with the next,
// so inserting a row above them means changing the number; the assertion stops the build if that
// is forgotten.
constexpr size_t kFpsIndex = 12;
static_assert(kValues[kFpsIndex].Type == Kind::Fps && kValues[kFpsIndex + 1].Type == Kind::Rate);

// Compares the number unsigned, so a -1 stored as 0xFFFFFFFF fails the upper bounds instead of
// passing as a small value. Zero passes for Fps, where it means no limit, and for Key, where it
// means unassigned.
bool InRange(const Value& v, uint32_t stored) {
  switch (v.Type) {
    case Kind::Rate:
      return stored >= 4000 && stored <= 192000;
    case Kind::Fps:
      return stored <= 1000;
    case Kind::Key:
      return stored <= 0xFF;
    case Kind::Choice:
      return stored <= kSoundFmChipYm3438;
    default:
      return true;
  }
}

void Load(SettingsKey* key, const Value& v) {
  if (v.Type == Kind::Folder) {
    // A missing folder clears the field rather than keeping what was there.
    if (SettingsKeyQueryString(key, v.Name, &AppSettings.RomInitDir) != 0)
      AppSettings.RomInitDir.clear();
    return;
  }
  uint32_t stored;
  // A failed query or a rejected number returns before a field is touched, so the default
  // survives: a stored rate of 3000 leaves 8000 in place.
  if (SettingsKeyQueryDword(key, v.Name, &stored) != 0 || !InRange(v, stored)) return;
  switch (v.Type) {
    case Kind::Flag:
      // Any nonzero number turns the flag on, so a stored 7 becomes 1.
      AppSettings.*v.Flag = stored ? 1 : 0;
      break;
    case Kind::Choice:
      AppSettings.*v.Flag = static_cast<uint8_t>(stored);
      break;
    case Kind::Key:
      AppSettings.Keys[v.KeyIndex] = stored;
      break;
    default:
      AppSettings.*v.Number = static_cast<int32_t>(stored);
      break;
  }
}

void Save(SettingsKey* key, const Value& v) {
  switch (v.Type) {
    case Kind::Folder:
      SettingsKeySetString(key, v.Name, AppSettings.RomInitDir);
      break;
    case Kind::Flag:
      SettingsKeySetDword(key, v.Name, AppSettings.*v.Flag ? 1 : 0);
      break;
    case Kind::Choice:
      SettingsKeySetDword(key, v.Name, AppSettings.*v.Flag);
      break;
    case Kind::Key:
      SettingsKeySetDword(key, v.Name, AppSettings.Keys[v.KeyIndex]);
      break;
    default:
      SettingsKeySetDword(key, v.Name, static_cast<uint32_t>(AppSettings.*v.Number));
      break;
  }
}

}  // namespace

// Clears the whole record first, so what is not set below is 0 or empty: portrait orientation, no
// frame limit, no low-pass filter and the YM2612. X, Y and Z also stay unassigned although the
// six-button pad is on.
void SettingsSetDefaults() {
  AppSettings = AppSettingsRecord{};
  AppSettings.PortraitFullScreen = 1;
  AppSettings.SmoothStretch = 1;
  AppSettings.KeepBacklightOn = 1;
  AppSettings.EnableScreenKeypad = 1;
  AppSettings.EnableShadow = 1;
  AppSettings.SoundSampleRate = 8000;
  AppSettings.EnableZ80 = 1;
  AppSettings.EnableSound = 1;
  AppSettings.Enable6Button = 1;
  AppSettings.SoundStereo = 1;
  // The game API reports 16-bit codes; only the low byte is a key code.
  AppSettings.Keys[KeyUp] = static_cast<uint16_t>(DefaultKeys.vkUp);
  AppSettings.Keys[KeyDown] = static_cast<uint16_t>(DefaultKeys.vkDown);
  AppSettings.Keys[KeyLeft] = static_cast<uint16_t>(DefaultKeys.vkLeft);
  AppSettings.Keys[KeyRight] = static_cast<uint16_t>(DefaultKeys.vkRight);
  AppSettings.Keys[KeyStart] = static_cast<uint16_t>(DefaultKeys.vkStart);
  AppSettings.Keys[KeyA] = 0xC1;
  AppSettings.Keys[KeyB] = 0xC2;
  AppSettings.Keys[KeyC] = 0xC3;
  AppSettings.Keys[KeyMenu] = 0x1B;
  for (uint32_t i = 0; i < kKeyCount; ++i) AppSettings.ActiveKeys[i] = AppSettings.Keys[i];
}

void SettingsLoad() {
  SettingsKey* key = SettingsKeyOpen(kSettingsKeyName);
  // The sample rate is read before the frame limit; otherwise in the written order.
  for (size_t i = 0; i < std::size(kValues); ++i) {
    // With kFpsIndex at 12, step 12 reads row 13 and step 13 reads row 12; the other steps read
    // their own row.
    size_t j = i == kFpsIndex ? i + 1 : i == kFpsIndex + 1 ? i - 1 : i;
    Load(key, kValues[j]);
  }
  SettingsKeyClose(key);
}

int32_t SettingsSave() {
  SettingsKey* key = SettingsKeyOpen(kSettingsKeyName);
  for (const Value& v : kValues) Save(key, v);
  // The results of the single writes are not looked at; success or failure is what closing the key
  // returns.
  return SettingsKeyClose(key);
}

void PlatformSettingsSetDefaults() {
  PlatformSettings = PlatformSettingsRecord{};
}

void PlatformSettingsLoad() {
  SettingsKey* key = SettingsKeyOpen(kPlatformKeyName);
  std::string text;
  if (SettingsKeyQueryString(key, "Device", &text) == 0 && DeviceProfileFind(text.c_str()))
    PlatformSettings.Device = text;
  // Filled only by a successful query; the && below keeps the range test from reading it before
  // that.
  uint32_t scale;
  if (SettingsKeyQueryDword(key, "Scale", &scale) == 0 && scale >= 1 && scale <= 16)
    PlatformSettings.Scale = scale;
  if (SettingsKeyQueryString(key, "RootFolder", &text) == 0 && !text.empty())
    PlatformSettings.RootFolder = text;
  SettingsKeyClose(key);
}

int32_t PlatformSettingsSave() {
  SettingsKey* key = SettingsKeyOpen(kPlatformKeyName);
  SettingsKeySetString(key, "Device", PlatformSettings.Device);
  SettingsKeySetDword(key, "Scale", PlatformSettings.Scale);
  SettingsKeySetString(key, "RootFolder", PlatformSettings.RootFolder);
  return SettingsKeyClose(key);
}
