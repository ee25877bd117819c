// The whole machine running an arbitrary cartridge for a few frames, accurate and then fast,
// with sound, the Z80 and the 6-button pad on: every frame must end, and nothing may leave
// the machine's buffers.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/cartridge.h"
#include "core/machine.h"
#include "video/pixel.h"

namespace {

int32_t DropLine(int32_t, const DevicePixel*) {
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 8 || size > 0x100000) return 0;
  // The image as the loader leaves it: host-order words, padded with zeros to a multiple of 4
  // plus 4 more bytes.
  const size_t rounded = (size + 3) & ~size_t(3);
  uint8_t* image = static_cast<uint8_t*>(std::calloc(rounded + 4, 1));
  std::memcpy(image, data, size);
  for (size_t i = 0; i + 1 < size; i += 2) std::swap(image[i], image[i + 1]);

  static std::vector<int16_t> sound(SoundFrameRoom(192000) * 2);
  for (uint32_t fast = 0; fast < 2; ++fast) {
    CoreInit();
    CoreOptions = OptFm | OptPsg | OptZ80 | OptStereo | OptSixButton | OptShadow |
                  (fast ? OptFastRender : 0);
    SampleRate = 44100;
    CoreSetCartridge(reinterpret_cast<uint16_t*>(image), static_cast<int32_t>(size));
    LineOutputHook = DropLine;
    for (int frame = 0; frame < 3; ++frame) {
      PadButtons[0] = frame & 1 ? 0x0FFFu : 0u;
      SoundBuffer = sound.data();
      CoreFrame();
      SoundBuffer = nullptr;
    }
    LineOutputHook = nullptr;
    CoreSetCartridge(nullptr, 0);
    CoreExit();
  }
  std::free(image);
  return 0;
}
