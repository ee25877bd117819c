// State loading from arbitrary bytes against a running machine: a cartridge with sound, the
// Z80 and the 6-button pad on runs a frame, the input is loaded as a state, and then the
// machine runs on, accurate and fast. A refused state must change nothing; an accepted one,
// whatever its registers, periods and addresses hold, must not take any frame outside the
// machine's buffers. The same bytes then go to the libretro core's retro_unserialize, under
// the same two rules.
#include <libretro-common/libretro.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/cartridge.h"
#include "core/machine.h"
#include "core/save_state.h"
#include "fuzz/fuzz_file.h"
#include "video/pixel.h"

namespace {

int32_t DropLine(int32_t, const DevicePixel*) {
  return 0;
}

// A 1 KiB cartridge in host-order words: stack and entry point, "SEGA" at 0x100, and at
// 0x200 a loop that keeps the VDP, the PSG and the Z80 area busy.
std::vector<uint16_t> BusyCartridge() {
  std::vector<uint16_t> w(0x400 / 2 + 2, 0);
  auto at = [&w](uint32_t a) -> uint16_t& { return w[a / 2]; };
  at(0) = 0x00FF;
  at(2) = 0xFE00;  // SSP 0xFFFE00
  at(4) = 0x0000;
  at(6) = 0x0200;  // PC 0x200
  at(0x100) = 0x5345;
  at(0x102) = 0x4741;  // "SEGA"
  const uint16_t code[] = {
      0x46FC, 0x2700,                  // move.w #0x2700, sr
      0x33FC, 0x8174, 0x00C0, 0x0004,  // move.w #0x8174, 0xC00004 (display on)
      0x13FC, 0x0090, 0x00C0, 0x0011,  // move.b #0x90, 0xC00011 (PSG tone 0 loud)
      0x33FC, 0x0000, 0x00A1, 0x1200,  // move.w #0, 0xA11200 (Z80 held in reset...)
      0x33FC, 0x0100, 0x00A1, 0x1200,  // move.w #0x100, 0xA11200 (... then let go)
      0x52B9, 0x00FF, 0x0000,          // addq.l #1, 0xFF0000
      0x60F8,                          // bra.s back to the addq
  };
  for (size_t i = 0; i < sizeof(code) / sizeof(code[0]); ++i) w[0x200 / 2 + i] = code[i];
  return w;
}

void RunFrames(int count) {
  static std::vector<int16_t> sound(SoundFrameRoom(192000) * 2);
  for (int frame = 0; frame < count; ++frame) {
    PadButtons[0] = frame & 1 ? 0x0FFFu : 0u;
    SoundBuffer = sound.data();
    CoreFrame();
    SoundBuffer = nullptr;
  }
}

// The front end's side of the core: 5-6-5 pictures taken, no options, no buttons.
bool RetroEnvironment(unsigned cmd, void*) {
  return cmd == RETRO_ENVIRONMENT_SET_PIXEL_FORMAT;
}
void RetroVideo(const void*, unsigned, unsigned, size_t) {}
size_t RetroBatch(const int16_t*, size_t frames) {
  return frames;
}
void RetroPoll() {}
int16_t RetroInput(unsigned, unsigned, unsigned, unsigned) {
  return 0;
}

// The busy cartridge as a file for the core to load: its words in the 68000's byte order.
const std::string& CartridgeFile() {
  static const std::string path = FuzzScratchPath() + ".cart.bin";
  static const bool written = [] {
    const std::vector<uint16_t> words = BusyCartridge();
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i < 0x400 / 2; ++i) {
      bytes.push_back(static_cast<uint8_t>(words[i] >> 8));
      bytes.push_back(static_cast<uint8_t>(words[i]));
    }
    std::FILE* f = std::fopen(path.c_str(), "wb");
    const bool ok = f && std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return (f ? std::fclose(f) == 0 : false) && ok;
  }();
  if (!written) std::abort();
  return path;
}

std::vector<uint8_t> RetroState() {
  std::vector<uint8_t> state(retro_serialize_size());
  if (state.empty() || !retro_serialize(state.data(), state.size())) std::abort();
  return state;
}

void RetroUnserialize(const uint8_t* data, size_t size) {
  retro_set_environment(RetroEnvironment);
  retro_init();
  retro_set_video_refresh(RetroVideo);
  retro_set_audio_sample_batch(RetroBatch);
  retro_set_input_poll(RetroPoll);
  retro_set_input_state(RetroInput);
  const retro_game_info game{CartridgeFile().c_str(), nullptr, 0, nullptr};
  if (!retro_load_game(&game)) std::abort();
  retro_run();
  const std::vector<uint8_t> before = RetroState();
  if (!retro_unserialize(data, size) && RetroState() != before)
    std::abort();  // a refused state changed the machine
  retro_run();
  retro_run();
  retro_unload_game();
  retro_deinit();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::vector<uint16_t> image = BusyCartridge();
  CoreInit();
  CoreOptions = OptFm | OptPsg | OptZ80 | OptStereo | OptSixButton | OptShadow;
  SampleRate = 44100;
  CoreSetCartridge(image.data(), 0x400);
  LineOutputHook = DropLine;
  RunFrames(1);

  const std::vector<uint8_t> before = StateSaveBytes();
  if (StateLoad({data, size}) != StateOk && StateSaveBytes() != before)
    std::abort();  // a refused state changed the machine
  RunFrames(2);
  CoreOptions |= OptFastRender;
  RunFrames(2);

  LineOutputHook = nullptr;
  CoreSetCartridge(nullptr, 0);
  CoreExit();

  RetroUnserialize(data, size);
  return 0;
}
