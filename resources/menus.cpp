// Menu 101 (the menu bar), menu 106 (OK and Cancel of the dialogs), the toolbar and string 2.
#include "resources/resources.h"

namespace {

// Entries of one popup stand next to each other, File's seven and then Options' three, in display
// order.
const MenuItem MenuBarItems[] = {
    {"File", "Load Rom...", ID_LOAD_ROM, false, false},
    {"File", "Resume", ID_RESUME, true, false},
    {"File", "Reset", ID_RESET, true, true},
    {"File", "Load State...", ID_LOAD_STATE, true, false},
    {"File", "Save State...", ID_SAVE_STATE, true, true},
    {"File", "Grab Image", ID_GRAB_IMAGE, true, false},
    {"File", "Exit", ID_EXIT, false, false},
    {"Options", "Display...", ID_DISPLAY, false, false},
    {"Options", "Sound...", ID_SOUND, false, false},
    {"Options", "Keys...", ID_KEYS, false, false},
};

const MenuItem DialogMenuItems[] = {
    {nullptr, "OK", ID_DIALOG_OK, false, false},
    {nullptr, "Cancel", ID_DIALOG_CANCEL, false, false},
};

// The counts come from sizeof, which needs the real arrays in scope; a pointer would give a wrong
// count.
const MenuResource Menus[] = {
    {IDR_MENU_BAR, MenuBarItems, sizeof(MenuBarItems) / sizeof(MenuBarItems[0])},
    {IDR_DIALOG_MENU, DialogMenuItems, sizeof(DialogMenuItems) / sizeof(DialogMenuItems[0])},
};

// The third entry is a separator because its Command is 0. Its Image, also 0, is a valid index
// used by the sound button, so only Command tells them apart.
const ToolbarEntry Toolbar[] = {
    {11, ID_LOAD_ROM}, {0, ID_SOUND_TOGGLE}, {0, 0}, {2, ID_SAVE_STATE}, {3, ID_LOAD_STATE},
};

}  // namespace

// Returns a pointer into the static table, which the caller must not free, or null for an unknown
// id.
const MenuResource* LoadMenuResource(uint32_t id) {
  for (const MenuResource& m : Menus)
    if (m.Id == id) return &m;
  return nullptr;
}

const char* LoadStringResource(uint32_t id) {
  return id == IDS_PRODUCT_NAME ? "Morvex" : nullptr;
}

// Writes *count unconditionally, so count must not be null; separators are counted too, giving 5.
const ToolbarEntry* ToolbarEntries(size_t* count) {
  *count = sizeof(Toolbar) / sizeof(Toolbar[0]);
  return Toolbar;
}
