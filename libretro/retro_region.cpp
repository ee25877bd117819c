// Region choice. A cartridge that runs everywhere is usually made for a 60 Hz console first, so
// automatic choice prefers America, then Japan, and Europe last.
#include "libretro/retro_region.h"

#include "core/machine.h"

namespace {

constexpr RetroConsole kAmerica{0xA0, 0};
constexpr RetroConsole kJapan{0x20, 0};
constexpr RetroConsole kJapanPal{0x60, 1};
constexpr RetroConsole kEurope{0xE0, 1};

}  // namespace

RetroConsole RetroRegionChoose(RetroRegion wanted, uint32_t headerFlags) {
  switch (wanted) {
    case RetroRegion::NtscU:
      return kAmerica;
    case RetroRegion::NtscJ:
      return kJapan;
    case RetroRegion::Pal:
      return kEurope;
    case RetroRegion::Auto:
      break;
  }
  if (headerFlags & 4) return kAmerica;
  if (headerFlags & 1) return kJapan;
  if (headerFlags & 2) return kJapanPal;
  if (headerFlags & 8) return kEurope;
  return kAmerica;
}

void RetroRegionApply(RetroRegion wanted) {
  const RetroConsole c = RetroRegionChoose(wanted, CartRegionFlags());
  Machine.Misc.HwVersion = c.version;
  Machine.Misc.Pal = c.pal;
  Machine.Video.Status = (Machine.Video.Status & ~1u) | c.pal;
  CoreSoundSetup(CoreOptions);
}
