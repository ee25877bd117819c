// The settings record: defaults, the settings file round trip and what loading refuses.
#include "frontend/settings.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "frontend/device.h"
#include "platform/device_profile.h"
#include "platform/gapi.h"
#include "platform/settings_file.h"
#include "common/test_files.h"

namespace fs = std::filesystem;

// Moves settings between the global records and an ini-style file, and checks what survives the
// trip and what a load refuses. SetUp points SettingsFilePath at a file in a new folder and puts
// both records at their defaults. The tests then either write file text by hand and load it, or
// change the records, save, reset and load again. The records, the path and the read-only flag are
// process-wide, so a test that reloads resets the record first, otherwise old values in memory
// could pass for values from the file.
class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = TestFolderCreate("settings");
    path_ = (dir_ / "settings.ini").string();
    SettingsFilePath = path_;
    SettingsFileReadOnly = false;
    DeviceProfileSelect("pocketpc");
    // Must come before SettingsSetDefaults, which takes the direction and Start keys from
    // DefaultKeys; with an empty list they come out as 0.
    DefaultKeys = GXGetDefaultKeys(GX_NORMALKEYS);
    SettingsSetDefaults();
    PlatformSettingsSetDefaults();
  }
  void TearDown() override {
    // An empty path means no settings file, so nothing run later can write into the folder removed
    // next.
    SettingsFilePath.clear();
    fs::remove_all(dir_);
  }
  // Binary mode keeps carriage returns and zero bytes exactly as given. The temporary stream
  // closes at the end of the statement, so the text is on disk before a load reads it.
  void WriteFile(const std::string& text) { std::ofstream(path_, std::ios::binary) << text; }
  std::string ReadFile() {
    std::ifstream in(path_, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  // Replaces the whole file with the application's section holding the given lines, then loads it
  // over whatever AppSettings holds at that moment.
  void LoadFromSection(const std::string& lines) {
    WriteFile("[SOFTWARE\\Apps\\Morvex]\n" + lines);
    SettingsLoad();
  }

  fs::path dir_;
  std::string path_;
};

TEST_F(SettingsTest, EmptyRegistryGivesTheDefaultsWithTheDevicesKeys) {
  SettingsLoad();  // no file yet
  const AppSettingsRecord& s = AppSettings;
  EXPECT_EQ(s.Landscape, 0);
  EXPECT_EQ(s.LandscapeLeft, 0);
  EXPECT_EQ(s.PortraitFullScreen, 1);
  EXPECT_EQ(s.SmoothStretch, 1);
  EXPECT_EQ(s.KeepBacklightOn, 1);
  EXPECT_EQ(s.FastRender, 0);
  EXPECT_EQ(s.EnableScreenKeypad, 1);
  EXPECT_EQ(s.EnableShadow, 1);
  EXPECT_EQ(s.SoundSampleRate, 8000);
  EXPECT_EQ(s.EnableZ80, 1);
  EXPECT_EQ(s.EnableSound, 1);
  EXPECT_EQ(s.Enable6Button, 1);
  EXPECT_EQ(s.SoundStereo, 1);
  EXPECT_EQ(s.FPSLimit, 0);
  EXPECT_EQ(s.RomInitDir, "");
  // The order is that of the key indices: up, down, left, right, B, C, A, Start, Z, Y, X, Menu. So
  // index 6 holds 0xC1 for A, index 7 holds 0x0D for Start and index 11 holds 0x1B for Menu; 0 is
  // a key left unassigned.
  const uint32_t keys[kKeyCount] = {0x26, 0x28, 0x25, 0x27, 0xC2, 0xC3, 0xC1, 0x0D,
                                    0,    0,    0,    0x1B, 0,    0,    0,    0};
  for (uint32_t i = 0; i < kKeyCount; ++i) {
    EXPECT_EQ(s.Keys[i], keys[i]) << i;
    EXPECT_EQ(s.ActiveKeys[i], keys[i]) << i;
  }
  EXPECT_FALSE(fs::exists(path_)) << "loading never creates the file";
}

TEST_F(SettingsTest, DefaultsWithoutDisplayKeysLeaveDirectionsUnassigned) {
  DefaultKeys = GXKeyList{};  // display initialisation failed
  // Set away from its default so that the 0 below shows the reset wrote it.
  AppSettings.FastRender = 1;
  SettingsSetDefaults();
  EXPECT_EQ(AppSettings.FastRender, 0);
  EXPECT_EQ(AppSettings.Keys[KeyUp], 0u);
  EXPECT_EQ(AppSettings.Keys[KeyStart], 0u);
  // A does not come from the display's key list, so it keeps its code even when that list is
  // empty.
  EXPECT_EQ(AppSettings.Keys[KeyA], 0xC1u);
}

TEST_F(SettingsTest, RoundTripKeepsEveryValueAndWritesInRegistryOrder) {
  // Each value set here differs from its default, so a field that is not saved or not loaded shows
  // up after the reset below.
  AppSettings.Landscape = 1;
  AppSettings.LandscapeLeft = 1;
  AppSettings.PortraitFullScreen = 0;
  AppSettings.SmoothStretch = 0;
  AppSettings.KeepBacklightOn = 0;
  AppSettings.FastRender = 1;
  AppSettings.EnableScreenKeypad = 0;
  AppSettings.EnableShadow = 0;
  AppSettings.SoundSampleRate = 44100;
  AppSettings.EnableZ80 = 0;
  AppSettings.EnableSound = 0;
  AppSettings.Enable6Button = 0;
  AppSettings.SoundStereo = 0;
  AppSettings.FPSLimit = 30;
  AppSettings.RomInitDir = "/home/user/roms/Sonic & Knuckles (é)";
  // Only the first twelve keys have a line in the file. They get the codes 65 to 76 by index,
  // which is why KEY_A, index 6, is expected as 71 although it is written before KEY_B with 69.
  for (uint32_t i = 0; i < 12; ++i) AppSettings.Keys[i] = 0x41 + i;
  AppSettings.SoundLowPass = 1;
  AppSettings.SoundFmChip = kSoundFmChipYm3438;
  SettingsSave();

  // Copied before the reset, so that equality afterwards can only come from the file.
  const AppSettingsRecord saved = AppSettings;
  SettingsSetDefaults();
  SettingsLoad();
  // The flags and numbers before the folder, without the padding in front of the string,
  // whose bytes a copy need not keep.
  constexpr size_t kNumbers = offsetof(AppSettingsRecord, FPSLimit) + sizeof(int32_t);
  // Twelve one-byte flags and two four-byte numbers make 12 + 8 = 20. A padding byte would have no
  // defined value and could make the memcmp fail by chance, so a new field in this range has to
  // keep the block packed.
  static_assert(kNumbers == 20, "the flags and numbers are packed without padding");
  EXPECT_EQ(std::memcmp(&saved, &AppSettings, kNumbers), 0);
  EXPECT_EQ(AppSettings.RomInitDir, saved.RomInitDir);
  for (uint32_t i = 0; i < kKeyCount; ++i) EXPECT_EQ(AppSettings.Keys[i], saved.Keys[i]) << i;
  EXPECT_EQ(AppSettings.SoundLowPass, 1);
  EXPECT_EQ(AppSettings.SoundFmChip, kSoundFmChipYm3438);

  const char* order[] = {"[SOFTWARE\\Apps\\Morvex]",
                         "Landscape=1",
                         "LandscapeLeft=1",
                         "PortraitFullScreen=0",
                         "SmoothStretch=0",
                         "KeepBacklightOn=0",
                         "EnableSound=0",
                         "EnableZ80=0",
                         "Enable6Button=0",
                         "SoundStereo=0",
                         "FastRender=1",
                         "EnableScreenKeypad=0",
                         "EnableShadow=0",
                         "FPSLimit=30",
                         "SoundSampleRate=44100",
                         "RomInitDir=/home/user/roms/Sonic & Knuckles (é)",
                         "KEY_UP=65",
                         "KEY_DOWN=66",
                         "KEY_LEFT=67",
                         "KEY_RIGHT=68",
                         "KEY_A=71",
                         "KEY_B=69",
                         "KEY_C=70",
                         "KEY_START=72",
                         "KEY_X=75",
                         "KEY_Y=74",
                         "KEY_Z=73",
                         "KEY_MENU=76",
                         "SoundLowPass=1",
                         "SoundFmChip=1"};
  std::istringstream lines(ReadFile());
  std::string line;
  // Compares the file line by line with the list; the failing getline after the loop then proves
  // that nothing follows the last expected line.
  for (const char* want : order) {
    ASSERT_TRUE(std::getline(lines, line));
    EXPECT_EQ(line, want);
  }
  EXPECT_FALSE(std::getline(lines, line)) << line;
  for (auto& e : fs::directory_iterator(dir_))
    EXPECT_EQ(e.path().filename(), "settings.ini") << "no temporary file is left behind";
}

TEST_F(SettingsTest, NonZeroFlagLoadsAsOneAndIsWrittenBackAsOne) {
  LoadFromSection("EnableSound=5\nSmoothStretch=0\n");
  EXPECT_EQ(AppSettings.EnableSound, 1);
  EXPECT_EQ(AppSettings.SmoothStretch, 0);
  SettingsSave();
  // The line breaks on both sides make this match a whole line, so EnableSound=15 would not pass.
  EXPECT_NE(ReadFile().find("\nEnableSound=1\n"), std::string::npos);
}

// A file from before the FM chip setting, or with a chip it does not know, gives the YM2612;
// the low-pass filter of such a file is off.
TEST_F(SettingsTest, FmChipOfAnOlderFileOrAnUnknownOneIsTheYm2612) {
  const struct {
    const char* lines;
    uint8_t chip;
    uint8_t lowPass;
  } cases[] = {
      {"SoundStereo=0\n", kSoundFmChipYm2612, 0},
      {"SoundFmChip=1\n", kSoundFmChipYm3438, 0},
      {"SoundFmChip=0\nSoundLowPass=1\n", kSoundFmChipYm2612, 1},
      {"SoundFmChip=2\n", kSoundFmChipYm2612, 0},
      {"SoundFmChip=4294967295\n", kSoundFmChipYm2612, 0},
  };
  for (const auto& c : cases) {
    // Without the reset, the low-pass value 1 of the third case could reach the fourth, whose text
    // has no such line.
    SettingsSetDefaults();
    LoadFromSection(c.lines);
    EXPECT_EQ(AppSettings.SoundFmChip, c.chip) << c.lines;
    EXPECT_EQ(AppSettings.SoundLowPass, c.lowPass) << c.lines;
  }
}

TEST_F(SettingsTest, MissingRomInitDirClearsTheFolder) {
  // A folder that is not empty, so that the empty result shows the load cleared it.
  AppSettings.RomInitDir = "/some/default";
  LoadFromSection("Landscape=1\n");
  EXPECT_EQ(AppSettings.RomInitDir, "");
  EXPECT_EQ(AppSettings.Landscape, 1);
}

// One line of the file and the value expected after loading it. Keys are array elements, which a
// pointer to member cannot name, so null selects the key instead.
struct StoredCase {
  const char* line;
  int32_t AppSettingsRecord::*field;  // or null for KEY_UP
  uint32_t expected;
};

class SettingsRangeTest : public SettingsTest, public ::testing::WithParamInterface<StoredCase> {};

TEST_P(SettingsRangeTest, StoredValueIsKeptOnlyWhenSane) {
  // SetUp left the defaults in place, so a refused value shows as 8000, 0 or 0x26, depending on
  // the setting.
  LoadFromSection(std::string(GetParam().line) + "\n");
  uint32_t got = GetParam().field ? static_cast<uint32_t>(AppSettings.*GetParam().field)
                                  : AppSettings.Keys[KeyUp];
  EXPECT_EQ(got, GetParam().expected);
}

// The bounds are inclusive: rates from 4000 to 192000, a limit up to 1000, key codes from 0 to
// 255. Refused values are not clamped: 192001 gives 8000, not 192000. KEY_UP=0x41 is refused
// whole; reading only its leading digit would give 0.
INSTANTIATE_TEST_SUITE_P(
    Values, SettingsRangeTest,
    ::testing::Values(
        // A rate that is not one of the dialog's five is kept and used.
        StoredCase{"SoundSampleRate=16000", &AppSettingsRecord::SoundSampleRate, 16000},
        StoredCase{"SoundSampleRate=4000", &AppSettingsRecord::SoundSampleRate, 4000},
        StoredCase{"SoundSampleRate=192000", &AppSettingsRecord::SoundSampleRate, 192000},
        StoredCase{"SoundSampleRate=3999", &AppSettingsRecord::SoundSampleRate, 8000},
        StoredCase{"SoundSampleRate=192001", &AppSettingsRecord::SoundSampleRate, 8000},
        StoredCase{"SoundSampleRate=0", &AppSettingsRecord::SoundSampleRate, 8000},
        StoredCase{"FPSLimit=1000", &AppSettingsRecord::FPSLimit, 1000},
        StoredCase{"FPSLimit=1001", &AppSettingsRecord::FPSLimit, 0},
        StoredCase{"FPSLimit=4294967295", &AppSettingsRecord::FPSLimit, 0},
        StoredCase{"FPSLimit=-5", &AppSettingsRecord::FPSLimit, 0},
        StoredCase{"KEY_UP=255", nullptr, 0xFF}, StoredCase{"KEY_UP=0", nullptr, 0},
        StoredCase{"KEY_UP=256", nullptr, 0x26}, StoredCase{"KEY_UP=99999999999", nullptr, 0x26},
        StoredCase{"KEY_UP=0x41", nullptr, 0x26}));

TEST_F(SettingsTest, DamagedFileYieldsWhatCanBeRead) {
  // Built in pieces because a plain literal would end at its first zero byte; the explicit length
  // 4 keeps the three zeros and the line break. The header without its closing bracket opens no
  // section, while spaces around the equals sign and a carriage return at the line's end are
  // accepted.
  WriteFile(std::string("garbage before any section\n"
                        "Landscape=1\n"
                        "[SOFTWARE\\Apps\\Morvex\n"
                        "[SOFTWARE\\Apps\\Morvex]\r\n"
                        "no equals sign\n"
                        "=7\n"
                        "\x01\x02\xff\xfe binary\n") +
            std::string("\0\0\0\n", 4) +
            "EnableZ80 = 0\r\n"
            "FPSLimit=12abc\n"
            "SoundSampleRate=\n"
            "KEY_MENU=32\n"
            "KEY_MENU=33\n"
            "[Other]\n"
            "SmoothStretch=0\n");
  SettingsLoad();
  EXPECT_EQ(AppSettings.Landscape, 0) << "a value outside the key is not the key's";
  EXPECT_EQ(AppSettings.EnableZ80, 0);
  // 12abc is refused as a whole, not read as 12.
  EXPECT_EQ(AppSettings.FPSLimit, 0);
  EXPECT_EQ(AppSettings.SoundSampleRate, 8000);
  EXPECT_EQ(AppSettings.Keys[KeyMenu], 33u) << "the last line of a name wins";
  EXPECT_EQ(AppSettings.SmoothStretch, 1);

  // Saving rewrites the key cleanly and keeps the other section.
  SettingsSave();
  // The defaults are 1 for EnableZ80 and 0x1B for the menu key, so the values below must come from
  // the rewritten file.
  SettingsSetDefaults();
  SettingsLoad();
  EXPECT_EQ(AppSettings.EnableZ80, 0);
  EXPECT_EQ(AppSettings.Keys[KeyMenu], 33u);
  EXPECT_NE(ReadFile().find("[Other]\nSmoothStretch=0\n"), std::string::npos);
}

TEST_F(SettingsTest, UnreadableOrAbsentFileGivesDefaultsAndSaveFailsQuietly) {
  // A folder in the file's place makes both reading and writing fail whatever rights the test runs
  // with.
  fs::create_directories(path_);  // a folder where the file should be
  SettingsLoad();
  EXPECT_EQ(AppSettings.SoundSampleRate, 8000);
  SettingsSave();
  EXPECT_TRUE(fs::is_directory(path_));

  SettingsFilePath.clear();  // no settings file at all: a null key
  AppSettings.Landscape = 1;
  SettingsSave();
  SettingsLoad();
  // Without a settings file neither call touches the flag, so it keeps the value set in memory.
  EXPECT_EQ(AppSettings.Landscape, 1);
  EXPECT_EQ(AppSettings.RomInitDir, "");
}

TEST_F(SettingsTest, ReadOnlyFileIsReadButNeverWritten) {
  LoadFromSection("Landscape=1\n");
  const std::string before = ReadFile();
  SettingsFileReadOnly = true;
  EXPECT_EQ(AppSettings.Landscape, 1);
  // A save that went ahead would change the text, as this limit is not in the file.
  AppSettings.FPSLimit = 50;
  SettingsSave();
  EXPECT_EQ(ReadFile(), before);
}

TEST_F(SettingsTest, FolderWithALineBreakCannotInjectValues) {
  // Written as it stands, the folder would end at the first break and Landscape=1 would be read as
  // a setting of its own. After the round trip the folder is empty, not cut to /tmp/x.
  AppSettings.RomInitDir = "/tmp/x\nLandscape=1\nKEY_UP=999";
  SettingsSave();
  SettingsSetDefaults();
  SettingsLoad();
  EXPECT_EQ(AppSettings.Landscape, 0);
  EXPECT_EQ(AppSettings.Keys[KeyUp], 0x26u);
  EXPECT_EQ(AppSettings.RomInitDir, "");
}

TEST_F(SettingsTest, PlatformSectionRoundTripAndRefusals) {
  PlatformSettings.Device = "smartphone";
  PlatformSettings.Scale = 3;
  PlatformSettings.RootFolder = "/tmp/shots";
  // Both sections live in the same file, so each save has to carry the other's lines over.
  PlatformSettingsSave();
  AppSettings.Landscape = 1;
  SettingsSave();  // rewriting one section keeps the other
  PlatformSettingsSetDefaults();
  PlatformSettingsLoad();
  EXPECT_EQ(PlatformSettings.Device, "smartphone");
  EXPECT_EQ(PlatformSettings.Scale, 3u);
  EXPECT_EQ(PlatformSettings.RootFolder, "/tmp/shots");

  // An unknown device, a scale of 0 and an empty folder are each replaced by the default:
  // pocketpc, 2 and the current folder.
  WriteFile("[Platform]\nDevice=gameboy\nScale=0\nRootFolder=\n");
  PlatformSettingsSetDefaults();
  PlatformSettingsLoad();
  EXPECT_EQ(PlatformSettings.Device, "pocketpc");
  EXPECT_EQ(PlatformSettings.Scale, 2u);
  EXPECT_EQ(PlatformSettings.RootFolder, ".");
}
