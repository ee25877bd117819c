// The renderers and the line writers over arbitrary VDP registers, VRAM, VSRAM and CRAM, in
// a device profile and orientation chosen by the input's length, so every pair is reached:
// nothing may leave the line buffers, the frame buffer or the display memory.
#include <cstring>

#include "core/machine.h"
#include "frontend/device.h"
#include "frontend/session.h"
#include "frontend/settings.h"
#include "platform/device_profile.h"
#include "platform/gapi.h"
#include "video/fast_renderer.h"
#include "video/line_renderer.h"
#include "video/line_writers.h"
#include "video/palette.h"

namespace {

struct Orientation {
  uint8_t landscape, left, full, smooth, keypad;
};
constexpr Orientation kOrientations[] = {
    {0, 0, 0, 0, 0}, {0, 0, 1, 0, 0}, {0, 0, 1, 1, 0}, {1, 1, 0, 0, 0},
    {1, 0, 0, 0, 0}, {1, 1, 0, 1, 0}, {1, 0, 0, 1, 1}, {0, 0, 0, 0, 1},
};

// Display memory as the run loop obtains it for one frame.
uint8_t* DrawBegin() {
  if (DeviceQuirkH3800) return DeviceQuirkDisplayAddress();
  if (!DisplayIsRaw && DisplayIsDram) return static_cast<uint8_t*>(GXBeginDraw());
  return DisplayPointer;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  constexpr size_t kNeed = 32 + sizeof(Machine.Vram) + sizeof(Machine.Vsram) + sizeof(Machine.Cram);
  static uint8_t state[kNeed];
  std::memset(state, 0, sizeof(state));
  std::memcpy(state, data, size < kNeed ? size : kNeed);
  // Short inputs shape the registers and the start of VRAM; the rest stays zero.
  const uint8_t* p = state;
  std::memcpy(Machine.Video.Reg, p, 32);
  p += 32;
  std::memcpy(Machine.Vram, p, sizeof(Machine.Vram));
  p += sizeof(Machine.Vram);
  std::memcpy(Machine.Vsram, p, sizeof(Machine.Vsram));
  p += sizeof(Machine.Vsram);
  std::memcpy(Machine.Cram, p, sizeof(Machine.Cram));
  for (int i = 0; i < 64; ++i) Machine.HighPal[i] = CramToPixel(Machine.Cram[i]);
  CoreOptions = OptShadow | (size & 1 ? OptShadow : 0);

  size_t count = 0;
  const DeviceProfile* const* profiles = DeviceProfileList(&count);
  const size_t orientations = sizeof(kOrientations) / sizeof(kOrientations[0]);
  const Orientation& o = kOrientations[(size / count) % orientations];
  {
    const size_t i = size % count;
    GXReset();
    DeviceProfileSelect(profiles[i]->Name);
    DetectDeviceKind();
    DetectDeviceQuirks();
    DisplayGeometry = {};
    DisplayPointer = nullptr;
    DisplayIsRaw = DisplayIsDram = 0;
    DisplayInit();
    SettingsSetDefaults();
    AppSettings.Landscape = o.landscape;
    AppSettings.LandscapeLeft = o.left;
    AppSettings.PortraitFullScreen = o.full;
    AppSettings.SmoothStretch = o.smooth;
    AppSettings.EnableScreenKeypad = o.keypad;
    SelectLineWriter();
    uint8_t* const held = DisplayPointer;
    DisplayPointer = DrawBegin();
    if (DisplayPointer == nullptr || LineWriter == nullptr) return 0;
    LineOutputHook = LineWriter;
    for (int32_t line = 0; line < 224; ++line) RenderLine(line);
    RenderFrameFast();
    const bool wide = (Machine.Video.Reg[12] & 1) != 0;
    for (int32_t line = 0; line < 224; ++line) LineWriter(line, FrameBufferLine(line, wide));
    LineOutputHook = nullptr;
    if (!DeviceQuirkH3800 && !DisplayIsRaw && DisplayIsDram) GXEndDraw();
    DisplayPointer = held;
  }
  return 0;
}
