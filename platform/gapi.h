// The game API's stand-in: direct access to the simulated device's display memory and the
// hand-over of its hardware buttons, plus the display driver's raw frame-buffer query.
#pragma once

#include <cstdint>

// GXOpenDisplay flag and GXGetDefaultKeys arguments.
constexpr uint32_t GX_FULLSCREEN = 0x01;
constexpr int32_t GX_NORMALKEYS = 0x02;
constexpr int32_t GX_LANDSCAPEKEYS = 0x03;

// Display format flags.
constexpr uint32_t kfLandscape = 0x08;
constexpr uint32_t kfPalette = 0x10;
constexpr uint32_t kfDirect = 0x20;
constexpr uint32_t kfDirect555 = 0x40;
constexpr uint32_t kfDirect565 = 0x80;

struct GXDisplayProperties {
  uint32_t cxWidth;
  uint32_t cyHeight;
  int32_t cbxPitch;  // bytes to the next pixel on the right; negative on a rotated panel
  int32_t cbyPitch;  // bytes to the next pixel below
  int32_t cBPP;
  uint32_t ffFormat;
};

struct GXPoint {
  int32_t x;
  int32_t y;
};

// The key list as the game API lays it out: 96 bytes, each 16-bit key code followed by the
// screen position of the button (unused here).
struct GXKeyList {
  int16_t vkUp;
  GXPoint ptUp;
  int16_t vkDown;
  GXPoint ptDown;
  int16_t vkLeft;
  GXPoint ptLeft;
  int16_t vkRight;
  GXPoint ptRight;
  int16_t vkA;
  GXPoint ptA;
  int16_t vkB;
  GXPoint ptB;
  int16_t vkC;
  GXPoint ptC;
  int16_t vkStart;
  GXPoint ptStart;
};
static_assert(sizeof(GXKeyList) == 96);

// The window handle the display is opened for; the stand-in does not look at it.
using GXWindow = void*;

// Non-zero on success. Fails on a device whose display the game API cannot reach (the VGA
// profile, whose display is found through the raw frame buffer only).
int32_t GXOpenDisplay(GXWindow window, uint32_t flags);
int32_t GXCloseDisplay();
GXDisplayProperties GXGetDisplayProperties();
// 1 when display memory is valid only between GXBeginDraw and GXEndDraw.
int32_t GXIsDisplayDRAMBuffer();
int32_t GXSetViewport(uint32_t top, uint32_t height, uint32_t reserved1, uint32_t reserved2);
// Address of display pixel (0, 0); null when the game API has no display on this device.
// Works with the display closed too, so a paused game can still be captured.
void* GXBeginDraw();
int32_t GXEndDraw();
int32_t GXOpenInput();
int32_t GXCloseInput();
// The device's own buttons for up, down, left, right, A, B, C and start (the same list for
// either argument: the stand-in's buttons do not turn with the display).
GXKeyList GXGetDefaultKeys(int32_t options);

// Stand-in state, for the platform back ends and tests.
bool GXDisplayIsOpen();
bool GXInputIsOpen();
bool GXIsDrawing();
// Closes display and input and ends any drawing, as at process start.
void GXReset();

// The display driver's raw frame-buffer escape: 24 bytes on the handheld, wider here since
// the pointer is 64-bit.
struct RawFrameBufferInfo {
  uint16_t wFormat;
  uint16_t wBPP;
  void* pFramePointer;
  int32_t cxStride;
  int32_t cyStride;
  int32_t cxPixels;
  int32_t cyPixels;
};
constexpr int32_t GETRAWFRAMEBUFFER = 0x00020001;
constexpr uint16_t FORMAT_565 = 1;

// Positive with *info filled when the device offers its raw frame buffer, else 0.
int32_t RawFrameBufferQuery(RawFrameBufferInfo* info);
