// The window system's resource formats: menus, dialog templates and pictures, as the program's
// resources describe them and the window system draws them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "video/pixel.h"

struct MenuItem {
  const char* Popup;  // null for a command of a menu without popups
  const char* Text;
  uint16_t Command;
  bool Grayed;  // initially
  bool SeparatorAfter;
};

struct MenuResource {
  uint32_t Id;
  const MenuItem* Items;
  size_t Count;
};

enum class ControlKind : uint8_t { Label, PushButton, AutoRadio, AutoCheck, Edit, ListBox, UpDown };

enum : uint32_t {
  CtlGroup = 0x01,   // starts a group of radio buttons
  CtlNumber = 0x02,  // an edit that takes digits only
};

struct DialogControl {
  ControlKind Kind;
  int32_t Id;  // -1 for a control the procedures never address
  const char* Text;
  int16_t X, Y, Width, Height;  // dialog units
  uint32_t Flags;
};

struct DialogTemplate {
  uint32_t Id;
  const char* Caption;
  int16_t Width, Height;  // dialog units
  const char* FontFace;
  int32_t FontSize;
  const DialogControl* Controls;
  size_t Count;
};

// A picture as 5:6:5 pixels, row by row from the top.
struct ImageResource {
  uint32_t Id;
  int32_t Width;
  int32_t Height;
  const DevicePixel* Pixels;
};

// The toolbar's images are square, this many pixels a side.
constexpr int32_t kToolbarImageSize = 16;
