// The frame loops: VDP status over the frame, the V counter line, pad timeouts, sound line
// steps and rendering, observed from the line-output and sound-line hooks.
#include "core/frame_scheduler.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/machine.h"
#include "video/fast_renderer.h"
#include "video/line_renderer.h"

namespace {

// What the machine looked like as each line was handed over.
struct LineSeen {
  int32_t line;
  uint32_t status;
  int16_t scanLine;
  uint8_t padPhase0, padPhase1;
};
std::vector<LineSeen> Seen;
int32_t SeeLine(int32_t line, const DevicePixel*) {
  Seen.push_back({line, Machine.Video.Status, Machine.Misc.ScanLine, Machine.Misc.PadPhase[0],
                  Machine.Misc.PadPhase[1]});
  return 0;
}

std::vector<int32_t> SoundLines;
void CountSoundLine(int32_t line) {
  SoundLines.push_back(line);
}

class Scheduler : public ::testing::Test {
 protected:
  void SetUp() override {
    std::memset(&Machine, 0, sizeof(Machine));
    CoreOptions = OptPsg;  // no FM, no Z80, accurate, no 6-button pad
    SkipRender = 0;
    SkipLines = 0;
    Seen.clear();
    SoundLines.clear();
    LineOutputHook = SeeLine;
    SoundBuffer = buffer;
    SoundLineHook = CountSoundLine;
    Machine.Video.Reg[1] = 0x64;  // display on, vertical interrupt on
    Machine.Video.Reg[12] = 0x81;
  }
  void TearDown() override {
    LineOutputHook = nullptr;
    SoundBuffer = nullptr;
    SoundLineHook = nullptr;
  }
  int16_t buffer[4096] = {};
};

TEST_F(Scheduler, AccurateFrameStatusFollowsTheBeam) {
  Machine.Video.Status = 0x01;  // PAL bit is kept
  FrameAccurate();
  ASSERT_EQ(Seen.size(), 224u);
  for (const LineSeen& s : Seen) {
    EXPECT_EQ(s.status & 0x88, 0u) << s.line;  // visible lines: no blank, no interrupt flag
    EXPECT_EQ(s.scanLine, s.line);
  }
  EXPECT_EQ(Machine.Video.Status, 0x89u);  // blanking from line 224 on
  EXPECT_EQ(Machine.Misc.ScanLine, 223);   // the V counter holds 223 through the blanking
}

struct StatusCase {
  uint8_t reg1;
  uint32_t visibleBits;  // Status & 0x88 on every visible line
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
      for (const LineSeen& s : Seen) ASSERT_EQ(s.status & 0x88, GetParam().visibleBits) << s.line;
      EXPECT_EQ(Machine.Video.Status & 0x88, 0x88u);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, SchedulerStatus,
                         ::testing::Values(StatusCase{0x64, 0x00},    // display and interrupts on
                                           StatusCase{0x44, 0x80},    // interrupts off: flag stays
                                           StatusCase{0x24, 0x88},    // display off: blank stays
                                           StatusCase{0x04, 0x88}));  // both off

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
  CoreOptions |= OptSixButton;
  Machine.Misc.PadPhase[0] = 2;
  Machine.Misc.PadPhase[1] = 2;
  FrameAccurate();
  // The timeout is advanced before the line is drawn: line 26, the 27th, sees phase 0.
  EXPECT_EQ(Seen[25].padPhase0, 2);
  EXPECT_EQ(Seen[26].padPhase0, 0);
  EXPECT_EQ(Seen[223].padPhase1, 2);  // pad 2 never times out here
  EXPECT_EQ(Machine.Misc.PadTimeout[0], uint8_t(262));
  EXPECT_EQ(Machine.Misc.PadTimeout[1], 0);
  // Without the option the timeout does not run.
  CoreOptions &= ~OptSixButton;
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

TEST_F(Scheduler, AccurateLoopStepsTheSoundEveryLineWithFm) {
  for (uint8_t pal : {0, 1}) {
    SoundLines.clear();
    Machine.Misc.Pal = pal;
    CoreOptions = OptFm;
    FrameAccurate();
    const size_t lines = pal ? 312 : 262;
    ASSERT_EQ(SoundLines.size(), lines) << int(pal);
    for (size_t i = 0; i < lines; ++i) ASSERT_EQ(SoundLines[i], int32_t(i));
  }
  // Without FM there is no sound line step.
  SoundLines.clear();
  CoreOptions = OptPsg;
  FrameAccurate();
  EXPECT_TRUE(SoundLines.empty());
  // Without a bound buffer the DAC hook is not called.
  CoreOptions = OptFm;
  SoundBuffer = nullptr;
  FrameAccurate();
  EXPECT_TRUE(SoundLines.empty());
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

}  // namespace
