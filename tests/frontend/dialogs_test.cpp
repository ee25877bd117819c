// The settings dialogs' rules, driven through their controls as a user would.
#include "frontend/settings_dialogs.h"

#include <gtest/gtest.h>

#include "frontend/device.h"
#include "frontend/settings.h"
#include "frontend/shell.h"
#include "platform/gapi.h"
#include "resources/resources.h"

namespace {

// Drives the key, display and sound dialogs without a window: DialogCreate fills a Dialog from its
// template and lets the dialog procedure load AppSettings into the controls, the helpers click,
// type and press keys, and a menu command ends it with OK or Cancel. The display and sound dialogs
// write AppSettings only at OK, while the key dialog writes each captured key at once and has to
// put the old ones back at Cancel. AppSettings, DeviceKind and Shell are globals, so they are set
// afresh before each test, and DeviceKind has to be set before the dialog is created.
class DialogsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GXReset();
    DeviceKind = 3;
    DefaultKeys = GXGetDefaultKeys(GX_NORMALKEYS);
    SettingsSetDefaults();
    Shell = ShellRecord{};
  }
  void TearDown() override { GXReset(); }
  Dialog d;
};

// Control ids are unique only within one dialog: 1033 is "Fast Render" in the display dialog and
// "Enable Z80" in the sound dialog. No dialog procedure is passed, so the texts come from the
// template alone. The doubled ampersand is kept as it stands in the template.
TEST_F(DialogsTest, TemplatesCarryTheirIdsAndTexts) {
  struct Case {
    uint32_t dialog;
    const char* caption;
    int32_t id;
    const char* text;
  } cases[] = {
      {IDD_KEYS, "Key Settings", 1036, "6 Button"},
      {IDD_KEYS, "Key Settings", 1011, "MENU"},
      {IDD_DISPLAY, "Display Settings", 1040, "Enable Shadow && Highlight"},
      {IDD_DISPLAY, "Display Settings", 1033, "Fast Render(less accurate)"},
      {IDD_SOUND, "Sound Settings", 1039, "Stereo Sound"},
      {IDD_SOUND, "Sound Settings", 1033, "Enable Z80"},
      {IDD_SOUND, "Sound Settings", 1042, "YM2612"},
      {IDD_SOUND, "Sound Settings", 1043, "YM3438"},
      {IDD_SOUND, "Sound Settings", 1044, "Low-Pass Filter (Model 1)"},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(DialogCreate(d, c.dialog, nullptr));
    EXPECT_STREQ(d.Template->Caption, c.caption);
    EXPECT_EQ(d.Template->Width, 160);
    EXPECT_EQ(d.Template->Height, 180);
    ASSERT_NE(d.Find(c.id), nullptr) << c.id;
    EXPECT_EQ(d.Find(c.id)->Text, c.text);
  }
  // An unknown template id is refused rather than giving an empty dialog.
  EXPECT_FALSE(DialogCreate(d, 999, nullptr));
}

// Codes are padded with a space to two hex digits, so 5 reads "0x 5"; 0 means no key is assigned
// and shows as dots.
TEST_F(DialogsTest, KeyCodesShowAsHexOrDots) {
  EXPECT_EQ(KeyCodeText(0), "...");
  EXPECT_EQ(KeyCodeText(0x5), "0x 5");
  EXPECT_EQ(KeyCodeText(0xC1), "0xc1");
  ASSERT_TRUE(DialogCreate(d, IDD_KEYS, KeySettingsProc));
  EXPECT_EQ(DialogGetText(d, 1012), "0x26");  // Up: the device's own key
  EXPECT_EQ(DialogGetText(d, 1018), "0xc1");  // A
  EXPECT_EQ(DialogGetText(d, 1022), "...");   // X unassigned
}

// For a key with index k, control 1000 + k is the button that starts its capture and 1012 + k the
// text showing its code. Input is open only while a capture runs.
TEST_F(DialogsTest, CaptureStoresTheNextKeyAndOkKeepsIt) {
  ASSERT_TRUE(DialogCreate(d, IDD_KEYS, KeySettingsProc));
  ASSERT_TRUE(DialogClick(d, 1000 + KeyB));
  EXPECT_TRUE(GXInputIsOpen());
  EXPECT_EQ(DialogGetText(d, 1012 + KeyB), "...");
  // On Pocket PC code 91 is ignored and the capture goes on.
  EXPECT_TRUE(DialogKeyPress(d, 91));
  // The press of 91 counts as handled, yet B still has the device's own code.
  EXPECT_EQ(AppSettings.Keys[KeyB], 0xC2u);
  EXPECT_TRUE(DialogKeyPress(d, 0x5A));
  // The new code is in AppSettings before OK is chosen, which is why Cancel needs a saved copy.
  EXPECT_EQ(AppSettings.Keys[KeyB], 0x5Au);
  EXPECT_EQ(DialogGetText(d, 1012 + KeyB), "0x5a");
  EXPECT_FALSE(GXInputIsOpen());
  DialogMenuCommand(d, ID_DIALOG_OK);
  EXPECT_TRUE(d.Ended);
  EXPECT_EQ(AppSettings.Keys[KeyB], 0x5Au);
}

TEST_F(DialogsTest, CancelRestoresEveryKeyAndTheButtonChoice) {
  AppSettings.Enable6Button = 0;
  ASSERT_TRUE(DialogCreate(d, IDD_KEYS, KeySettingsProc));
  EXPECT_TRUE(DialogIsChecked(d, 1034));
  EXPECT_FALSE(d.Find(1010)->Visible);
  ASSERT_TRUE(DialogClick(d, 1036));  // 6 Button shows X, Y, Z
  EXPECT_TRUE(d.Find(1010)->Visible);
  EXPECT_TRUE(d.Find(1020)->Visible);
  const uint32_t before[12] = {AppSettings.Keys[0], AppSettings.Keys[1],  AppSettings.Keys[2],
                               AppSettings.Keys[3], AppSettings.Keys[4],  AppSettings.Keys[5],
                               AppSettings.Keys[6], AppSettings.Keys[7],  AppSettings.Keys[8],
                               AppSettings.Keys[9], AppSettings.Keys[10], AppSettings.Keys[11]};
  // All twelve buttons must be visible here, as a hidden control cannot be clicked; that is why "6
  // Button" was chosen first. Key i gets 0x41 + i, so each of the twelve has a code of its own and
  // a mixed-up restore would show.
  for (uint32_t i = 0; i < 12; ++i) {
    ASSERT_TRUE(DialogClick(d, 1000 + static_cast<int32_t>(i)));
    ASSERT_TRUE(DialogKeyPress(d, 0x41 + i));
  }
  // Index 11 is the last key, so it holds 0x41 + 11 = 0x4C, proof that the captures took effect
  // before Cancel undoes them.
  EXPECT_EQ(AppSettings.Keys[KeyMenu], 0x41u + 11);
  DialogMenuCommand(d, ID_DIALOG_CANCEL);
  EXPECT_TRUE(d.Ended);
  for (uint32_t i = 0; i < 12; ++i) EXPECT_EQ(AppSettings.Keys[i], before[i]) << i;
  EXPECT_EQ(AppSettings.Enable6Button, 0);
}

// OK in the middle of a capture has to end it: the dots shown for Up are not stored as "no key",
// and input is closed again.
TEST_F(DialogsTest, UnfinishedCaptureChangesNothingAndGivesTheButtonsBack) {
  ASSERT_TRUE(DialogCreate(d, IDD_KEYS, KeySettingsProc));
  const uint32_t up = AppSettings.Keys[KeyUp];
  ASSERT_TRUE(DialogClick(d, 1000 + KeyUp));
  // A second button while capturing starts nothing.
  ASSERT_TRUE(DialogClick(d, 1000 + KeyDown));
  // The click itself is accepted, but Down keeps showing its code because Up is still being
  // captured.
  EXPECT_NE(DialogGetText(d, 1012 + KeyDown), "...");
  DialogMenuCommand(d, ID_DIALOG_OK);
  EXPECT_EQ(AppSettings.Keys[KeyUp], up);
  EXPECT_FALSE(GXInputIsOpen());
}

TEST_F(DialogsTest, KeysOnlyReachTheCaptureWhileItRunsOnOtherDevices) {
  DeviceKind = 6;
  ASSERT_TRUE(DialogCreate(d, IDD_KEYS, KeySettingsProc));
  // With no capture running the dialog leaves the key unhandled.
  EXPECT_FALSE(DialogKeyPress(d, 0x41));
  ASSERT_TRUE(DialogClick(d, 1000 + KeyStart));
  EXPECT_TRUE(DialogKeyPress(d, 91));  // only Pocket PC ignores 91
  EXPECT_EQ(AppSettings.Keys[KeyStart], 91u);
  // IDOK is not "OK" here.
  DialogMenuCommand(d, IDOK);
  EXPECT_FALSE(d.Ended);
}

// The settings behind one orientation and the radio button that stands for it: 1025 and 1026 are
// portrait without and with full screen, 1029 and 1030 landscape to the left and to the other
// side.
struct OrientationCase {
  int landscape, left, full;
  int32_t radio;
};

class DisplayOrientationTest : public DialogsTest,
                               public ::testing::WithParamInterface<OrientationCase> {};

// The detour through another radio button makes sure that OK stores the final choice and not
// something left from the one before.
TEST_P(DisplayOrientationTest, RadioShowsAndStoresTheOrientation) {
  const OrientationCase c = GetParam();
  AppSettings.Landscape = static_cast<uint8_t>(c.landscape);
  AppSettings.LandscapeLeft = static_cast<uint8_t>(c.left);
  AppSettings.PortraitFullScreen = static_cast<uint8_t>(c.full);
  ASSERT_TRUE(DialogCreate(d, IDD_DISPLAY, DisplaySettingsProc));
  for (int32_t id : {1025, 1026, 1029, 1030}) EXPECT_EQ(DialogIsChecked(d, id), id == c.radio);
  // Choose another orientation and back through the radios, then OK.
  ASSERT_TRUE(DialogClick(d, c.radio == 1025 ? 1030 : 1025));
  ASSERT_TRUE(DialogClick(d, c.radio));
  DialogMenuCommand(d, ID_DIALOG_OK);
  EXPECT_EQ(AppSettings.Landscape, c.landscape);
  // Only the setting that matters in the chosen orientation is compared; LandscapeLeft has no
  // bearing on portrait, nor PortraitFullScreen on landscape.
  if (c.landscape)
    EXPECT_EQ(AppSettings.LandscapeLeft, c.left);
  else
    EXPECT_EQ(AppSettings.PortraitFullScreen, c.full);
}

INSTANTIATE_TEST_SUITE_P(Radios, DisplayOrientationTest,
                         ::testing::Values(OrientationCase{0, 0, 0, 1025},
                                           OrientationCase{0, 0, 1, 1026},
                                           OrientationCase{1, 1, 1, 1029},
                                           OrientationCase{1, 0, 0, 1030}));

// A limit of 0 means no limit and opens unchecked with the field disabled; any other value opens
// checked and is shown in the field.
TEST_F(DialogsTest, FpsLimitFillsSixtyAndUncheckedStoresZero) {
  ASSERT_TRUE(DialogCreate(d, IDD_DISPLAY, DisplaySettingsProc));
  EXPECT_FALSE(DialogIsChecked(d, 1037));
  EXPECT_FALSE(d.Find(1038)->Enabled);
  ASSERT_TRUE(DialogClick(d, 1037));
  EXPECT_TRUE(d.Find(1038)->Enabled);
  EXPECT_EQ(DialogGetText(d, 1038), "60");
  // The typed text replaces the 60, and the x is dropped, leaving 30.
  ASSERT_TRUE(DialogTypeText(d, 1038, "3x0"));  // digits only
  EXPECT_EQ(DialogGetText(d, 1038), "30");
  DialogMenuCommand(d, ID_DIALOG_OK);
  EXPECT_EQ(AppSettings.FPSLimit, 30);

  ASSERT_TRUE(DialogCreate(d, IDD_DISPLAY, DisplaySettingsProc));
  EXPECT_TRUE(DialogIsChecked(d, 1037));
  EXPECT_EQ(DialogGetText(d, 1038), "30");
  ASSERT_TRUE(DialogClick(d, 1037));
  EXPECT_FALSE(d.Find(1038)->Enabled);
  DialogMenuCommand(d, ID_DIALOG_OK);
  EXPECT_EQ(AppSettings.FPSLimit, 0);

  // An empty field checked again fills 60 too.
  ASSERT_TRUE(DialogCreate(d, IDD_DISPLAY, DisplaySettingsProc));
  // Without the fill, a checked box over an empty field would have no number to store.
  d.Find(1038)->Text.clear();
  ASSERT_TRUE(DialogClick(d, 1037));
  EXPECT_EQ(DialogGetText(d, 1038), "60");
}

// Checking either box unchecks the other, but both may be off, as the end of the test stores.
TEST_F(DialogsTest, FastRenderAndShadowExcludeEachOther) {
  ASSERT_TRUE(DialogCreate(d, IDD_DISPLAY, DisplaySettingsProc));
  EXPECT_TRUE(DialogIsChecked(d, 1040));
  EXPECT_FALSE(DialogIsChecked(d, 1033));
  ASSERT_TRUE(DialogClick(d, 1033));
  EXPECT_TRUE(DialogIsChecked(d, 1033));
  EXPECT_FALSE(DialogIsChecked(d, 1040));
  ASSERT_TRUE(DialogClick(d, 1040));
  EXPECT_TRUE(DialogIsChecked(d, 1040));
  EXPECT_FALSE(DialogIsChecked(d, 1033));
  // Unchecking one leaves the other alone.
  ASSERT_TRUE(DialogClick(d, 1040));
  EXPECT_FALSE(DialogIsChecked(d, 1033));
  DialogMenuCommand(d, ID_DIALOG_OK);
  EXPECT_EQ(AppSettings.FastRender, 0);
  EXPECT_EQ(AppSettings.EnableShadow, 0);
}

// A hidden box cannot be clicked, so OK has to store 0 by itself.
TEST_F(DialogsTest, KeypadBoxIsHiddenOffPocketPcAndStoresZero) {
  DeviceKind = 6;
  ASSERT_TRUE(DialogCreate(d, IDD_DISPLAY, DisplaySettingsProc));
  EXPECT_FALSE(d.Find(1039)->Visible);
  EXPECT_TRUE(d.BackKeyOverride);
  EXPECT_FALSE(DialogClick(d, 1039));
  DialogMenuCommand(d, ID_DIALOG_OK);
  EXPECT_EQ(AppSettings.EnableScreenKeypad, 0);
}

// The clicks change only the controls, so Cancel has nothing to restore.
TEST_F(DialogsTest, DisplayCancelChangesNothing) {
  ASSERT_TRUE(DialogCreate(d, IDD_DISPLAY, DisplaySettingsProc));
  ASSERT_TRUE(DialogClick(d, 1029));
  ASSERT_TRUE(DialogClick(d, 1031));
  DialogMenuCommand(d, ID_DIALOG_CANCEL);
  EXPECT_TRUE(d.Ended);
  EXPECT_EQ(AppSettings.Landscape, 0);
  EXPECT_EQ(AppSettings.SmoothStretch, 1);
}

TEST_F(DialogsTest, SoundDialogSelectsTheRateAndFollowsEnableSound) {
  AppSettings.SoundSampleRate = 22050;
  ASSERT_TRUE(DialogCreate(d, IDD_SOUND, SoundSettingsProc));
  EXPECT_EQ(d.Find(1027)->Items.size(), 5u);
  EXPECT_EQ(d.Find(1027)->Items[4], "44100");
  // The list is in rising order and 22050 is its third entry, index 2.
  EXPECT_EQ(DialogListSelection(d, 1027), 2);
  ASSERT_TRUE(DialogClick(d, 1024));  // sound off: list and stereo disabled
  EXPECT_FALSE(d.Find(1027)->Enabled);
  EXPECT_FALSE(d.Find(1039)->Enabled);
  // A disabled list refuses a choice, so sound has to be switched on again before 44100 can be
  // picked.
  EXPECT_FALSE(DialogChooseItem(d, 1027, 0));
  ASSERT_TRUE(DialogClick(d, 1024));
  ASSERT_TRUE(DialogChooseItem(d, 1027, 4));
  ASSERT_TRUE(DialogClick(d, 1039));  // stereo off
  DialogMenuCommand(d, ID_DIALOG_OK);
  EXPECT_EQ(AppSettings.SoundSampleRate, 44100);
  EXPECT_EQ(AppSettings.SoundStereo, 0);
  EXPECT_EQ(AppSettings.EnableSound, 1);
}

// The FM chip is one of two radio buttons, the low-pass filter a check box: both show the
// settings and OK stores what is chosen; Cancel stores nothing.
TEST_F(DialogsTest, SoundDialogChoosesTheFmChipAndTheLowPass) {
  ASSERT_TRUE(DialogCreate(d, IDD_SOUND, SoundSettingsProc));
  EXPECT_TRUE(DialogIsChecked(d, 1042)) << "the YM2612 by default";
  EXPECT_FALSE(DialogIsChecked(d, 1043));
  EXPECT_FALSE(DialogIsChecked(d, 1044));
  ASSERT_TRUE(DialogClick(d, 1043));
  EXPECT_FALSE(DialogIsChecked(d, 1042)) << "one chip at a time";
  ASSERT_TRUE(DialogClick(d, 1044));
  // Both controls differ from the settings by now, so a Cancel that stored anything would show in
  // either value.
  DialogMenuCommand(d, ID_DIALOG_CANCEL);
  EXPECT_EQ(AppSettings.SoundFmChip, kSoundFmChipYm2612);
  EXPECT_EQ(AppSettings.SoundLowPass, 0);

  ASSERT_TRUE(DialogCreate(d, IDD_SOUND, SoundSettingsProc));
  ASSERT_TRUE(DialogClick(d, 1043));
  ASSERT_TRUE(DialogClick(d, 1044));
  DialogMenuCommand(d, ID_DIALOG_OK);
  EXPECT_EQ(AppSettings.SoundFmChip, kSoundFmChipYm3438);
  EXPECT_EQ(AppSettings.SoundLowPass, 1);

  // Opened again, it shows them; back to the YM2612 and no filter.
  ASSERT_TRUE(DialogCreate(d, IDD_SOUND, SoundSettingsProc));
  EXPECT_TRUE(DialogIsChecked(d, 1043));
  EXPECT_FALSE(DialogIsChecked(d, 1042));
  EXPECT_TRUE(DialogIsChecked(d, 1044));
  ASSERT_TRUE(DialogClick(d, 1042));
  ASSERT_TRUE(DialogClick(d, 1044));
  DialogMenuCommand(d, ID_DIALOG_OK);
  EXPECT_EQ(AppSettings.SoundFmChip, kSoundFmChipYm2612);
  EXPECT_EQ(AppSettings.SoundLowPass, 0);
}

// A rate missing from the list leaves nothing selected, reported as -1. OK must take that as no
// choice and not as an index, or a rate set by hand in the file would be lost.
TEST_F(DialogsTest, NoRateSelectedKeepsTheCurrentRate) {
  AppSettings.SoundSampleRate = 16000;  // kept from the settings file, not one of the five
  ASSERT_TRUE(DialogCreate(d, IDD_SOUND, SoundSettingsProc));
  EXPECT_EQ(DialogListSelection(d, 1027), -1);
  DialogMenuCommand(d, ID_DIALOG_OK);
  EXPECT_EQ(AppSettings.SoundSampleRate, 16000);
}

// The button shows silence, not sound: switched off, it takes image 1 and is checked.
TEST_F(DialogsTest, SoundOkUpdatesTheToolbarButton) {
  Shell.Toolbar = {{ID_SOUND_TOGGLE, 0, true, false}};
  ASSERT_TRUE(DialogCreate(d, IDD_SOUND, SoundSettingsProc));
  ASSERT_TRUE(DialogClick(d, 1024));
  DialogMenuCommand(d, ID_DIALOG_OK);
  EXPECT_EQ(AppSettings.EnableSound, 0);
  EXPECT_EQ(Shell.Toolbar[0].Image, 1);
  EXPECT_TRUE(Shell.Toolbar[0].Checked);
}

}  // namespace
