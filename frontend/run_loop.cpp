// Frame pacing by the clock, the per-frame input and sound hand-over, and the drawn frame.
#include "frontend/run_loop.h"

#include "core/machine.h"
#include "frontend/audio_output.h"
#include "frontend/battery_ram_saver.h"
#include "frontend/device.h"
#include "frontend/input.h"
#include "frontend/line_writers.h"
#include "frontend/settings.h"
#include "platform/clock.h"
#include "platform/gapi.h"
#include "platform/keys.h"
#include "video/fast_renderer.h"

PacingStateRecord PacingState;
RunLoopCountersRecord RunLoopCounters;
uint32_t RunLoopScriptedButtons;
int32_t (*RunLoopCoreFrame)() = CoreFrame;

int32_t RunLoopTargetFpsFromSettings() {
  return AppSettings.FPSLimit != 0 ? AppSettings.FPSLimit : 60;
}

void RunLoopResetPacing() {
  PacingState.BaseTick = PlatformTickCount();
  PacingState.FramesDue = 0;
}

int32_t RunLoopStep() {
  if (Machine.RomSize == 0) return 1;
  const uint32_t now = PlatformTickCount();
  // Ticks count milliseconds but a pacing "second" is divided by 1024 here and advanced by
  // 1000 below; unsigned subtraction keeps the elapsed time right across a tick wrap.
  const int32_t elapsed = static_cast<int32_t>(now - PacingState.BaseTick);
  const int32_t due = static_cast<int32_t>((static_cast<int64_t>(TargetFps) * elapsed) >> 10);
  int32_t behind = due - PacingState.FramesDue;
  PacingState.FramesDue = due;
  if (TargetFps > 0 && due >= TargetFps) {
    while (PacingState.FramesDue >= TargetFps) {
      PacingState.FramesDue -= TargetFps;
      PacingState.BaseTick += 1000;
    }
  }
  if (behind <= 0) {
    PlatformSleep(4);
    return 1;
  }
  // Frames beyond the tenth are not made up later: the game slows down instead of freezing.
  if (behind > kMaxFramesPerStep) behind = kMaxFramesPerStep;
  SkipRender = 1;
  for (int32_t i = 0; i < behind - 1; ++i) EmulateFrame();
  SkipRender = 0;
  DrawFrame();
  return 0;
}

uint32_t RunLoopNextFrameTick() {
  if (TargetFps <= 0) return PacingState.BaseTick;
  // The smallest elapsed time t with (TargetFps * t) >> 10 > FramesDue.
  const int64_t want = static_cast<int64_t>(PacingState.FramesDue + 1) << 10;
  const int64_t t = (want + TargetFps - 1) / TargetFps;
  return PacingState.BaseTick + static_cast<uint32_t>(t);
}

void EmulateFrame() {
  uint32_t pad = 0;
  for (uint32_t i = 0; i <= KeyX; ++i)
    if (PlatformKeyDown(AppSettings.ActiveKeys[i])) pad |= 1u << i;
  if (DeviceIsPocketPc()) pad |= KeypadBits;
  PadButtons[0] = pad | RunLoopScriptedButtons;
  ++RunLoopCounters.Emulated;
  if (SkipRender) ++RunLoopCounters.Skipped;
  if (AppSettings.EnableSound) SoundBuffer = AudioCurrentBuffer();
  int16_t* buffer = SoundBuffer;
  RunLoopCoreFrame();
  BatteryRamSaverFrame();
  if (AppSettings.EnableSound) {
    SoundBuffer = nullptr;
    // The core wrote one emulated frame (a PAL frame is longer); the device plays one paced
    // frame per buffer.
    AudioFitFrame(buffer, SamplesPerFrame);
    AudioSubmit();
  }
}

int32_t DrawFrame() {
  uint8_t* display = nullptr;
  const bool bracketed = !DeviceQuirkH3800 && !DisplayIsRaw && DisplayIsDram;
  if (DeviceQuirkH3800)
    display = DeviceQuirkDisplayAddress();
  else if (bracketed)
    display = static_cast<uint8_t*>(GXBeginDraw());
  else
    display = DisplayPointer;
  if (!display) return 1;
  // The writers address display memory through DisplayPointer.
  uint8_t* const held = DisplayPointer;
  DisplayPointer = display;
  LineOutputFn writer = LineWriter;
  LineOutputHook = writer;
  ++RunLoopCounters.Drawn;
  EmulateFrame();
  LineOutputHook = nullptr;
  if ((CoreOptions & OptFastRender) && writer) {
    // The fast renderer drew the whole frame into its buffer instead of line by line.
    const bool wide = (Machine.Video.Reg[12] & 1) != 0;
    for (int32_t line = 0; line < 224; ++line) writer(line, FrameBufferLine(line, wide));
  }
  if (bracketed) {
    GXEndDraw();
    DisplayPointer = held;
  } else {
    DisplayPointer = held ? held : display;
  }
  return 0;
}
