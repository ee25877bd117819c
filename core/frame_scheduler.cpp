// The frame loops: per-line or per-chunk processor slices, the horizontal and vertical
// interrupts, the VDP status bits that follow the beam, the 6-button pad timeout and rendering.
#include "core/frame_scheduler.h"

#include "core/machine.h"
#include "sound/fm_registers.h"
#include "video/fast_renderer.h"
#include "video/line_renderer.h"

namespace {

constexpr uint32_t kStatusVBlank = 0x08;
constexpr uint32_t kStatusOddFrame = 0x10;
constexpr uint32_t kStatusVInt = 0x80;

// The display starts: vertical blank and the interrupt flag end if the display is on, the odd
// frame flag turns over in interlace, and with vertical interrupts off the flag stays set.
void StartOfDisplay() {
  const uint8_t* reg = Machine.Video.Reg;
  uint32_t& status = Machine.Video.Status;
  if (reg[1] & 0x40) status &= ~(kStatusVBlank | kStatusVInt);
  if (reg[12] & 0x02) status ^= kStatusOddFrame;
  if (!(reg[1] & 0x20)) status |= kStatusVInt;
}

}  // namespace

void SoundLineStep(int32_t line) {
  if (SoundBuffer && SoundLineHook) SoundLineHook(line);
  FmTimerLine();
}

void FrameAccurate() {
  const FrameTiming& t = kFrameTiming[Machine.Misc.Pal ? 1 : 0];
  const uint8_t* reg = Machine.Video.Reg;
  MiscState& misc = Machine.Misc;
  CyclesDone68k = 0;
  CyclesDoneZ80 = 0;
  int32_t targetZ80 = 0;
  Machine.Video.Status |= kStatusVBlank;

  int32_t hcount = 0;
  for (int32_t y = 0; y < t.Lines; ++y) {
    if (CoreOptions & OptSixButton) {
      // Pad 1's 6-button sequence returns to its first phase 26 lines after the last write.
      const uint8_t last = misc.PadTimeout[0];
      misc.PadTimeout[0] = uint8_t(last + 1);
      if (last > 25) misc.PadPhase[0] = 0;
    }
    if (y == 0) {
      hcount = reg[10];
      StartOfDisplay();
    }
    if (y <= kVisibleLines) {
      if (hcount < 0) hcount = reg[10];
      if (y == kVisibleLines) {
        Machine.Video.Status |= kStatusVBlank | kStatusVInt;
      } else {
        misc.ScanLine = int16_t(y);
      }
    }

    targetZ80 += t.CyclesZ80;
    CyclesDoneZ80 = targetZ80;  // time passes without the Z80
    if (CoreOptions & OptFm) SoundLineStep(y);
    if (y < kVisibleLines && SkipRender == 0) RenderLine(y);
    --hcount;
  }
}

void FrameFast() {
  const FrameTiming& t = kFrameTiming[Machine.Misc.Pal ? 1 : 0];
  MiscState& misc = Machine.Misc;
  CyclesDone68k = 0;
  CyclesDoneZ80 = 0;
  misc.ScanLine = -100;  // the V counter answers from ToggleCounter for the whole frame

  Machine.Video.Status |= kStatusVBlank | kStatusVInt;
  CyclesDoneZ80 = t.BlankLines * t.CyclesZ80;  // time passes without the Z80
  misc.PadPhase[0] = misc.PadPhase[1] = 0;     // the 6-button sequence times out once per frame
  if (Machine.Video.Reg[1] & 0x40) Machine.Video.Status &= ~kStatusVBlank;
  StartOfDisplay();
  if (SkipRender == 0) RenderFrameFast();
}
