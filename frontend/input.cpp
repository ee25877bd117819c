// Key maps per orientation and the on-screen keypad.
#include "frontend/input.h"

#include <cstdlib>
#include <cstring>

#include "frontend/device.h"
#include "frontend/settings.h"
#include "resources/resources.h"
#include "video/pixel.h"

KeypadLayoutRecord KeypadLayout;
uint32_t KeypadBits;

namespace {
// The key the pen went down on, until the pen is lifted.
uint32_t penKey = kKeypadNoKey;
}  // namespace

bool DeviceIsPocketPc() {
  return DeviceKind >= 1 && DeviceKind <= 3;
}

// The display is turned in landscape, so the direction keys turn with it: the key the user
// presses for "up" while holding the device on its side is one of the portrait sides.
void KeyMapForOrientation() {
  std::memcpy(AppSettings.ActiveKeys, AppSettings.Keys, sizeof(AppSettings.Keys));
  if (!AppSettings.Landscape) return;
  uint32_t* a = AppSettings.ActiveKeys;
  const uint32_t* k = AppSettings.Keys;
  if (AppSettings.LandscapeLeft) {
    a[KeyUp] = k[KeyLeft];
    a[KeyDown] = k[KeyRight];
    a[KeyLeft] = k[KeyDown];
    a[KeyRight] = k[KeyUp];
  } else {
    a[KeyUp] = k[KeyRight];
    a[KeyDown] = k[KeyLeft];
    a[KeyLeft] = k[KeyUp];
    a[KeyRight] = k[KeyDown];
  }
}

void KeypadLayoutInit() {
  KeypadLayout = {};
  penKey = kKeypadNoKey;
  KeypadLayout.PortraitImage = IDB_KEYPAD_PORTRAIT;
  KeypadLayout.LandscapeImage = IDB_KEYPAD_LANDSCAPE;
  KeypadLayout.Portrait[KeyB] = {165, 271, 20};
  KeypadLayout.Portrait[KeyC] = {205, 256, 20};
  KeypadLayout.Portrait[KeyA] = {127, 293, 20};
  KeypadLayout.Portrait[KeyStart] = {40, 274, 20};
  KeypadLayout.LandscapeLeft[KeyB] = {120, 20, 30};
  KeypadLayout.LandscapeLeft[KeyC] = {195, 20, 30};
  KeypadLayout.LandscapeLeft[KeyA] = {45, 20, 30};
}

// Targets overlap at their edges; the lower entry wins.
uint32_t KeypadHitTest(int32_t x, int32_t y) {
  if (AppSettings.Landscape && !AppSettings.LandscapeLeft) return kKeypadNoKey;
  const KeypadTarget* table =
      AppSettings.Landscape ? KeypadLayout.LandscapeLeft : KeypadLayout.Portrait;
  for (uint32_t i = 0; i < 11; ++i) {
    const int32_t h = static_cast<int32_t>(table[i].Half);
    if (h == 0) continue;
    if (std::abs(x - table[i].X) <= h && std::abs(y - table[i].Y) <= h) return i;
  }
  return kKeypadNoKey;
}

namespace {

bool InKeypadArea(int32_t y) {
  return AppSettings.Landscape ? y <= 80 : y >= 200;
}

// Whether a tap at (x, y) is the keypad's, and the key under it.
bool KeypadTap(int32_t x, int32_t y, uint32_t* key) {
  if (!AppSettings.EnableScreenKeypad || !InKeypadArea(y)) return false;
  *key = KeypadHitTest(x, y);
  return true;
}

void PutPixel(uint32_t x, uint32_t row, DevicePixel p) {
  const DisplayGeometryRecord& g = DisplayGeometry;
  if (x >= g.Width || row >= g.Height) return;
  uint8_t* at =
      DisplayPointer + static_cast<intptr_t>(row) * g.YPitch + static_cast<intptr_t>(x) * g.XPitch;
  std::memcpy(at, &p, sizeof(p));
}

}  // namespace

bool KeypadPenDown(int32_t x, int32_t y) {
  uint32_t key = kKeypadNoKey;
  if (!KeypadTap(x, y, &key)) return false;
  if (key < 32) {
    KeypadBits |= 1u << key;
    penKey = key;
  }
  return true;
}

// Every lift releases one key: the held one under the pen, or else the one the pen went down
// on, so a pen that slides off its button before it is lifted leaves no button held.
bool KeypadPenUp(int32_t x, int32_t y) {
  uint32_t key = kKeypadNoKey;
  const bool consumed = KeypadTap(x, y, &key);
  if (key < 32 && (KeypadBits & (1u << key)))
    KeypadBits &= ~(1u << key);
  else if (penKey < 32)
    KeypadBits &= ~(1u << penKey);
  penKey = kKeypadNoKey;
  return consumed;
}

// The image's top row goes to the first keypad row so that it reads upright; on a 480-pixel
// display every pixel is doubled both ways. Pixels are placed by both pitches, so a panel
// mounted rotated gets the same picture.
void KeypadDraw() {
  if (!DisplayPointer) return;
  if (AppSettings.Landscape && !AppSettings.LandscapeLeft) return;
  const bool landscape = AppSettings.Landscape != 0;
  const ImageResource* img =
      LoadImageResource(landscape ? KeypadLayout.LandscapeImage : KeypadLayout.PortraitImage);
  if (!img) return;
  const uint32_t scale = DisplayGeometry.Width == 480 ? 2 : 1;
  const uint32_t firstRow = landscape ? 0 : 224 * scale;
  const uint32_t margin = landscape ? 30 : 0;
  const uint32_t rowWidth = static_cast<uint32_t>(img->Width) + 2 * margin;
  for (int32_t r = 0; r < img->Height; ++r) {
    for (uint32_t col = 0; col < rowWidth; ++col) {
      DevicePixel p = 0;
      if (col >= margin && col < margin + static_cast<uint32_t>(img->Width))
        p = img->Pixels[static_cast<size_t>(r) * img->Width + (col - margin)];
      for (uint32_t dy = 0; dy < scale; ++dy)
        for (uint32_t dx = 0; dx < scale; ++dx)
          PutPixel(col * scale + dx, firstRow + static_cast<uint32_t>(r) * scale + dy, p);
    }
  }
}
