// The console the core presents for a cartridge: its version register and its frame rate.
#pragma once

#include <cstdint>

#include "libretro/retro_options.h"

struct RetroConsole {
  uint8_t version;  // 0xA10001: bit 7 overseas (0 Japan), bit 6 PAL, bit 5 no expansion unit
  uint8_t pal;
};

// The console for the header's region bits (CartRegionFlags) and the option: forced, or the
// first the header allows of America, Japan (60 Hz, then 50 Hz) and Europe; a header that
// names none gets the American console.
RetroConsole RetroRegionChoose(RetroRegion wanted, uint32_t headerFlags);

// Puts the chosen console in place after a reset: the version register, the VDP's PAL bit and
// the sound chips' clocks.
void RetroRegionApply(RetroRegion wanted);
