// A machine for core tests: the core started on a cartridge that only loops, and stopped again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/cartridge.h"
#include "core/machine.h"

// `words` words of cartridge whose reset vectors are stack 0xFFFE00 and start 0x200, where the
// 68000 loops (bra.s *); the rest is zero.
inline std::vector<uint16_t> TestLoopImage(size_t words) {
  std::vector<uint16_t> image(words, 0);
  image[0] = 0x00FF;
  image[1] = 0xFE00;
  image[3] = 0x0200;
  image[0x100] = 0x60FE;  // bra.s *
  return image;
}

// The core started with `options` and 44.1 kHz sound into no buffer, on the first 0x2000 bytes
// of `image` as the cartridge (the image must outlive the core's use of it).
inline void TestCoreStart(std::vector<uint16_t>& image, uint32_t options) {
  CoreInit();
  CoreOptions = options;
  SampleRate = 44100;
  SoundBuffer = nullptr;
  CoreSetCartridge(image.data(), 0x2000);
}

// The cartridge taken out, the core stopped and the options back to their start-up value.
inline void TestCoreStop() {
  CoreSetCartridge(nullptr, 0);
  CoreExit();
  CoreOptions = 0xFFFFFFFFu;
}
