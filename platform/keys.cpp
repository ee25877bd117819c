// The key-down table behind PlatformKeyDown.
#include "platform/keys.h"

#include <cstring>

namespace {
// Counts rather than flags: a keyboard key and a controller button may report the same code.
uint8_t KeyDownCount[kKeyCodeCount];
}  // namespace

bool PlatformKeyDown(uint32_t code) {
  return code < kKeyCodeCount && KeyDownCount[code] != 0;
}

void PlatformSetKey(uint32_t code, bool down) {
  if (code >= kKeyCodeCount) return;
  if (down) {
    if (KeyDownCount[code] < 255) ++KeyDownCount[code];
  } else if (KeyDownCount[code] > 0) {
    --KeyDownCount[code];
  }
}

void PlatformReleaseAllKeys() {
  std::memset(KeyDownCount, 0, sizeof(KeyDownCount));
}
