// The run loop: keeps emulated time in step with the clock at the target frame rate, runs the
// frames that are due, draws only the last of them, and drops frames after a stall.
#pragma once

#include <cstdint>

struct PacingStateRecord {
  uint32_t BaseTick;  // start of the current pacing second, in clock ticks (ms)
  int32_t FramesDue;  // frames due since BaseTick, as last computed
};
extern PacingStateRecord PacingState;
// TargetFps (the frame rate for PAL and NTSC games alike) lives with audio output, which
// sizes its buffers from it.

// Frames since the last reset: every emulated frame, and of them those drawn and skipped.
struct RunLoopCountersRecord {
  uint64_t Emulated;
  uint64_t Drawn;
  uint64_t Skipped;
};
extern RunLoopCountersRecord RunLoopCounters;

// Pad 1 buttons OR-ed into the polled keys every frame (PadButtons bits). The headless mode's
// pad script drives it, so buttons without a key of their own (MODE, and X, Y, Z while
// unassigned) can be pressed too; 0 in the window.
extern uint32_t RunLoopScriptedButtons;

constexpr int32_t kMaxFramesPerStep = 10;

// 0 when at least one frame was emulated; 1 when none was due or no cartridge is loaded.
int32_t RunLoopStep();
// The machine's frame the run loop calls once the frame's input and sound are set: CoreFrame,
// or the debugger's frame while a GDB session is open.
extern int32_t (*RunLoopCoreFrame)();

// One frame with input and sound; drawing only through a bound line-output hook.
void EmulateFrame();
// One frame whose picture reaches the display; 1 when no display memory could be had.
int32_t DrawFrame();

// Pacing restarts from now with nothing due (game start and resume).
void RunLoopResetPacing();
// The first clock tick at which another frame is due: a virtual clock set there makes every
// step run exactly one frame (the headless runner's pace).
uint32_t RunLoopNextFrameTick();
// 60 unless the user set a frame-rate limit.
int32_t RunLoopTargetFpsFromSettings();
