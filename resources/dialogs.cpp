// Dialog templates 107 (Key Settings), 108 (Display Settings) and 109 (Sound Settings): every
// control with its id, text and place in dialog units (160 x 180, "MS Shell Dlg" 8).
#include "resources/resources.h"

namespace {

using K = ControlKind;

// Each push button is followed by an empty label to its right whose id is the button's plus 12, as
// with 1000 and 1012, or 1011 and 1023. Rows are ordered by position, so ids jump about; keep the
// pairing when adding one.
const DialogControl KeyControls[] = {
    {K::Label, 1028, "Key Assign", 5, 4, 150, 10, 0},
    {K::AutoRadio, 1034, "3 Button", 10, 24, 60, 10, CtlGroup},
    {K::AutoRadio, 1036, "6 Button", 80, 24, 60, 10, 0},
    {K::PushButton, 1000, "Up", 10, 40, 40, 12, 0},
    {K::Label, 1012, "", 52, 42, 26, 10, 0},
    {K::PushButton, 1001, "Down", 82, 40, 40, 12, 0},
    {K::Label, 1013, "", 124, 42, 26, 10, 0},
    {K::PushButton, 1002, "Left", 10, 56, 40, 12, 0},
    {K::Label, 1014, "", 52, 58, 26, 10, 0},
    {K::PushButton, 1003, "Right", 82, 56, 40, 12, 0},
    {K::Label, 1015, "", 124, 58, 26, 10, 0},
    {K::PushButton, 1006, "A", 10, 72, 40, 12, 0},
    {K::Label, 1018, "", 52, 74, 26, 10, 0},
    {K::PushButton, 1004, "B", 82, 72, 40, 12, 0},
    {K::Label, 1016, "", 124, 74, 26, 10, 0},
    {K::PushButton, 1005, "C", 10, 88, 40, 12, 0},
    {K::Label, 1017, "", 52, 90, 26, 10, 0},
    {K::PushButton, 1007, "Start", 82, 88, 40, 12, 0},
    {K::Label, 1019, "", 124, 90, 26, 10, 0},
    {K::PushButton, 1010, "X", 10, 104, 40, 12, 0},
    {K::Label, 1022, "", 52, 106, 26, 10, 0},
    {K::PushButton, 1009, "Y", 82, 104, 40, 12, 0},
    {K::Label, 1021, "", 124, 106, 26, 10, 0},
    {K::PushButton, 1008, "Z", 10, 120, 40, 12, 0},
    {K::Label, 1020, "", 52, 122, 26, 10, 0},
    {K::PushButton, 1011, "MENU", 82, 120, 40, 12, 0},
    {K::Label, 1023, "", 124, 122, 26, 10, 0},
};

// The four radio ids are not a run: 1028, between 1026 and 1029, is the heading, so a loop from
// 1025 to 1030 would hit other controls. The doubled ampersand is the dialog-text escape for a
// single literal one.
const DialogControl DisplayControls[] = {
    {K::Label, 1028, "Display Settings", 5, 4, 150, 10, 0},
    {K::AutoRadio, 1025, "Portrait", 10, 20, 140, 10, CtlGroup},
    {K::AutoRadio, 1026, "Portrait FullScreen", 10, 32, 140, 10, 0},
    {K::AutoRadio, 1029, "Landscape Left", 10, 44, 140, 10, 0},
    {K::AutoRadio, 1030, "Landscape Right", 10, 56, 140, 10, 0},
    {K::AutoCheck, 1031, "Smooth Stretch", 10, 72, 140, 10, CtlGroup},
    {K::AutoCheck, 1032, "Keep Backlight On", 10, 84, 140, 10, 0},
    {K::AutoCheck, 1037, "FPS Limit", 10, 96, 70, 10, 0},
    {K::Edit, 1038, "", 84, 95, 40, 12, CtlNumber},
    {K::AutoCheck, 1033, "Fast Render(less accurate)", 10, 110, 140, 10, 0},
    {K::AutoCheck, 1040, "Enable Shadow && Highlight", 10, 122, 140, 10, 0},
    {K::AutoCheck, 1039, "Enable Screen Keypad", 10, 134, 140, 10, 0},
};

// Ids are unique only within a dialog: 1033 and 1039 here are different settings from those in the
// display table. The two captions share -1, so an id cannot tell them apart. The up-down starts at
// 122, exactly where the list box ends (72 + 50).
const DialogControl SoundControls[] = {
    {K::Label, 1028, "Sound Settings", 5, 4, 150, 10, 0},
    {K::AutoCheck, 1024, "Enable Sound", 10, 20, 140, 10, 0},
    {K::Label, -1, "Sample rate:", 10, 36, 60, 10, 0},
    {K::ListBox, 1027, "", 72, 34, 50, 14, 0},
    {K::UpDown, 1041, "", 122, 34, 10, 14, 0},
    {K::AutoCheck, 1039, "Stereo Sound", 10, 54, 140, 10, 0},
    {K::AutoCheck, 1033, "Enable Z80", 10, 68, 140, 10, 0},
    {K::Label, -1, "FM Chip:", 10, 84, 44, 10, 0},
    {K::AutoRadio, 1042, "YM2612", 56, 84, 46, 10, CtlGroup},
    {K::AutoRadio, 1043, "YM3438", 104, 84, 46, 10, 0},
    {K::AutoCheck, 1044, "Low-Pass Filter (Model 1)", 10, 100, 140, 10, 0},
};

// Taking the array by reference lets N be deduced, 11 for the sound table, so the count follows
// when a control is added.
template <size_t N>
constexpr DialogTemplate Dialog(uint32_t id, const char* caption, const DialogControl (&c)[N]) {
  return {id, caption, 160, 180, "MS Shell Dlg", 8, c, N};
}

// Lookup goes by id, so the order here is free, but with a duplicate id the first entry would win.
const DialogTemplate Templates[] = {
    Dialog(IDD_KEYS, "Key Settings", KeyControls),
    Dialog(IDD_DISPLAY, "Display Settings", DisplayControls),
    Dialog(IDD_SOUND, "Sound Settings", SoundControls),
};

}  // namespace

// The result points into static storage: it stays valid for the whole run and must not be freed.
const DialogTemplate* LoadDialogTemplate(uint32_t id) {
  // Iterating by reference matters, since the address of a loop copy would dangle after the
  // return.
  for (const DialogTemplate& t : Templates)
    if (t.Id == id) return &t;
  // Reached for ids of other resources too, such as 106, the dialogs' menu.
  return nullptr;
}
