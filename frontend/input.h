// Input: the assigned keys turned for the orientation, and the on-screen keypad of Pocket PC
// devices with its layout, drawing, hit tests and pen handling.
#pragma once

#include <cstdint>

struct KeypadTarget {
  uint16_t X;  // centre
  uint16_t Y;
  uint32_t Half;  // half the side of the square target; 0 = no target
};

struct KeypadLayoutRecord {
  uint32_t PortraitImage;   // 112
  uint32_t LandscapeImage;  // 115
  KeypadTarget Portrait[11];
  KeypadTarget LandscapeLeft[11];
};

extern KeypadLayoutRecord KeypadLayout;
extern uint32_t KeypadBits;  // one bit per pad bit index held on the keypad

constexpr uint32_t kKeypadNoKey = 255;

void KeyMapForOrientation();
void KeypadLayoutInit();
uint32_t KeypadHitTest(int32_t x, int32_t y);
bool KeypadPenDown(int32_t x, int32_t y);
bool KeypadPenUp(int32_t x, int32_t y);
void KeypadDraw();

// Whether DeviceKind is one of the Pocket PC kinds (1-3).
bool DeviceIsPocketPc();
