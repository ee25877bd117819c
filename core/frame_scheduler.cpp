// The frame loops: per-line or per-chunk processor slices, the horizontal and vertical
// interrupts, the VDP status bits that follow the beam, the 6-button pad timeout and rendering.
#include "core/frame_scheduler.h"

#include <cstring>

#include "core/machine.h"
#include "cpu68k/m68k.h"
#include "sound/fm_registers.h"
#include "sound/z80_binding.h"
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

// A program that spins in a loop changing nothing: two single instructions leave the registers
// and the program counter as they were.
bool ProgramIdles() {
  uint8_t before[kM68kSnapshotSize], after[kM68kSnapshotSize];
  M68kSnapshot(before);
  M68kRun(0);
  M68kRun(0);
  M68kSnapshot(after);
  return std::memcmp(before, after, kM68kSnapshotSize) == 0;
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
  int32_t target68k = 0, targetZ80 = 0;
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
      M68kSetIrq(0);
    }
    target68k += t.Cycles68k;
    if (y <= kVisibleLines) {
      // The horizontal counter runs out every register 10 + 1 lines; at line 224 a vertical
      // interrupt request replaces a horizontal one.
      if (hcount < 0) {
        hcount = reg[10];
        if (reg[0] & 0x10) M68kSetIrq(4);
      }
      if (y == kVisibleLines) {
        Machine.Video.Status |= kStatusVBlank | kStatusVInt;
        if (reg[1] & 0x20) M68kSetIrq(6);
        if ((CoreOptions & OptZ80) && misc.Z80Running) Z80RaiseIrq();
      } else {
        misc.ScanLine = int16_t(y);
      }
    }
    CyclesDone68k += M68kRun(target68k - CyclesDone68k);

    targetZ80 += t.CyclesZ80;
    if ((CoreOptions & OptZ80) && misc.Z80Running)
      CyclesDoneZ80 += Z80Run(targetZ80 - CyclesDoneZ80);
    else
      CyclesDoneZ80 = targetZ80;  // time passes without the Z80
    if (CoreOptions & OptFm) SoundLineStep(y);
    if (y < FieldLines()) RenderLine(y);
    --hcount;
  }
}

void FrameFast() {
  const FrameTiming& t = kFrameTiming[Machine.Misc.Pal ? 1 : 0];
  const int32_t blank68k = t.BlankLines * t.Cycles68k;
  const int32_t blankZ80 = t.BlankLines * t.CyclesZ80;
  const int32_t chunk68k = kChunkLines * t.Cycles68k;
  const int32_t chunkZ80 = kChunkLines * t.CyclesZ80;
  MiscState& misc = Machine.Misc;
  auto z80On = [] { return (CoreOptions & OptZ80) && Machine.Misc.Z80Running; };

  CyclesDone68k = 0;
  CyclesDoneZ80 = 0;
  misc.ScanLine = -100;  // the V counter answers from ToggleCounter for the whole frame
  int32_t targetZ80 = 0;
  // Sound lines count from the first blanking line; with FM the Z80 runs line by line so
  // that its register writes meet the sound at the right line.
  int32_t soundLine = 0, soundEnd = t.BlankLines;
  auto z80Line = [&] {
    targetZ80 += t.CyclesZ80;
    CyclesDoneZ80 += Z80Run(targetZ80 - CyclesDoneZ80);
    SoundLineStep(soundLine++);
  };

  // The blanking period first, in one slice.
  if (Machine.Video.Reg[1] & 0x20) M68kSetIrq(6);
  Machine.Video.Status |= kStatusVBlank | kStatusVInt;
  CyclesDone68k = M68kRun(blank68k);
  if (z80On()) {
    Z80RaiseIrq();
    if (CoreOptions & OptFm) {
      while (soundLine < soundEnd) z80Line();
    } else {
      targetZ80 = blankZ80;
      CyclesDoneZ80 = Z80Run(blankZ80);
    }
  } else {
    targetZ80 = CyclesDoneZ80 = blankZ80;  // time passes without the Z80
  }
  misc.PadPhase[0] = misc.PadPhase[1] = 0;  // the 6-button sequence times out once per frame
  if (Machine.Video.Reg[1] & 0x40) Machine.Video.Status &= ~kStatusVBlank;
  M68kSetIrq(0);
  StartOfDisplay();

  // The visible area in 16 chunks of 14 lines, until the program is found idling.
  int32_t target68k = blank68k + chunk68k;
  int32_t chunksLeft = kChunks;
  while (chunksLeft > 0) {
    if (ProgramIdles()) break;
    CyclesDone68k += M68kRun(target68k - CyclesDone68k);
    if (z80On()) {
      if (CoreOptions & OptFm) {
        soundEnd += kChunkLines;
        while (soundLine < soundEnd) z80Line();
      } else {
        targetZ80 += chunkZ80;
        CyclesDoneZ80 += Z80Run(targetZ80 - CyclesDoneZ80);
      }
    } else {
      targetZ80 = CyclesDoneZ80 = blankZ80;
    }
    target68k += chunk68k;
    --chunksLeft;
  }

  if (chunksLeft > 0) {
    // Left by the idle test, the 68000 gets no more time this frame; the Z80 and the sound
    // catch up the remaining lines.
    if ((CoreOptions & OptFm) && z80On()) {
      while (soundLine < soundEnd + kChunkLines * chunksLeft) z80Line();
    }
  } else {
    // All chunks ran: the 68000 runs on to the blanking slice plus 18 chunks.
    CyclesDone68k += M68kRun(chunk68k + target68k - CyclesDone68k);
    if (z80On()) CyclesDoneZ80 += Z80Run(chunkZ80 + targetZ80 - CyclesDoneZ80);
  }
  if (SkipRender == 0) RenderFrameFast();
}
