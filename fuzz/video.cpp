// The renderers and the line writers over arbitrary VDP registers, VRAM, VSRAM and CRAM, in
// every device profile and orientation: the input's first bytes choose the profile, the
// orientation settings and the shadow option, so a mutation of them alone reaches every pair.
// Nothing may leave the line buffers, the frame buffer or the display memory, at any picture
// height.
#include <cstring>

#include "core/machine.h"
#include "frontend/device.h"
#include "frontend/line_writers.h"
#include "frontend/session.h"
#include "frontend/settings.h"
#include "platform/device_profile.h"
#include "platform/gapi.h"
#include "video/fast_renderer.h"
#include "video/line_renderer.h"
#include "video/palette.h"

namespace {

// Display memory as the run loop obtains it for one frame.
uint8_t* DrawBegin() {
  if (DeviceQuirkH3800) return DeviceQuirkDisplayAddress();
  if (!DisplayIsRaw && DisplayIsDram) return static_cast<uint8_t*>(GXBeginDraw());
  return DisplayPointer;
}

// Input layout: profile, orientation bits, option bits, then registers, VRAM, VSRAM, CRAM.
constexpr size_t kHead = 3;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  constexpr size_t kNeed =
      kHead + 32 + sizeof(Machine.Vram) + sizeof(Machine.Vsram) + sizeof(Machine.Cram);
  static uint8_t state[kNeed];
  std::memset(state, 0, sizeof(state));
  std::memcpy(state, data, size < kNeed ? size : kNeed);
  // Short inputs shape the registers and the start of VRAM; the rest stays zero.
  const uint8_t* p = state + kHead;
  std::memcpy(Machine.Video.Reg, p, 32);
  p += 32;
  std::memcpy(Machine.Vram, p, sizeof(Machine.Vram));
  p += sizeof(Machine.Vram);
  std::memcpy(Machine.Vsram, p, sizeof(Machine.Vsram));
  p += sizeof(Machine.Vsram);
  std::memcpy(Machine.Cram, p, sizeof(Machine.Cram));
  for (int i = 0; i < 64; ++i) Machine.HighPal[i] = CramToPixel(Machine.Cram[i]);
  CoreOptions = (state[2] & 1) ? OptShadow : 0;
  // The renderer's carry-overs from an earlier frame start as after a reset.
  SkipLines = 0;
  SpriteDotOverflow = 0;

  size_t count = 0;
  const DeviceProfile* const* profiles = DeviceProfileList(&count);
  const uint8_t turn = state[1];
  GXReset();
  DeviceProfileSelect(profiles[state[0] % count]->Name);
  DetectDeviceKind();
  DetectDeviceQuirks();
  DisplayGeometry = {};
  DisplayPointer = nullptr;
  DisplayIsRaw = DisplayIsDram = 0;
  DisplayInit();
  SettingsSetDefaults();
  AppSettings.Landscape = turn & 1;
  AppSettings.LandscapeLeft = (turn >> 1) & 1;
  AppSettings.PortraitFullScreen = (turn >> 2) & 1;
  AppSettings.SmoothStretch = (turn >> 3) & 1;
  AppSettings.EnableScreenKeypad = (turn >> 4) & 1;
  SelectLineWriter();
  uint8_t* const held = DisplayPointer;
  DisplayPointer = DrawBegin();
  if (DisplayPointer == nullptr || LineWriter == nullptr) return 0;
  LineOutputHook = LineWriter;
  // Both fields, so a double-resolution picture hands over all its lines; 240 in 30-row mode.
  for (uint32_t field : {0u, 0x10u}) {
    Machine.Video.Status = field;
    for (int32_t line = 0; line < FieldLines(); ++line) RenderLine(line);
  }
  RenderFrameFast();
  const bool wide = (Machine.Video.Reg[12] & 1) != 0;
  for (int32_t line = 0; line < 224; ++line) LineWriter(line, FrameBufferLine(line, wide));
  LineOutputHook = nullptr;
  if (!DeviceQuirkH3800 && !DisplayIsRaw && DisplayIsDram) GXEndDraw();
  DisplayPointer = held;
  return 0;
}
