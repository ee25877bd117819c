// The frame loops: VDP status over the frame, the V counter line, pad timeouts, sound line
// steps and rendering, observed from the line-output and sound-line hooks; cycle totals and
// interrupt lines with cartridges that run on the 68000.
#include "core/frame_scheduler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/bus.h"
#include "core/cartridge.h"
#include "core/machine.h"
#include "sound/fm.h"
#include "vdp/ports.h"
#include "video/fast_renderer.h"
#include "video/line_renderer.h"

namespace {

// What the machine looked like as each line was handed over.
struct LineSeen {
  int32_t line;
  uint32_t status;  // as a program reads it at the start of the line
  int16_t scanLine;
  uint8_t padPhase0, padPhase1;
};
std::vector<LineSeen> Seen;
int32_t SeeLine(int32_t line, const DevicePixel*) {
  Seen.push_back({line, VdpRead(0xC00004) & 0x3FFu, Machine.Misc.ScanLine, Machine.Misc.PadPhase[0],
                  Machine.Misc.PadPhase[1]});
  return 0;
}

std::vector<int32_t> SoundLines;
void CountSoundLine(int32_t line) {
  SoundLines.push_back(line);
}

// A cartridge assembled from tools/carts, attached and reset, with the chips off so only the
// 68000 and the VDP run.
class SchedulerCart : public ::testing::Test {
 protected:
  void Attach(const char* name, uint32_t options) {
    CoreInit();
    CoreOptions = options;
    SampleRate = 22050;
    const std::string path = std::string(MORVEX_CART_DIR) + "/" + name + ".bin";
    ASSERT_EQ(CartLoad(path.c_str(), &image, &size), 0) << path;
    ASSERT_EQ(CoreSetCartridge(image, size), 0);
    LineOutputHook = nullptr;
    SoundBuffer = nullptr;
    SkipRender = 0;
  }
  void TearDown() override {
    LineOutputHook = nullptr;
    SoundBuffer = nullptr;
    SoundLineHook = nullptr;
    CoreSetCartridge(nullptr, 0);
    std::free(image);
    image = nullptr;
    CoreExit();
  }
  void SetPal(uint8_t pal) { Machine.Misc.Pal = pal; }
  uint16_t RamWord(uint32_t offset) const { return Machine.Ram[offset / 2]; }
  uint8_t RamByte(uint32_t offset) const {
    return reinterpret_cast<const uint8_t*>(Machine.Ram)[offset ^ 1];
  }
  uint16_t* image = nullptr;
  int32_t size = 0;
};

// The hook-based tests run a cartridge that waits in a branch to itself, so the 68000 changes
// nothing the tests look at.
class Scheduler : public SchedulerCart {
 protected:
  void SetUp() override {
    Attach("sched_idle", OptPsg);  // no FM, no Z80, accurate, no 6-button pad
    SetPal(0);                     // the test header says Europe: run 262-line frames
    SkipLines = 0;
    Seen.clear();
    SoundLines.clear();
    LineOutputHook = SeeLine;
    SoundBuffer = buffer;
    SoundLineHook = CountSoundLine;
    Machine.Video.Reg[1] = 0x64;  // display on, vertical interrupt on
    Machine.Video.Reg[12] = 0x81;
  }
  int16_t buffer[4096] = {};
};

TEST_F(Scheduler, AccurateFrameStatusFollowsTheBeam) {
  Machine.Video.Status = 0x01;  // PAL bit is kept
  FrameAccurate();
  ASSERT_EQ(Seen.size(), 224u);
  for (const LineSeen& s : Seen) {
    // Each line is handed over at the end of its active part: no vertical blank, no interrupt
    // flag, the FIFO empty, the PAL bit, and not yet the horizontal blank, which starts some
    // counts later.
    EXPECT_EQ(s.status, 0x201u) << s.line;
    EXPECT_EQ(s.scanLine, s.line);
  }
  // The vertical interrupt came at line 224; the masked 68000 never took it, so its flag
  // stays. The blanking ended in the last line, and the loop has been through all 262.
  EXPECT_EQ(Machine.Video.Status, 0x81u);
  EXPECT_EQ(Machine.Misc.ScanLine, 261);
}

struct StatusCase {
  uint8_t reg1;
  uint32_t visibleBits;   // Status & 0x88 on every visible line, fast loop
  uint32_t accurateBits;  // the same read by the program in the accurate loop
};
class SchedulerStatus : public Scheduler, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(SchedulerStatus, BitsWithInterruptsOrDisplayDisabled) {
  Machine.Video.Reg[1] = GetParam().reg1;
  for (bool fast : {false, true}) {
    // A first frame settles the bits the previous frame's blanking leaves.
    if (fast)
      FrameFast();
    else
      FrameAccurate();
    Seen.clear();
    if (fast) {
      FrameFast();
      EXPECT_EQ(Machine.Video.Status & 0x88, GetParam().visibleBits) << "fast";
    } else {
      FrameAccurate();
      ASSERT_EQ(Seen.size(), 224u);
      for (const LineSeen& s : Seen) ASSERT_EQ(s.status & 0x88, GetParam().accurateBits) << s.line;
      EXPECT_EQ(Machine.Video.Status & 0x80, 0x80u);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, SchedulerStatus,
                         // The accurate loop's flag waits for the 68000 to take the interrupt,
                         // which the masked program never does.
                         ::testing::Values(StatusCase{0x64, 0x00, 0x80},    // all on
                                           StatusCase{0x44, 0x80, 0x80},    // interrupts off
                                           StatusCase{0x24, 0x88, 0x88},    // display off
                                           StatusCase{0x04, 0x88, 0x88}));  // both off

TEST_F(Scheduler, InterlaceTurnsTheOddFrameFlagEveryFrame) {
  Machine.Video.Reg[12] = 0x83;
  FrameAccurate();
  EXPECT_EQ(Machine.Video.Status & 0x10, 0x10u);
  FrameFast();
  EXPECT_EQ(Machine.Video.Status & 0x10, 0u);
  Machine.Video.Reg[12] = 0x81;
  FrameAccurate();
  EXPECT_EQ(Machine.Video.Status & 0x10, 0u);
}

TEST_F(Scheduler, SixButtonPhaseTimesOutAfterTwentySixLines) {
  CoreOptions |= OptSixButton | OptSixButtonPad2;
  Machine.Misc.PadPhase[0] = 2;
  Machine.Misc.PadPhase[1] = 2;
  Machine.Misc.PadTimeout[1] = 10;
  FrameAccurate();
  // The timeout is advanced before the line is drawn: line 26, the 27th, sees phase 0. Each
  // pad counts from its own last write.
  EXPECT_EQ(Seen[25].padPhase0, 2);
  EXPECT_EQ(Seen[26].padPhase0, 0);
  EXPECT_EQ(Seen[15].padPhase1, 2);
  EXPECT_EQ(Seen[16].padPhase1, 0);
  EXPECT_EQ(Machine.Misc.PadTimeout[0], uint8_t(262));
  EXPECT_EQ(Machine.Misc.PadTimeout[1], uint8_t(272));
  // Without the option the timeout does not run.
  CoreOptions &= ~(OptSixButton | OptSixButtonPad2);
  Seen.clear();
  Machine.Misc.PadPhase[0] = 2;
  Machine.Misc.PadTimeout[0] = 0;
  FrameAccurate();
  EXPECT_EQ(Seen[100].padPhase0, 2);
  EXPECT_EQ(Machine.Misc.PadTimeout[0], 0);
  // The fast loop clears both phases once per frame, after the blanking slice.
  Machine.Misc.PadPhase[1] = 1;
  FrameFast();
  EXPECT_EQ(Machine.Misc.PadPhase[0], 0);
  EXPECT_EQ(Machine.Misc.PadPhase[1], 0);
}

// The accurate loop's DAC samples come from the chip's own run, so the per-line DAC hook is never
// called; the timers still step once a line with FM.
TEST_F(Scheduler, AccurateLoopStepsTheTimersEveryLineWithFm) {
  for (uint8_t pal : {0, 1}) {
    SoundLines.clear();
    Machine.Misc.Pal = pal;
    CoreOptions = OptFm;
    FmChip.Mode = 1;  // timer A runs, at value 0: 1024 samples of 1008 master cycles
    FmChip.TimerAValue = 0;
    FmChip.TimerACount = 0;
    FrameAccurate();
    const uint32_t lines = pal ? 313 : 262;
    EXPECT_EQ(FmChip.TimerACount, 3420 * lines % (1008 * 1024)) << int(pal);
    EXPECT_TRUE(SoundLines.empty());
  }
  // Without FM the timers stand.
  CoreOptions = OptPsg;
  FmChip.TimerACount = 0;
  FrameAccurate();
  EXPECT_EQ(FmChip.TimerACount, 0u);
}

TEST_F(Scheduler, FastLoopWithoutTheZ80MakesNoSoundSteps) {
  CoreOptions = OptFm | OptFastRender;
  FrameFast();
  EXPECT_TRUE(SoundLines.empty());
  EXPECT_EQ(Machine.Misc.ScanLine, -100);
}

TEST_F(Scheduler, SkippedFramesAreNotDrawn) {
  SkipRender = 1;
  FrameAccurate();
  EXPECT_TRUE(Seen.empty());
  Machine.HighPal[0] = 0x1234;
  FrameBuffer[8 * kFrameRowPixels + 8] = 0;
  FrameFast();
  EXPECT_EQ(FrameBuffer[8 * kFrameRowPixels + 8], 0);
  SkipRender = 0;
  FrameFast();
  EXPECT_EQ(FrameBuffer[8 * kFrameRowPixels + 8], 0x1234);
  EXPECT_TRUE(Seen.empty());  // the fast loop never hands out lines itself
}

TEST_F(SchedulerCart, CycleTotalsPerFrame) {
  struct Case {
    const char* cart;
    bool fast;
    uint8_t pal;
    int32_t cycles68k;  // at least, and less than one instruction more (the accurate loop's
                        // frames run from the last one's overshoot: one instruction less too)
    int32_t cyclesZ80;
  };
  for (const Case& c :
       {Case{"sched_busy", false, 0, 262 * 3420 / 7, 262 * 228},
        Case{"sched_busy", false, 1, 313 * 3420 / 7, 313 * 228},
        Case{"sched_busy", true, 0, 18544 + 18 * 6832, 8664},
        Case{"sched_busy", true, 1, 42856 + 18 * 6818, 19976},
        Case{"sched_idle", true, 0, 18544, 8664}, Case{"sched_idle", true, 1, 42856, 19976},
        Case{"sched_idle", false, 0, 262 * 3420 / 7, 262 * 228}}) {
    SCOPED_TRACE(std::string(c.cart) + (c.fast ? " fast" : " accurate") + (c.pal ? " PAL" : ""));
    Attach(c.cart, c.fast ? uint32_t(OptFastRender) : 0u);
    SetPal(c.pal);
    for (int frame = 0; frame < 3; ++frame) {
      CoreFrame();
      EXPECT_GE(CyclesDone68k, c.cycles68k - (c.fast ? 0 : 12));
      EXPECT_LT(CyclesDone68k, c.cycles68k + 12);
      EXPECT_EQ(CyclesDoneZ80, c.cyclesZ80);
    }
    TearDown();
  }
}

// Where horizontal interrupts are taken for register 10 = 0, 7, 223 and 255, with and without
// the vertical interrupt.
struct IrqCase {
  uint8_t reg10;
  uint8_t reg1;
  int hints;      // horizontal interrupts taken in a frame
  int firstLine;  // V counter of the first after the vertical interrupt
  int step;       // lines between them
  int vints;
};
class SchedulerIrq : public SchedulerCart, public ::testing::WithParamInterface<IrqCase> {};

TEST_P(SchedulerIrq, HorizontalInterruptLines) {
  const IrqCase& c = GetParam();
  Attach("sched_irq", 0);
  CoreFrame();  // the program sets the VDP up and opens the interrupt mask
  Machine.Video.Reg[10] = c.reg10;
  Machine.Video.Reg[1] = c.reg1;
  CoreFrame();  // the line counter takes register 10 at its reloads in this frame's blanking
  // The log kept (its first entry, V = 0, came at the end of that frame), the rest cleared.
  std::memset(Machine.Ram + (c.vints ? 1 : 0), 0, c.vints ? 6 : 0x400);
  CoreFrame();
  EXPECT_EQ(RamWord(2), c.vints);
  if (!c.vints) {
    // Counted over the frame loop's frame (lines 0 to the end of the last): as many.
    EXPECT_EQ(RamWord(0), c.hints);
    return;
  }
  // The handler's log from one vertical interrupt to the next, in the order taken.
  EXPECT_EQ(RamWord(6), c.hints);
  for (int i = 0; i < c.hints && i < 256; ++i)
    ASSERT_EQ(RamByte(0x100 + i), c.firstLine + i * c.step) << i;
  EXPECT_EQ(RamByte(4), 0xE0);  // taken in line 224, the first blanking line
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SchedulerIrq,
    // The counter steps as the V counter moves into each of lines 0-224: the first step in the
    // blanking just before line 0, the last as it reaches 0xE0, before the vertical interrupt.
    ::testing::Values(IrqCase{0, 0x64, 225, 0, 1, 1},    // every line, from V = 0 to 0xE0
                      IrqCase{0, 0x44, 225, 0, 1, 0},    // the same without the vertical
                      IrqCase{7, 0x64, 28, 7, 8, 1},     // every 8 lines, the first at V = 7
                      IrqCase{223, 0x64, 1, 223, 0, 1},  // as V reaches 223
                      IrqCase{223, 0x44, 1, 223, 0, 0}, IrqCase{255, 0x64, 0, 0, 0, 1}));  // never

// The 68000 loses its bus to the Z80 for each access the Z80 makes through its bank window:
// the Z80's 6.3 T-states (its memory cycle and its wait) each. z80_window_hold's Z80 loops on
// a window read, or on a Z80 RAM read of the same length, and the 68000 counts its own loop
// (18 cycles an iteration) from one vertical interrupt to the next.
TEST_F(SchedulerCart, Z80WindowAccessesHoldThe68000) {
  auto count = [&](uint8_t window, uint32_t options) {
    Attach("z80_window_hold", options);
    SetPal(0);
    CoreFrame();  // the 68000 starts the Z80
    Machine.Zram[0x1F00] = window;
    for (int i = 0; i < 3; ++i) CoreFrame();
    const uint32_t n = uint32_t(RamWord(0)) << 16 | RamWord(2);
    TearDown();
    return static_cast<int32_t>(n);
  };
  const int32_t ram = count(0, OptZ80), window = count(1, OptZ80), alone = count(0, 0);
  // A Z80 that stays off the 68000's bus costs it nothing.
  EXPECT_NEAR(ram, alone, 2);
  // The window loop: 49 T-states and the 3.3 the access waits, 262 x 228 T-states a frame.
  const double accesses = 262.0 * 228 / (49 + 3.3);
  const double lost = accesses * 6.3 * 15 / 7 / 18;  // iterations of the 68000's loop
  EXPECT_NEAR(ram - window, lost, lost * 0.05) << ram << " " << window;
  // The fast loop keeps its own timing: the window costs the 68000 nothing there.
  EXPECT_NEAR(count(0, OptZ80 | OptFastRender), count(1, OptZ80 | OptFastRender), 2);
}

// A 68000 polling the FM chip's timer flag is not idle to the fast loop, whose timers move on by
// lines: fm_timer_68k counts timer A's overflows (every 53 FM samples, 16.77 a frame) in both
// loops alike, where the fast loop's idle test stopped it for the frame at its first poll.
TEST_F(SchedulerCart, A68000PollingTheFmTimerKeepsItsPace) {
  auto overflows = [&](uint32_t options) {
    Attach("fm_timer_68k", options);
    SetPal(0);
    CoreFrame();
    const uint32_t before = uint32_t(RamWord(0)) << 16 | RamWord(2);
    for (int i = 0; i < 30; ++i) CoreFrame();
    const uint32_t n = (uint32_t(RamWord(0)) << 16 | RamWord(2)) - before;
    TearDown();
    return static_cast<double>(n);
  };
  const double expected = 30.0 * 262 * 3420 / (53 * 1008);
  EXPECT_NEAR(overflows(OptFm | OptZ80), expected, 2);
  EXPECT_NEAR(overflows(OptFm | OptZ80 | OptFastRender), expected, 2);
}

// The Z80's time and the sound line steps: the accurate loop has none (its sound runs by master
// cycle); the fast loop with the Z80 on steps the sound line by line with FM, whether the Z80's
// bus is free or held (the FM chip runs on while the Z80 is stopped), catching up after an idle
// exit, and the Z80 gets the frame's lines and no more, FM or not; the Z80's time passes while
// its bus is held. With the Z80 off, the fast loop's Z80 time is the blanking slice's.
TEST_F(SchedulerCart, Z80TimeAndSoundLines) {
  struct Case {
    const char* cart;
    uint32_t options;
    bool held;  // the 68000 holds the Z80's bus through the frame
    int32_t cyclesZ80;
    size_t soundLines;
  };
  const uint32_t fast = OptFastRender;
  for (const Case& c :
       {Case{"sched_z80_idle", OptZ80 | OptFm, false, 262 * 228, 0},
        Case{"sched_z80_idle", OptZ80, false, 262 * 228, 0},
        Case{"sched_z80_idle", OptFm, false, 262 * 228, 0},
        Case{"sched_z80_idle", fast | OptZ80 | OptFm, false, 262 * 228, 262},
        Case{"sched_z80_idle", fast | OptZ80 | OptFm, true, 262 * 228, 262},
        Case{"sched_z80_idle", fast | OptZ80, false, 262 * 228, 0},
        Case{"sched_z80_idle", fast | OptZ80, true, 262 * 228, 0},
        Case{"sched_z80_busy", fast | OptZ80 | OptFm, false, 262 * 228, 262},
        Case{"sched_z80_busy", fast | OptZ80 | OptFm, true, 262 * 228, 262},
        Case{"sched_z80_busy", fast | OptZ80, false, 262 * 228, 0},
        Case{"sched_z80_busy", fast | OptFm, false, 8664, 0}}) {
    SCOPED_TRACE(std::string(c.cart) + " options " + std::to_string(c.options) +
                 (c.held ? " held" : ""));
    Attach(c.cart, c.options);
    SetPal(0);
    CoreFrame();  // the 68000 gives the Z80 its bus
    ASSERT_EQ(Machine.Misc.Z80Running, 1);
    if (c.held) BusWrite8(0xA11100, 1);
    SoundLines.clear();
    int16_t samples[2048] = {};
    SoundBuffer = samples;
    SoundLineHook = CountSoundLine;
    if (c.options & OptFastRender)
      FrameFast();
    else
      FrameAccurate();
    EXPECT_EQ(CyclesDoneZ80, c.cyclesZ80);
    ASSERT_EQ(SoundLines.size(), c.soundLines);
    for (size_t i = 0; i < SoundLines.size(); ++i) ASSERT_EQ(SoundLines[i], int32_t(i));
    TearDown();
  }
}

}  // namespace
