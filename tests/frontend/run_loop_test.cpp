// Pacing with a virtual clock, frame skipping, the pad word and the drawn frame's display
// access on each kind of display memory.
#include "frontend/run_loop.h"

#include "frontend/line_writers.h"
#include "frontend_fixture.h"

namespace {

class RunLoopTest : public FrontendTest {
 protected:
  uint32_t base = 0;
  void StartAt() {
    Start();
    base = PacingState.BaseTick;
    RunLoopCounters = {};
  }
};

TEST_F(RunLoopTest, NothingRunsWithoutACartridge) {
  EXPECT_EQ(RunLoopStep(), 1);
  EXPECT_EQ(RunLoopCounters.Emulated, 0u);
}

struct PaceCase {
  uint32_t elapsed;   // ms since the game started
  uint64_t emulated;  // frames in the one step at that time
  int32_t framesDueAfter;
};

class PaceTest : public RunLoopTest, public ::testing::WithParamInterface<PaceCase> {};

TEST_P(PaceTest, OneStepRunsWhatIsDueUpToTen) {
  const PaceCase c = GetParam();
  StartAt();
  VirtualClockSet(base + c.elapsed);
  EXPECT_EQ(RunLoopStep(), c.emulated ? 0 : 1);
  EXPECT_EQ(RunLoopCounters.Emulated, c.emulated);
  EXPECT_EQ(RunLoopCounters.Drawn, c.emulated ? 1u : 0u);
  EXPECT_EQ(RunLoopCounters.Skipped, c.emulated ? c.emulated - 1 : 0u);
  EXPECT_EQ(PacingState.FramesDue, c.framesDueAfter);
  EXPECT_EQ(SkipRender, 0u);
}

// A frame is 1024 / 60 = 17.07 ticks; a pacing second of 60 frames moves the base by 1000.
INSTANTIATE_TEST_SUITE_P(Elapsed, PaceTest,
                         ::testing::Values(PaceCase{0, 0, 0}, PaceCase{17, 0, 0},
                                           PaceCase{18, 1, 1}, PaceCase{52, 3, 3},
                                           PaceCase{171, 10, 10}, PaceCase{500, 10, 29},
                                           // A stall of seconds: ten frames, nine skipped.
                                           PaceCase{5000, 10, 52}));

TEST_F(RunLoopTest, NotDueSleepsFourMilliseconds) {
  StartAt();
  VirtualClockSet(base + 10);
  const uint32_t slept = VirtualClockSleptMs();
  EXPECT_EQ(RunLoopStep(), 1);
  EXPECT_EQ(VirtualClockSleptMs() - slept, 4u);
}

TEST_F(RunLoopTest, AfterAStallTheLoopDoesNotCatchUp) {
  StartAt();
  VirtualClockSet(base + 8000);
  ASSERT_EQ(RunLoopStep(), 0);
  EXPECT_EQ(RunLoopCounters.Emulated, 10u);
  EXPECT_EQ(RunLoopCounters.Skipped, 9u);
  // The following second runs at the pace again, not the 460 frames the stall missed.
  RunLoopCounters = {};
  const uint32_t until = PlatformTickCount() + 1000;
  while (PlatformTickCount() < until) {
    RunLoopStep();
    VirtualClockAdvance(1);
  }
  EXPECT_GE(RunLoopCounters.Emulated, 60u);
  EXPECT_LE(RunLoopCounters.Emulated, 70u);
}

// The headless pace: the clock set to the next due tick before each step gives exactly one
// drawn frame per step, across several pacing seconds, at the default rate and a limit.
TEST_F(RunLoopTest, NextFrameTickGivesOneFramePerStep) {
  for (int32_t fps : {60, 30, 50}) {
    AppSettings.FPSLimit = fps == 60 ? 0 : fps;
    StartAt();
    EXPECT_EQ(TargetFps, fps);
    for (int i = 0; i < 3 * fps + 7; ++i) {
      VirtualClockSet(RunLoopNextFrameTick());
      ASSERT_EQ(RunLoopStep(), 0) << fps << " step " << i;
    }
    EXPECT_EQ(RunLoopCounters.Emulated, static_cast<uint64_t>(3 * fps + 7));
    EXPECT_EQ(RunLoopCounters.Skipped, 0u);
    // About three seconds of clock for three seconds of frames.
    EXPECT_NEAR(static_cast<double>(PlatformTickCount() - base), 3000.0 + 7000.0 / fps, 30.0);
    GameUnload();
  }
}

TEST_F(RunLoopTest, PalGameIsPacedAtSixty) {
  StartAt();
  Machine.Misc.Pal = 1;
  EXPECT_EQ(TargetFps, 60);
  VirtualClockSet(base + 1024);
  while (RunLoopStep() == 0) {
  }
  EXPECT_EQ(PacingState.BaseTick, base + 1000);
}

TEST_F(RunLoopTest, PadWordTakesActiveKeysAndTheKeypad) {
  StartAt();
  PlatformSetKey(AppSettings.ActiveKeys[KeyUp], true);
  PlatformSetKey(AppSettings.ActiveKeys[KeyStart], true);
  PlatformSetKey(AppSettings.ActiveKeys[KeyMenu], true);  // pauses; never a pad bit
  KeypadBits = 1u << KeyA;
  EmulateFrame();
  EXPECT_EQ(PadButtons[0], PadUp | PadStart | PadA);
  // Off Pocket PC the keypad adds nothing.
  DeviceKind = 6;
  EmulateFrame();
  EXPECT_EQ(PadButtons[0], PadUp | PadStart);
  PlatformReleaseAllKeys();
  EmulateFrame();
  EXPECT_EQ(PadButtons[0], 0u);
}

TEST_F(RunLoopTest, EveryFrameSubmitsOneBufferWithSound) {
  StartAt();
  ASSERT_NE(AudioCurrentBuffer(), nullptr);
  VirtualClockSet(base + 171);
  ASSERT_EQ(RunLoopStep(), 0);
  EXPECT_EQ(HeadlessWaveBuffersPlayed(), 10u);
  EXPECT_EQ(SoundBuffer, nullptr);
  EXPECT_EQ(Audio.AudioIndex, 10u);
}

TEST_F(RunLoopTest, WithoutDisplayMemoryOnlyTheSkippedFramesRun) {
  StartAt();
  DisplayPointer = nullptr;
  VirtualClockSet(base + 86);  // 5 due
  EXPECT_EQ(RunLoopStep(), 0);
  EXPECT_EQ(RunLoopCounters.Emulated, 4u);
  EXPECT_EQ(RunLoopCounters.Drawn, 0u);
  EXPECT_EQ(DrawFrame(), 1);
}

// A writer that records where it was called, standing in for the selected one.
int32_t LinesSeen;
uint8_t* PointerSeen;
int32_t CountingWriter(int32_t, const DevicePixel*) {
  ++LinesSeen;
  PointerSeen = DisplayPointer;
  return 0;
}

struct DisplayCase {
  const char* profile;
  bool bracketed;  // the DRAM display: begin and end drawing around each drawn frame
};

class DrawDisplayTest : public RunLoopTest, public ::testing::WithParamInterface<DisplayCase> {};

TEST_P(DrawDisplayTest, DrawnFrameHoldsDisplayMemoryAsTheDeviceWants) {
  const DisplayCase c = GetParam();
  Fresh(c.profile);
  AppSettings.FastRender = 1;
  StartAt();
  EXPECT_EQ(DisplayIsDram, c.bracketed ? 1 : 0);
  LineWriter = CountingWriter;
  LinesSeen = 0;
  PointerSeen = nullptr;
  ASSERT_EQ(DrawFrame(), 0);
  // The fast path hands the frame buffer's 224 lines to the writer afterwards.
  EXPECT_EQ(LinesSeen, 224);
  EXPECT_NE(PointerSeen, nullptr);
  EXPECT_FALSE(GXIsDrawing() && c.bracketed);
  if (c.bracketed)
    EXPECT_EQ(DisplayPointer, nullptr);
  else
    EXPECT_EQ(DisplayPointer, PointerSeen);
  EXPECT_EQ(LineOutputHook, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Profiles, DrawDisplayTest,
                         ::testing::Values(DisplayCase{"pocketpc", false},
                                           DisplayCase{"smartphone", true},
                                           DisplayCase{"vga", false}, DisplayCase{"rotated", false},
                                           DisplayCase{"desktop", false}));

}  // namespace

namespace {

// A PAL game paced at 60: each emulated frame (443 or 444 sample frames at 22050 Hz: a
// 313-line frame holds 443.65) reaches the device whole in its 367-frame buffer, first and last
// samples included, against the same frames rendered by the core directly.
class PalSoundTest : public FrontendTest {
 protected:
  void StartPal() {
    AppSettings.SoundSampleRate = 22050;
    AppSettings.SoundStereo = 0;
    Start(std::string(MORVEX_CART_DIR) + "/sound_tone.bin");
    Machine.Misc.Pal = 1;
    CoreSoundSetup(CoreOptions);
    ASSERT_EQ(SamplesPerFrame, 443u);
  }
};

TEST_F(PalSoundTest, EveryFramePlaysWhole) {
  constexpr int kFrames = 40;
  std::vector<int16_t> played;
  HeadlessWaveSettings().Capture = &played;
  StartPal();
  ASSERT_EQ(Audio.FrameSamples, 367u);
  for (int i = 0; i < kFrames; ++i) EmulateFrame();
  ASSERT_EQ(played.size(), static_cast<size_t>(kFrames) * 367);
  GameUnload();

  Fresh("pocketpc");
  AppSettings.EnableSound = 0;  // the core renders into a buffer of its own
  StartPal();
  CoreOptions |= OptFm | OptPsg;
  CoreSoundSetup(CoreOptions);
  std::vector<int16_t> frame(SoundFrameRoom(22050));
  int compared = 0;
  uint32_t total = 0;
  for (int i = 0; i < kFrames; ++i) {
    SoundBuffer = frame.data();
    CoreFrame();
    SoundBuffer = nullptr;
    const uint32_t last = SamplesPerFrame - 1;
    total += SamplesPerFrame;
    const int16_t* device = played.data() + static_cast<size_t>(i) * 367;
    EXPECT_EQ(device[0], frame[0]) << "frame " << i;
    EXPECT_EQ(device[366], frame[last]) << "frame " << i;
    if (frame[last] != frame[366]) ++compared;
  }
  // The carried fractions add up: 40 frames of 313 lines hold 17,745.96 samples.
  EXPECT_EQ(total, 17745u);
  // The tone makes the frames' ends differ from where a cut at 367 would end them.
  EXPECT_GT(compared, 0);
}

}  // namespace
