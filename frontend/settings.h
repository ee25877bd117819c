// The user's preferences: one global record, filled with defaults, loaded from the registry
// key "SOFTWARE\Apps\Morvex" at start and written back once at exit.
#pragma once

#include <cstdint>
#include <string>

// Indices of Keys and ActiveKeys: the pad's bit numbers, then the pause key.
enum : uint32_t {
  KeyUp = 0,
  KeyDown = 1,
  KeyLeft = 2,
  KeyRight = 3,
  KeyB = 4,
  KeyC = 5,
  KeyA = 6,
  KeyStart = 7,
  KeyZ = 8,
  KeyY = 9,
  KeyX = 10,
  KeyMenu = 11,
  kKeyCount = 16,  // entries 12-15 are never used
};

struct AppSettingsRecord {
  uint8_t Landscape;           // 1 landscape, 0 portrait
  uint8_t LandscapeLeft;       // with Landscape: 1 "Landscape Left", 0 "Landscape Right"
  uint8_t PortraitFullScreen;  // without Landscape: 1 "Portrait FullScreen", 0 "Portrait"
  uint8_t SmoothStretch;
  uint8_t KeepBacklightOn;
  uint8_t FastRender;
  uint8_t EnableScreenKeypad;
  uint8_t EnableShadow;
  int32_t SoundSampleRate;  // Hz
  uint8_t EnableZ80;
  uint8_t EnableSound;
  uint8_t Enable6Button;
  uint8_t SoundStereo;
  int32_t FPSLimit;                // 0: none set, paced at 60
  std::string RomInitDir;          // UTF-8, any length: where the Open ROM dialog starts
  uint32_t ActiveKeys[kKeyCount];  // Keys turned for the orientation; not stored
  uint32_t Keys[kKeyCount];        // key code per pad input, 0 unassigned
  uint8_t SoundLowPass;            // the Model 1's low-pass filter on the accurate loop's sound
  uint8_t SoundFmChip;             // the accurate loop's FM chip: kSoundFmChip*
};
// SoundFmChip's values; a file without it (or with another value) gives the YM2612.
constexpr uint8_t kSoundFmChipYm2612 = 0;
constexpr uint8_t kSoundFmChipYm3438 = 1;
extern AppSettingsRecord AppSettings;

// What only this platform stores, in the "[Platform]" section of the settings file.
struct PlatformSettingsRecord {
  std::string Device = "pocketpc";  // device profile name
  uint32_t Scale = 2;               // window pixels per display pixel
  std::string RootFolder = ".";     // the device's root folder: screenshots go here
};
extern PlatformSettingsRecord PlatformSettings;

// Needs DefaultKeys (device.h) for the direction and Start keys.
void SettingsSetDefaults();
// Replaces each field whose value is stored and readable; values outside a sane range (a
// sample rate outside 4000-192000 Hz, an FPS limit outside 0-1000, a key code above 0xFF, an
// FM chip other than 0 or 1)
// keep the default, since later code sizes buffers and indexes tables by them.
void SettingsLoad();
// 0 when written (or nothing changed, or no settings file), 1 when the file could not be
// written (SettingsFileError says why).
int32_t SettingsSave();

// Device "pocketpc", Scale 2, RootFolder "." (the current folder).
void PlatformSettingsSetDefaults();
// An unknown device name or a scale outside 1-16 keeps the default.
void PlatformSettingsLoad();
int32_t PlatformSettingsSave();

constexpr const char* kSettingsKeyName = "SOFTWARE\\Apps\\Morvex";
constexpr const char* kPlatformKeyName = "Platform";
