// What the window shows, as the shell describes it to the window system: the title, the menu
// bar and toolbar, and the device screen (display memory while a game runs, else what the
// shell last painted, with its texts), turned as the window shows it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "video/pixel.h"

// Text placement flags, as the painting uses them.
enum : uint32_t {
  DtCenter = 0x01,
  DtRight = 0x02,
  DtVCenter = 0x04,
  DtBottom = 0x08,
  DtSingleLine = 0x20,
};

struct ShellRect {
  int32_t Left, Top, Right, Bottom;
};

struct ScreenText {
  std::string Text;
  ShellRect Rect;  // window-client coordinates
  uint32_t Format;
  DevicePixel Colour;
  DevicePixel Background;
};

struct ShellMenuItem {
  uint16_t Command;
  bool Grayed;
};

struct ShellToolButton {
  uint16_t Command;  // 0: separator
  int32_t Image;
  bool Enabled;
  bool Checked;
};

// How the window shows the device: upright, or turned for the landscape orientations so that
// the picture stands upright in the user's hands.
enum class ScreenTurn : uint8_t { Upright, Clockwise, Anticlockwise };

struct WindowView {
  const char* Title = "";
  bool MenuBarVisible = false;
  const std::vector<ShellToolButton>* Toolbar = nullptr;
  bool GameRunning = false;  // display memory is shown, not the canvas
  ScreenTurn Turn = ScreenTurn::Upright;
  // The window's place on the device screen, in the screen's logical pixels.
  int32_t ClientTop = 0;
  // What the last paint left in the window, and the texts drawn over it.
  int32_t CanvasWidth = 0;
  int32_t CanvasHeight = 0;
  const DevicePixel* Canvas = nullptr;
  const std::vector<ScreenText>* Texts = nullptr;
};
