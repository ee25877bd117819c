// Loading a save state of arbitrary content into a running machine, then running it: the
// input becomes the blocks of a well-sized current state (repeated to fill it), so every input
// passes the size check and reaches the records. Whatever the blocks hold, the load and the
// frames after it must stay inside the machine's buffers.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/cartridge.h"
#include "core/machine.h"
#include "core/save_state.h"
#include "video/pixel.h"

namespace {

int32_t DropLine(int32_t, const DevicePixel*) {
  return 0;
}

// A small cartridge: reset vectors and a loop that keeps writing the VDP's data port.
std::vector<uint16_t> Cartridge() {
  std::vector<uint16_t> image(0x1000 / 2 + 2, 0);
  image[0] = 0x00FF, image[1] = 0xFE00, image[3] = 0x0200;
  const uint16_t loop[] = {0x33C0, 0x00C0, 0x0000, 0x5280, 0x60F6};  // move.w d0,VDP; addq; bra
  std::memcpy(&image[0x100], loop, sizeof(loop));
  return image;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > kStateMaxSize) return 0;
  std::vector<uint8_t> state(data[0] & 1 ? kStateMaxSize : kStateBaseSize);
  for (size_t i = kStateHeaderSize; i < state.size(); ++i)
    state[i] = data[(i - kStateHeaderSize) % size];
  const uint8_t header[16] = {'M', 'o', 'r', 'v', 0, 0, 0, 0, 0x51, 0, 0, 0, 0x21};
  std::memcpy(state.data(), header, sizeof(header));
  static std::vector<uint16_t> image = Cartridge();
  static std::vector<int16_t> sound(SoundFrameRoom(44100) * 2);
  CoreInit();
  CoreOptions = OptFm | OptPsg | OptZ80 | OptStereo | OptSixButton | OptShadow |
                ((data[0] & 2) ? OptFastRender : 0u);
  SampleRate = 44100;
  CoreSetCartridge(image.data(), 0x1000);
  if (StateLoad(state) != StateOk) std::abort();
  LineOutputHook = DropLine;
  for (int frame = 0; frame < 2; ++frame) {
    SoundBuffer = sound.data();
    CoreFrame();
    SoundBuffer = nullptr;
  }
  LineOutputHook = nullptr;
  CoreSetCartridge(nullptr, 0);
  CoreExit();
  return 0;
}
