// Whether a key is down right now, by virtual-key code: the stand-in for the device's
// asynchronous key state. Back ends (SDL events, a headless script, tests) set the table.
#pragma once

#include <cstdint>

// Codes the device's own buttons report (the keyboard reports the usual codes).
enum : uint32_t {
  VkReturn = 0x0D,
  VkEscape = 0x1B,
  VkSpace = 0x20,
  VkLeft = 0x25,
  VkUp = 0x26,
  VkRight = 0x27,
  VkDown = 0x28,
  VkApp1 = 0xC1,
  VkApp2 = 0xC2,
  VkApp3 = 0xC3,
  VkApp4 = 0xC4,
};

constexpr uint32_t kKeyCodeCount = 256;

bool PlatformKeyDown(uint32_t code);  // codes of 256 and above are never down
void PlatformSetKey(uint32_t code, bool down);
void PlatformReleaseAllKeys();  // focus lost: nothing stays held
