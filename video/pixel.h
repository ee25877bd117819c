// Device pixels and the hook through which finished lines leave the renderers.
#pragma once

#include <cstdint>

// 16-bit RGB 5:6:5, the format of the display and of every picture buffer.
using DevicePixel = uint16_t;

// A finished line: line 0-223 and 320 pixels in; how many following lines to leave out.
using LineOutputFn = int32_t (*)(int32_t line, const DevicePixel* pixels);

// Bound by the run loop for the duration of a drawn frame.
extern LineOutputFn LineOutputHook;
