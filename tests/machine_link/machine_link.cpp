// The machine library on its own: a program linked with morvex_machine and nothing of the
// hosts attaches a cartridge built in memory, resets, runs frames and checks that the 68000
// ran the program and the VDP drew its backdrop. Linking the whole archive makes every
// object count, so a machine file that needs host code fails this program's link.
#include <cstdint>
#include <cstdio>
#include <vector>

#include "core/cartridge.h"
#include "core/machine.h"
#include "video/capture.h"
#include "video/palette.h"
#include "video/pixel.h"

namespace {

// Reset vectors, then at 0x200: mode 5 with the display on in 40-cell mode, CRAM entry 0 (the
// backdrop) bright red, 0x1234 at RAM 0xFF0000, then a loop counting at 0xFF0002.
const uint16_t kProgram[] = {
    0x33FC, 0x8004, 0x00C0, 0x0004,          // move.w #$8004,$C00004
    0x33FC, 0x8144, 0x00C0, 0x0004,          // move.w #$8144,$C00004
    0x33FC, 0x8C81, 0x00C0, 0x0004,          // move.w #$8C81,$C00004
    0x23FC, 0xC000, 0x0000, 0x00C0, 0x0004,  // move.l #$C0000000,$C00004  (CRAM write, 0)
    0x33FC, 0x000E, 0x00C0, 0x0000,          // move.w #$000E,$C00000
    0x33FC, 0x1234, 0x00FF, 0x0000,          // move.w #$1234,$FF0000
    0x5279, 0x00FF, 0x0002,                  // loop: addq.w #1,$FF0002
    0x60F8,                                  // bra.s loop
};

int Fail(const char* what) {
  std::fprintf(stderr, "machine_link: %s\n", what);
  return 1;
}

}  // namespace

int main() {
  constexpr int32_t kSize = 0x1000;
  // Host-order words, with the 4 zero bytes the loader leaves after an image.
  std::vector<uint16_t> image(kSize / 2 + 2, 0);
  image[0] = 0x00FF;  // supervisor stack 0xFFFE00
  image[1] = 0xFE00;
  image[2] = 0x0000;  // reset PC 0x200
  image[3] = 0x0200;
  for (size_t i = 0; i < sizeof kProgram / sizeof kProgram[0]; ++i) image[0x100 + i] = kProgram[i];

  if (CoreInit() != 0) return Fail("CoreInit failed");
  CoreOptions = OptZ80 | OptFm | OptPsg;  // accurate renderer, mono sound
  SampleRate = 44100;
  if (CoreSetCartridge(image.data(), kSize) != 0) return Fail("CoreSetCartridge failed");

  int status = 0;
  if (CoreFrame() != 0) status = Fail("first frame failed");
  // The second frame is drawn with the registers and CRAM the first one left.
  static NativeFrame frame;
  CaptureBegin(nullptr);
  LineOutputHook = CaptureLineHook;
  if (CoreFrame() != 0) status = Fail("second frame failed");
  CaptureFinish(frame);

  if (Machine.Ram[0] != 0x1234) status = Fail("the 68000 did not run the cartridge's program");
  if (Machine.Ram[1] == 0) status = Fail("the 68000 stopped in its loop");
  if (frame.Width != 320 || frame.Height != 224) status = Fail("not a 40-cell, 224-line picture");
  const DevicePixel red = CramToPixel(0x000E);
  if (red == CramToPixel(0)) status = Fail("red and black are the same pixel");
  for (int32_t i = 0; i < frame.Width * frame.Height; ++i) {
    if (frame.Pixels[i] != red) {
      status = Fail("the picture is not the red backdrop");
      break;
    }
  }
  CoreSetCartridge(nullptr, 0);
  CoreExit();
  if (status == 0) std::puts("machine_link: the machine ran alone");
  return status;
}
