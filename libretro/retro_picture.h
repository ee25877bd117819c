// The picture handed to the front end: the native picture as the headless run captures it
// (256 or 320 wide; 224, 240, 448 or 480 lines), one field or both of an interlaced one, inside
// as much of the console's border as the options ask for, and the shape it is shown in.
#pragma once

#include <cstddef>
#include <cstdint>

#include "libretro/retro_options.h"
#include "video/pixel.h"

// The largest picture: the full border of a PAL frame around 320 x 240, both fields woven.
constexpr uint32_t kRetroMaxWidth = 347;
constexpr uint32_t kRetroMaxHeight = 588;

struct RetroFrame {
  const DevicePixel* pixels;
  uint32_t width;
  uint32_t height;
  size_t pitch;  // bytes
  float aspect;  // width / height as shown
};

// Binds the capture to LineOutputHook for the frame about to run.
void RetroPictureBegin();
// The frame just run, as the options frame it.
RetroFrame RetroPictureFinish(const RetroSettings& settings);
// The frame the machine would show now without running one (for the front end's first
// geometry): black, of the size and shape of the registers' mode.
RetroFrame RetroPictureIdle(const RetroSettings& settings);
