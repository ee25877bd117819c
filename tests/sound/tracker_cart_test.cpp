// A tracker's song in both frame loops: tracker.bin's Z80 driver paces its song on the YM's
// timer B and its DAC on timer A, polling their flags, and takes the 68000's commands from a
// mailbox in its RAM, while the 68000 reads the driver's row count under BUSREQ all the time it
// waits for a vertical blank. The song must go at the same tempo, take the same commands and be
// heard in the fast loop as in the accurate one.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/cartridge.h"
#include "core/machine.h"

namespace {

// What the driver counts in its RAM (little-endian words from 0x1F10), and the sound made.
struct TrackerRun {
  uint8_t ready = 0;
  int ticks = 0, dacBytes = 0, rows = 0, commands = 0;
  double rms = 0;  // of the frames after the first second
};

TrackerRun Play(uint32_t loop, uint8_t pal, int frames) {
  TrackerRun r;
  CoreInit();
  CoreOptions = OptZ80 | OptFm | OptPsg | loop;
  SampleRate = 44100;
  uint16_t* image = nullptr;
  int32_t size = 0;
  EXPECT_EQ(CartLoad((std::string(MORVEX_CART_DIR) + "/tracker.bin").c_str(), &image, &size), 0);
  CoreSetCartridge(image, size);
  Machine.Misc.Pal = pal;
  CoreSoundSetup(CoreOptions);
  std::vector<int16_t> samples(SoundFrameRoom(SampleRate));  // mono
  SoundBuffer = samples.data();
  double sum = 0;
  size_t count = 0;
  for (int f = 0; f < frames; ++f) {
    CoreFrame();
    if (f < 60) continue;
    for (uint32_t i = 0; i < SamplesPerFrame; ++i) sum += double(samples[i]) * samples[i];
    count += SamplesPerFrame;
  }
  auto word = [](int at) { return Machine.Zram[at] | Machine.Zram[at + 1] << 8; };
  r.ready = Machine.Zram[0x1F00];
  r.ticks = word(0x1F10);
  r.dacBytes = word(0x1F12);
  r.rows = word(0x1F14);
  r.commands = word(0x1F16);
  r.rms = std::sqrt(sum / double(count));
  SoundBuffer = nullptr;
  CoreSetCartridge(nullptr, 0);
  std::free(image);
  CoreExit();
  CoreOptions = 0xFFFFFFFFu;
  return r;
}

TEST(TrackerCart, TheSongKeepsItsTempoCommandsAndSoundInTheFastLoop) {
  for (const uint8_t pal : {0, 1}) {
    SCOPED_TRACE(pal ? "PAL" : "NTSC");
    const int frames = 300;
    const TrackerRun accurate = Play(0, pal, frames), fast = Play(OptFastRender, pal, frames);
    // Timer B (200) overflows every 56 x 16 FM samples: 59.4 times a second on either clock.
    const double seconds = frames / (pal ? 50.0 : 59.92);
    const double fmRate = (pal ? 53203424.0 : 53693175.0) / 1008;
    const double ticks = seconds * fmRate / (56 * 16);
    for (const TrackerRun* run : {&accurate, &fast}) {
      SCOPED_TRACE(run == &fast ? "fast" : "accurate");
      EXPECT_EQ(run->ready, 0x5A);
      // Once a tick, as the 68000 waits for each vertical blank: every 16th frame's command,
      // and the one that started the song.
      EXPECT_EQ(run->commands, frames / 16 + 1);
      EXPECT_NEAR(run->ticks, ticks, ticks * 0.02);
      EXPECT_NEAR(run->rows, run->ticks / 3, 2);
      // The DAC stream goes on wherever the Z80 is let run: timer A's 7.6 kHz, less the time
      // the 68000 holds the Z80's bus.
      EXPECT_GT(run->dacBytes, seconds * 7600 * 0.4);
      EXPECT_LT(run->dacBytes, seconds * 7600 * 1.02);
    }
    EXPECT_NEAR(fast.ticks, accurate.ticks, accurate.ticks * 0.01);
    // The song is heard as loud in both: the same notes, a DAC stream of the same wave.
    EXPECT_GT(accurate.rms, 1500);
    EXPECT_NEAR(fast.rms, accurate.rms, accurate.rms * 0.3);
  }
}

}  // namespace
