// The game API over the simulated device: the profile's display memory and its buttons.
#include "platform/gapi.h"

#include "platform/device_profile.h"

namespace {
// Answers display and button calls from the current device profile and keeps three flags for what
// is open or being drawn. Apart from the state queries, only GXSetViewport looks at a flag, so the
// other calls do not depend on the display having been opened. HasGapiDisplay divides the devices:
// a Raw one is turned away by the GX display calls and served by RawFrameBufferQuery instead.
bool displayOpen;
bool inputOpen;
bool drawing;

bool HasGapiDisplay() {
  return CurrentDeviceProfile().Access != DisplayAccess::Raw;
}
}  // namespace

int32_t GXOpenDisplay(GXWindow, uint32_t) {
  if (!HasGapiDisplay()) return 0;
  displayOpen = true;
  return 1;
}

int32_t GXCloseDisplay() {
  displayOpen = false;
  return 1;
}

GXDisplayProperties GXGetDisplayProperties() {
  const DeviceProfile& p = CurrentDeviceProfile();
  GXDisplayProperties props{};
  // A Raw device gets all zeros, so a width of 0 tells the caller there is no display here.
  if (!HasGapiDisplay()) return props;
  props.cxWidth = p.Width;
  props.cyHeight = p.Height;
  props.cbxPitch = p.XPitch;
  props.cbyPitch = p.YPitch;
  props.cBPP = 16;
  props.ffFormat = kfDirect | kfDirect565;
  return props;
}

int32_t GXIsDisplayDRAMBuffer() {
  return CurrentDeviceProfile().Access == DisplayAccess::GapiDram ? 1 : 0;
}

int32_t GXSetViewport(uint32_t, uint32_t, uint32_t, uint32_t) {
  return displayOpen ? 1 : 0;
}

// Callers reach pixel (x, y) by adding x * cbxPitch + y * cbyPitch to this address; with a
// negative pitch it is not the start of the memory.
void* GXBeginDraw() {
  if (!HasGapiDisplay()) return nullptr;
  drawing = true;
  return DeviceDisplayOrigin();
}

int32_t GXEndDraw() {
  // Nothing is copied, since the pixels were written straight into the display memory.
  drawing = false;
  return 1;
}

int32_t GXOpenInput() {
  inputOpen = true;
  return 1;
}

int32_t GXCloseInput() {
  inputOpen = false;
  return 1;
}

GXKeyList GXGetDefaultKeys(int32_t) {
  const DeviceProfile& p = CurrentDeviceProfile();
  GXKeyList keys{};
  // The profiles' key codes are at most 0xC3, so the signed 16-bit fields hold them unchanged.
  keys.vkUp = static_cast<int16_t>(p.KeyUp);
  keys.vkDown = static_cast<int16_t>(p.KeyDown);
  keys.vkLeft = static_cast<int16_t>(p.KeyLeft);
  keys.vkRight = static_cast<int16_t>(p.KeyRight);
  keys.vkA = static_cast<int16_t>(p.KeyA);
  keys.vkB = static_cast<int16_t>(p.KeyB);
  keys.vkC = static_cast<int16_t>(p.KeyC);
  keys.vkStart = static_cast<int16_t>(p.KeyStart);
  return keys;
}

bool GXDisplayIsOpen() {
  return displayOpen;
}
bool GXInputIsOpen() {
  return inputOpen;
}
bool GXIsDrawing() {
  return drawing;
}

// Clears the flags only; the selected profile and the display memory's contents stay.
void GXReset() {
  displayOpen = inputOpen = drawing = false;
}

int32_t RawFrameBufferQuery(RawFrameBufferInfo* info) {
  const DeviceProfile& p = CurrentDeviceProfile();
  // On a refusal *info is left untouched, so its fields mean something only after a return of 1.
  if (!info || p.Access != DisplayAccess::Raw) return 0;
  info->wFormat = FORMAT_565;
  info->wBPP = 16;
  info->pFramePointer = DeviceDisplayOrigin();
  info->cxStride = p.XPitch;
  info->cyStride = p.YPitch;
  info->cxPixels = static_cast<int32_t>(p.Width);
  info->cyPixels = static_cast<int32_t>(p.Height);
  return 1;
}
