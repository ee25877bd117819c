// The program's resources: the menu bar and the dialogs' menu, the three dialog templates with
// their control ids and texts, the strings, and the icon, toolbar and keypad images.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/resource_formats.h"
#include "video/pixel.h"

enum : uint32_t {
  IDS_PRODUCT_NAME = 2,
  IDR_MENU_BAR = 101,
  IDR_DIALOG_MENU = 106,
  IDD_KEYS = 107,
  IDD_DISPLAY = 108,
  IDD_SOUND = 109,
  IDI_APP = 110,
  IDB_KEYPAD_PORTRAIT = 112,
  IDB_KEYPAD_LANDSCAPE = 115,
  IDB_TOOLBAR = 123,
};

// Commands of the menu bar, the toolbar and the dialogs' menu.
enum : uint16_t {
  IDOK = 1,
  IDCANCEL = 2,
  ID_KEYS = 40026,
  ID_DIALOG_OK = 40027,
  ID_DIALOG_CANCEL = 40028,
  ID_RESUME = 40029,
  ID_SAVE_STATE = 40031,
  ID_LOAD_STATE = 40032,
  ID_LOAD_ROM = 40033,
  ID_GRAB_IMAGE = 40034,
  ID_EXIT = 40035,
  ID_DISPLAY = 40036,
  ID_SOUND = 40037,
  ID_RESET = 40038,
  ID_SOUND_TOGGLE = 50000,
};

struct ToolbarEntry {
  int32_t Image;     // index into the toolbar bitmap's images, then the standard images
  uint16_t Command;  // 0 for a separator
};

const MenuResource* LoadMenuResource(uint32_t id);
const DialogTemplate* LoadDialogTemplate(uint32_t id);
const char* LoadStringResource(uint32_t id);  // null when there is no such string
const ImageResource* LoadImageResource(uint32_t id);

// The toolbar on the menu bar, in order.
const ToolbarEntry* ToolbarEntries(size_t* count);
// Image i of the toolbar's list: the two of bitmap 123, then the standard small images.
// 16 x 16; null for an index the program has no picture for.
const DevicePixel* ToolbarImage(int32_t index);
