// The settings dialogs: their rules work on the controls' ids, and their changes take effect
// at the next game start or resume.
#include "frontend/settings_dialogs.h"

#include <cstdio>
#include <cstring>

#include "frontend/input.h"
#include "frontend/settings.h"
#include "frontend/shell.h"
#include "platform/gapi.h"

namespace {

// Runs the key, display and sound dialogs as message procedures that fill their controls from
// AppSettings on Init and end with 1 for OK or 0 for Cancel. The display and sound dialogs leave
// edits in the controls and copy them to AppSettings only on OK, so Cancel just closes. The key
// dialog instead writes each captured key into AppSettings.Keys at once, and Cancel restores the
// backup that Init put in KeyState. A capture opens the GX input, and both ways out of that dialog
// pass through EndCapture to close it again.
enum : int32_t {
  IdButtonFirst = 1000,  // 1000 + pad bit index
  IdLabelFirst = 1012,   // the label of button id - 12
  IdThreeButton = 1034,
  IdSixButton = 1036,
  IdPortrait = 1025,
  IdPortraitFull = 1026,
  IdLandscapeLeft = 1029,
  IdLandscapeRight = 1030,
  IdSmooth = 1031,
  IdBacklight = 1032,
  IdFastRender = 1033,
  IdFpsLimit = 1037,
  IdFpsEdit = 1038,
  IdKeypad = 1039,
  IdShadow = 1040,
  IdEnableSound = 1024,
  IdRateList = 1027,
  // Shares 1039 with IdKeypad, as IdEnableZ80 shares 1033 with IdFastRender. The pairs sit in
  // different dialogs, so an id has a meaning only together with its dialog.
  IdStereo = 1039,
  IdEnableZ80 = 1033,
  IdYm2612 = 1042,
  IdYm3438 = 1043,
  IdLowPass = 1044,
};

// Key Settings state.
struct KeyDialogState {
  // True from a successful GXOpenInput until EndCapture; while it is set, the next key pressed is
  // bound to Index.
  bool Capturing = false;
  uint32_t Index = 0;
  uint32_t Backup[kKeyCount] = {};
};
KeyDialogState KeyState;

// Both Command 40027 and, on Pocket PC, IDOK mean "OK".
bool IsOk(uint32_t command) {
  return command == ID_DIALOG_OK || (command == IDOK && DeviceIsPocketPc());
}

void CommonInit(Dialog& d) {
  // The menu bar of OK and Cancel belongs to every dialog; the back key is the menu bar's on
  // devices without a touch screen.
  d.BackKeyOverride = false;
}

// Shows or hides the button and label of X, Y and Z together. KeyX is 10, so its button is 1010
// and its label 1022. Hiding them does not clear their key codes.
void ShowSixButtonKeys(Dialog& d, bool show) {
  for (uint32_t key : {KeyX, KeyY, KeyZ}) {
    DialogShow(d, IdButtonFirst + static_cast<int32_t>(key), show);
    DialogShow(d, IdLabelFirst + static_cast<int32_t>(key), show);
  }
}

// Does nothing without a capture, so OK and Cancel can call it unconditionally and GXCloseInput
// runs only for an input this dialog opened.
void EndCapture() {
  if (!KeyState.Capturing) return;
  KeyState.Capturing = false;
  GXCloseInput();
}

}  // namespace

std::string KeyCodeText(uint32_t code) {
  // The same dots stand for an unassigned key and for a label still waiting for its key. A code
  // such as 0xC1 gives "0xc1".
  if (code == 0) return "...";
  char text[16];
  std::snprintf(text, sizeof(text), "0x%2x", code);
  return text;
}

int32_t KeySettingsProc(Dialog& d, DialogMessage message, uint32_t param) {
  switch (message) {
    case DialogMessage::Init: {
      const bool six = AppSettings.Enable6Button != 0;
      DialogCheck(d, six ? IdSixButton : IdThreeButton, true);
      ShowSixButtonKeys(d, six);
      for (int32_t i = 0; i < 12; ++i)
        DialogSetText(d, IdLabelFirst + i, KeyCodeText(AppSettings.Keys[i]));
      KeyState.Capturing = false;
      // Must be taken before a capture can change Keys. Both arrays have kKeyCount entries, so the
      // same size serves here and in the copy back.
      std::memcpy(KeyState.Backup, AppSettings.Keys, sizeof(KeyState.Backup));
      CommonInit(d);
      return 1;
    }
    case DialogMessage::Command:
      if (param >= IdButtonFirst && param < IdButtonFirst + 12) {
        // A second button pressed during a capture is ignored, so the key still goes to the first
        // one. If the input cannot be opened, the label and the binding stay as they are.
        if (!KeyState.Capturing && GXOpenInput()) {
          KeyState.Capturing = true;
          KeyState.Index = param - IdButtonFirst;
          DialogSetText(d, IdLabelFirst + static_cast<int32_t>(KeyState.Index), "...");
        }
      } else if (param == IdThreeButton) {
        ShowSixButtonKeys(d, false);
      } else if (param == IdSixButton) {
        ShowSixButtonKeys(d, true);
      } else if (IsOk(param)) {
        AppSettings.Enable6Button = DialogIsChecked(d, IdSixButton) ? 1 : 0;
        EndCapture();
        DialogEnd(d, 1);
      } else if (param == ID_DIALOG_CANCEL) {
        std::memcpy(AppSettings.Keys, KeyState.Backup, sizeof(KeyState.Backup));
        EndCapture();
        DialogEnd(d, 0);
      }
      return 1;
    case DialogMessage::GetDlgCode:
      if (DeviceIsPocketPc()) return 5;
      return KeyState.Capturing ? 4 : 0;
    case DialogMessage::KeyDown:
      if (!KeyState.Capturing) return 0;
      // This key is swallowed without ending the capture, so the dialog goes on waiting for
      // another one.
      if (DeviceIsPocketPc() && param == 91) return 1;
      // Other bindings are not compared or cleared, so two pad inputs may end up with the same
      // code.
      AppSettings.Keys[KeyState.Index] = param;
      DialogSetText(d, IdLabelFirst + static_cast<int32_t>(KeyState.Index), KeyCodeText(param));
      EndCapture();
      return 1;
    case DialogMessage::HotKey:
      return 0;
  }
  return 0;
}

int32_t DisplaySettingsProc(Dialog& d, DialogMessage message, uint32_t param) {
  switch (message) {
    case DialogMessage::Init: {
      int32_t radio = AppSettings.Landscape
                          ? (AppSettings.LandscapeLeft ? IdLandscapeLeft : IdLandscapeRight)
                          : (AppSettings.PortraitFullScreen ? IdPortraitFull : IdPortrait);
      DialogCheck(d, radio, true);
      DialogCheck(d, IdFpsLimit, AppSettings.FPSLimit != 0);
      DialogEnable(d, IdFpsEdit, AppSettings.FPSLimit != 0);
      DialogSetNumber(d, IdFpsEdit, static_cast<uint32_t>(AppSettings.FPSLimit));
      DialogCheck(d, IdSmooth, AppSettings.SmoothStretch != 0);
      DialogCheck(d, IdBacklight, AppSettings.KeepBacklightOn != 0);
      DialogCheck(d, IdFastRender, AppSettings.FastRender != 0);
      DialogCheck(d, IdShadow, AppSettings.EnableShadow != 0);
      if (DeviceIsPocketPc()) {
        DialogCheck(d, IdKeypad, AppSettings.EnableScreenKeypad != 0);
      } else {
        DialogShow(d, IdKeypad, false);
        d.BackKeyOverride = true;
      }
      return 1;
    }
    case DialogMessage::Command:
      if (param == IdFastRender) {
        // Fast render and shadow exclude each other here: ticking one clears the other. Unticking
        // one leaves the other alone, so both can be off.
        if (DialogIsChecked(d, IdFastRender)) DialogCheck(d, IdShadow, false);
      } else if (param == IdShadow) {
        if (DialogIsChecked(d, IdShadow)) DialogCheck(d, IdFastRender, false);
      } else if (param == IdFpsLimit) {
        const bool on = DialogIsChecked(d, IdFpsLimit);
        DialogEnable(d, IdFpsEdit, on);
        // Ticking the limit with 0 in the box fills in 60, because a 0 would be saved as no limit.
        if (on && DialogGetNumber(d, IdFpsEdit) == 0) DialogSetNumber(d, IdFpsEdit, 60);
      } else if (IsOk(param)) {
        AppSettings.SmoothStretch = DialogIsChecked(d, IdSmooth);
        AppSettings.KeepBacklightOn = DialogIsChecked(d, IdBacklight);
        AppSettings.FastRender = DialogIsChecked(d, IdFastRender);
        AppSettings.EnableScreenKeypad = DialogIsChecked(d, IdKeypad);
        AppSettings.EnableShadow = DialogIsChecked(d, IdShadow);
        // The portrait choices leave LandscapeLeft alone and the landscape choices leave
        // PortraitFullScreen alone, so the variant last used in the other orientation is
        // remembered.
        if (DialogIsChecked(d, IdPortrait)) {
          AppSettings.Landscape = 0;
          AppSettings.PortraitFullScreen = 0;
        } else if (DialogIsChecked(d, IdPortraitFull)) {
          AppSettings.Landscape = 0;
          AppSettings.PortraitFullScreen = 1;
        } else if (DialogIsChecked(d, IdLandscapeLeft)) {
          AppSettings.Landscape = 1;
          AppSettings.LandscapeLeft = 1;
        } else if (DialogIsChecked(d, IdLandscapeRight)) {
          AppSettings.Landscape = 1;
          AppSettings.LandscapeLeft = 0;
        }
        // Read as unsigned; a limit the pacing could not use (over 1000) is no limit.
        const uint32_t fps = DialogIsChecked(d, IdFpsLimit) ? DialogGetNumber(d, IdFpsEdit) : 0;
        // 1000 is kept, while 1001 becomes 0 and the box is unticked at the next opening. The
        // bound matches the one SettingsLoad applies, so a limit accepted here is also accepted
        // when read back.
        AppSettings.FPSLimit = fps <= 1000 ? static_cast<int32_t>(fps) : 0;
        DialogEnd(d, 1);
      } else if (param == ID_DIALOG_CANCEL) {
        DialogEnd(d, 0);
      }
      return 1;
    case DialogMessage::HotKey:
      // The back key goes back to the focused control, as the menu bar hands it on.
      return param == 0x1B ? 1 : 0;
    default:
      return 0;
  }
}

int32_t SoundSettingsProc(Dialog& d, DialogMessage message, uint32_t param) {
  switch (message) {
    case DialogMessage::Init: {
      // Entries are added in the order of kSampleRates, so a list index is also an array index:
      // 22050 is entry 2.
      for (int32_t rate : kSampleRates) DialogListAdd(d, IdRateList, std::to_string(rate));
      int32_t selected = -1;
      for (int32_t i = 0; i < 5; ++i)
        if (kSampleRates[i] == AppSettings.SoundSampleRate) selected = i;
      DialogListSelect(d, IdRateList, selected);
      const bool sound = AppSettings.EnableSound != 0;
      DialogCheck(d, IdStereo, AppSettings.SoundStereo != 0);
      DialogEnable(d, IdRateList, sound);
      DialogEnable(d, IdStereo, sound);
      DialogCheck(d, IdEnableSound, sound);
      DialogCheck(d, IdEnableZ80, AppSettings.EnableZ80 != 0);
      DialogCheck(d, AppSettings.SoundFmChip == kSoundFmChipYm3438 ? IdYm3438 : IdYm2612, true);
      DialogCheck(d, IdLowPass, AppSettings.SoundLowPass != 0);
      return 1;
    }
    case DialogMessage::Command:
      if (param == IdEnableSound) {
        // Only the availability of the controls follows the tick. The rate and stereo choices are
        // kept, and OK saves them even while they are disabled.
        const bool on = DialogIsChecked(d, IdEnableSound);
        DialogEnable(d, IdRateList, on);
        DialogEnable(d, IdStereo, on);
      } else if (IsOk(param)) {
        AppSettings.EnableSound = DialogIsChecked(d, IdEnableSound);
        AppSettings.EnableZ80 = DialogIsChecked(d, IdEnableZ80);
        // With no entry selected (a stored rate that is not one of the five) the current
        // rate stays.
        const int32_t sel = DialogListSelection(d, IdRateList);
        if (sel >= 0 && sel < 5) AppSettings.SoundSampleRate = kSampleRates[sel];
        AppSettings.SoundStereo = DialogIsChecked(d, IdStereo);
        AppSettings.SoundFmChip =
            DialogIsChecked(d, IdYm3438) ? kSoundFmChipYm3438 : kSoundFmChipYm2612;
        AppSettings.SoundLowPass = DialogIsChecked(d, IdLowPass) ? 1 : 0;
        // The toolbar button takes its image and check mark from EnableSound, so it is refreshed
        // after that field has been assigned.
        ShellUpdateSoundButton();
        DialogEnd(d, 1);
      } else if (param == ID_DIALOG_CANCEL) {
        DialogEnd(d, 0);
      }
      return 1;
    default:
      return 0;
  }
}
