// The frame loops: the accurate loop's 68000 slices between the VDP's events and the Z80 kept
// up with it, the fast loop's chunks with its interrupts and status bits, the controller
// ports' hooks (6-button timeouts, a light gun's light) and rendering.
#include "core/frame_scheduler.h"

#include <algorithm>
#include <cstring>

#include "core/machine.h"
#include "core/machine_clock.h"
#include "core/peripherals.h"
#include "core/speed_ups.h"
#include "core/z80_bus.h"
#include "cpu68k/m68k.h"
#include "sound/fm.h"
#include "sound/fm_registers.h"
#include "vdp/ports.h"
#include "vdp/slice.h"
#include "vdp/timing.h"
#include "video/fast_renderer.h"
#include "video/line_renderer.h"

VdpSlice Slice;
int32_t Clock68kPercent = 100;

namespace {

// The fast loop's 68000 run in progress, in 68000 cycles: where it started and its budget.
struct FastRun {
  int32_t Start;
  int32_t Budget;
  bool Running;
};
FastRun Fast68k;

// Runs the 68000 for the fast loop from where CyclesDone68k stands; returns the cycles run.
int32_t RunFast68k(int32_t budget) {
  Fast68k = FastRun{CyclesDone68k, budget, true};
  const int32_t done = M68kRun(budget);
  Fast68k.Running = false;
  return done;
}

}  // namespace

int32_t Clock68kNow() {
  if (Slice.Running)
    return Slice.StartMclk + Mclk68k(Slice.Budget - M68k.CyclesLeft - Slice.Cut);
  if (Fast68k.Running) return Mclk68k(Fast68k.Start + Fast68k.Budget - M68k.CyclesLeft);
  return VdpTimed ? VdpClock.Mclk68k : Mclk68k(CyclesDone68k);
}

int32_t ClockNow() {
  if (Z80InRun()) return Z80Now() * kMclkPerZ80;
  // The instruction's cycles are charged at its end; a bus cycle inside it comes after the
  // program fetches that precede it.
  if (Slice.Running || Fast68k.Running) return Clock68kNow() + Mclk68k(M68kAccessLead());
  return Clock68kNow();
}

int32_t ClockChunkLeft68k() {
  if (Z80InRun()) return Z80RunLeft() * kMclkPerZ80 / kMclkPer68k;
  return M68k.CyclesLeft;
}

void ClockStall(int32_t until) {
  const int32_t now = ClockNow();
  if (until <= now) return;
  if (Z80InRun()) {
    Z80Wait((until - now + kMclkPerZ80 - 1) / kMclkPerZ80);
    return;
  }
  const int32_t cycles = Cycles68kIn(until - now);
  if (Slice.Running)
    M68k.CyclesLeft -= cycles;
  else
    VdpClock.Mclk68k += Mclk68k(cycles);
}

void ClockEnd68kSlice() {
  if (!Slice.Running) return;
  Slice.Cut += M68k.CyclesLeft + 1;
  M68k.CyclesLeft = -1;
}

namespace {

constexpr uint32_t kStatusVBlank = 0x08;
constexpr uint32_t kStatusOddFrame = 0x10;
constexpr uint32_t kStatusVInt = 0x80;
// The active part of a line ends after 256 pixels of 10 master cycles or 320 of 8.
constexpr int32_t kActiveEndMclk = 2560;

// The display starts: vertical blank and the interrupt flag end if the display is on, the odd
// frame flag turns over in interlace, and with vertical interrupts off the flag stays set.
void StartOfDisplay() {
  const uint8_t* reg = Machine.Video.Reg;
  uint32_t& status = Machine.Video.Status;
  if (reg[1] & 0x40) status &= ~(kStatusVBlank | kStatusVInt);
  if (reg[12] & 0x02) status ^= kStatusOddFrame;
  if (!(reg[1] & 0x20)) status |= kStatusVInt;
}

// The 68000's accesses to the Z80's side in a fast frame that steps by lines (FastZ80CatchUp).
uint32_t FastZ80SideAccesses;

// A program that spins in a loop changing nothing: two single instructions leave the registers
// and the program counter as they were. A loop that reads the Z80's side while the Z80 and the
// FM chip move on by lines (a poll of the FM status, whose timers may flag later in the frame,
// or of Z80 RAM) is not idle: what it reads may change before the frame ends.
bool ProgramIdles() {
  uint8_t before[kM68kSnapshotSize], after[kM68kSnapshotSize];
  const uint32_t accesses = FastZ80SideAccesses;
  M68kSnapshot(before);
  M68kRun(0);
  M68kRun(0);
  M68kSnapshot(after);
  return std::memcmp(before, after, kM68kSnapshotSize) == 0 && FastZ80SideAccesses == accesses;
}


// Runs the Z80 (or lets its time pass while it may not run) up to master cycle `until`.
void RunZ80To(int32_t until) {
  Z80RunUntil(until / kMclkPerZ80);
}

// Runs the 68000 up to master cycle `until` in slices that end there or earlier when a port
// access moves the chip's next event; while a 68000-to-VDP transfer holds its bus it waits and
// the transfer runs in the slots instead.
void Run68kTo(int32_t until) {
  VdpClockState& c = VdpClock;
  // The time the Z80 held the 68000's bus through its window since the last slice.
  c.Mclk68k += Z80TakeWindowHold();
  while (c.Mclk68k < until) {
    if (VdpDma68kActive()) {
      VdpRunDma68k(until);
      if (VdpDma68kActive()) {
        c.Mclk68k = until;
      } else {
        // The bus comes back at the slot that took the last word.
        c.Mclk68k = std::max(c.Mclk68k, std::min(c.SlotMclk, until));
      }
      continue;
    }
    const int32_t budget = Cycles68kIn(until - c.Mclk68k) - 1;
    Slice = VdpSlice{c.Mclk68k, budget, 0, true};
    const int32_t used = M68kRun(budget) - Slice.Cut;
    Slice.Running = false;
    c.Mclk68k += Mclk68k(used);
    // A stopped 68000 waits for an interrupt, which only an event at the slice's end brings,
    // and a halted one for a reset: its time is the scheduler's, wherever the slice ended.
    if (M68k.Stopped || M68k.Halted) c.Mclk68k = until;
  }
}

}  // namespace

void FrameAccurate() {
  const uint8_t* reg = Machine.Video.Reg;
  MiscState& misc = Machine.Misc;
  Z80FrameBegin();
  VdpClockState& c = VdpClock;
  // A new field; in interlace the odd one is a line longer (VdpLines).
  if (reg[12] & 0x02) Machine.Video.Status ^= kStatusOddFrame;
  VdpFrameLines = VdpFieldLines();
  const int32_t lines = VdpFrameLines;
  const int32_t start68k = c.Mclk68k;
  CyclesDoneZ80 = 0;
  VdpTimed = true;
  RenderDeferLines = true;
  M68k.InterruptAck = VdpInterruptAck;
  M68kIdleSkip = (SpeedUps & Speed68kIdleLoops) != 0;
  M68kPollIo = VdpPollSkip;
  M68kPollRepeat = 1;
  M68kPollTested = (SpeedUps & Speed68kPollTested) != 0;
  M68kPollResume = (SpeedUps & Speed68kPollResume) != 0;
  VdpUpdateIrq();

  for (int32_t y = 0; y < lines; ++y) {
    const int32_t base = y * kMclkPerLine;
    const int32_t blankStart = VdpBlankStart();
    const bool h40 = (reg[12] & 0x01) != 0;
    PortsLine(y);  // 6-button timeouts
    // The start of the line's active area: the line is drawn from the chip as it stands.
    Run68kTo(base);
    VdpRunSlots(base);
    misc.ScanLine = int16_t(y);
    // Drawn or not, every line walks its sprites, so the sprite flags a program reads do not
    // depend on frames left out.
    // The line is held to the end of its active part, so the CRAM writes made while it is on
    // screen reach it, and handed over then.
    if (y < FieldLines()) {
      RenderLine(y);
      if (const int32_t light = PortsLightMclk(y); light >= 0) {
        Run68kTo(base + light);  // the beam reaches the pixel a light gun aims at
        PortsLight(y);
      }
      Run68kTo(base + kActiveEndMclk);
      VdpRunSlots(base + kActiveEndMclk);
      RenderFlushLine();
    }

    if (y == blankStart) {
      Run68kTo(base + kVIntMclk[h40 ? 1 : 0]);
      RunZ80To(base + kVIntMclk[h40 ? 1 : 0]);
      c.Pending |= 2;
      Machine.Video.Status |= kStatusVInt;
      VdpUpdateIrq();
      if (Z80MayRun()) {
        Z80RaiseIrq();
        c.Z80IntLeft = 1;
      }
    } else if (c.Z80IntLeft && y == blankStart + 1) {
      Run68kTo(base + kVIntMclk[h40 ? 1 : 0]);
      RunZ80To(base + kVIntMclk[h40 ? 1 : 0]);
      Z80LowerIrq();  // held for one line
      c.Z80IntLeft = 0;
    }

    // The V counter steps into the next line; the line counter steps as it moves into each of
    // lines 0 to the first blanking line (the first step in the last line of the frame, before
    // line 0 is drawn) and is reloaded on the others. A slice ends there only when the counter
    // runs out: the counters and blanking bits are read from the beam, so nothing else needs
    // that point.
    const bool counts = y < blankStart || y == lines - 1;
    bool ranOut = false;
    if (counts && c.HIntCounter == 0) {
      Run68kTo(base + kLineStepMclk[h40 ? 1 : 0]);
      c.HIntCounter = reg[10];
      c.Pending |= 1;
      VdpUpdateIrq();
      ranOut = true;
    }
    Run68kTo(base + kMclkPerLine);
    if (!counts)
      c.HIntCounter = reg[10];
    else if (!ranOut)
      --c.HIntCounter;
    const int32_t next = y + 1;
    if (next == blankStart) Machine.Video.Status |= kStatusVBlank;
    if (next == lines - 1) Machine.Video.Status &= ~kStatusVBlank;
    RunZ80To(base + kMclkPerLine);
    // The DAC's samples come from the chip's own run; the timers still step by line.
    if (CoreOptions & OptFm) FmTimerLine();
  }
  const int32_t frameMclk = lines * kMclkPerLine;
  c.Mclk68k += Z80TakeWindowHold();  // into the overshoot the next frame starts from
  VdpRunSlots(frameMclk);
  RenderFlushLine();
  RenderDeferLines = false;
  CyclesDone68k = (c.Mclk68k - start68k) * Clock68kPercent / (kMclkPer68k * 100);
  VdpClockNewFrame(frameMclk);
  VdpTimed = false;
  M68kIdleSkip = false;
  M68kPollTested = false;
  M68kPollResume = false;
}

namespace {

// The Z80 and the sound of a fast frame, line by line. Sound lines count from the first blanking
// line. Each line the Z80 runs if it may (its bus free, its reset released) and, with FM, the
// sound steps whether it ran or not: the YM2612's timers and DAC go on while the Z80 is stopped.
// Without FM there is no sound to step, and the Z80 runs up to a chunk of lines at a time, the
// frame's last chunk line by line: a run takes the bank window's waits on top of its time and
// the next run pays them back, so only the last line's waits are left unpaid at the frame's end.
struct FastZ80Lines {
  bool Active;        // the Z80 is on: the fast loop runs it by lines this frame
  bool Fm;            // with the FM chip's timers and DAC line by line
  int32_t Line;       // the next line to step
  int32_t Lines;      // the frame's lines
  int32_t Target;     // the Z80's T-state target, at the end of the last line stepped
  int32_t PerLine;    // Z80 cycles per line
  int32_t Line68k;    // 68000 cycles per line, times 100 at the 68000's clock percentage
};
FastZ80Lines FastZ80;

// Runs the Z80 up to the start of `line` (the frame's lines at most), stepping the sound at
// each line's end; time passes without the Z80 while it may not run. Each line's run ends on
// the first instruction boundary at or past the line's end, and the next starts from there: the
// Z80 keeps the console's pace, the last instruction of a line counted as the window's waits are.
void FastZ80To(int32_t line) {
  FastZ80Lines& f = FastZ80;
  if (line > f.Lines) line = f.Lines;
  if (!f.Fm) {
    while (f.Line < line) {
      const int32_t to =
          std::min(line, f.Line + (f.Line >= f.Lines - kChunkLines ? 1 : kChunkLines));
      f.Target += (to - f.Line) * f.PerLine;
      f.Line = to;
      Z80RunUntil(f.Target);
    }
    return;
  }
  while (f.Line < line) {
    // The FM timers step inside the line: the Z80 runs up to each overflow of a timer that may
    // flag, which then rises at the Z80's T-state of it (a timer faster than the line flags more
    // than once a line), and the status stays as it is through each run.
    const int32_t start = f.Target;
    f.Target += f.PerLine;
    // Stopped timers (load bits clear) neither count nor flag.
    uint32_t stepped = 0;
    while ((FmChip.Mode & 3) != 0) {
      const uint32_t next = FmTimerNextFlag();
      if (next >= kMclkPerLine - stepped) break;
      stepped += next;
      Z80RunUntil(std::min(f.Target, start + static_cast<int32_t>(stepped) / kMclkPerZ80));
      FmTimerAdvance(next);
    }
    Z80RunUntil(f.Target);
    if ((FmChip.Mode & 3) != 0) FmTimerAdvance(kMclkPerLine - stepped);
    // The line's DAC sample, while a buffer is bound.
    if (SoundBuffer && SoundLineHook) SoundLineHook(f.Line);
    ++f.Line;
  }
}

}  // namespace

void FastZ80CatchUp() {
  if (!FastZ80.Active) return;
  ++FastZ80SideAccesses;
  if (!Fast68k.Running) return;
  // The line the 68000's present falls in: what the Z80 did in the lines before it happened
  // before this access, as it would have on the console, and the Z80's bus, its reset line and
  // the FM chip change under it from this line on.
  const int64_t now = Fast68k.Start + Fast68k.Budget - M68k.CyclesLeft;
  FastZ80To(static_cast<int32_t>(now * 100 / FastZ80.Line68k));
}

void FrameFast() {
  const FrameTiming& t = kFrameTiming[Machine.Misc.Pal ? 1 : 0];
  const int32_t blank68k = t.BlankLines * t.Cycles68k * Clock68kPercent / 100;
  const int32_t blankZ80 = t.BlankLines * t.CyclesZ80;
  const int32_t chunk68k = kChunkLines * t.Cycles68k * Clock68kPercent / 100;
  MiscState& misc = Machine.Misc;

  Z80FrameBegin();
  CyclesDone68k = 0;
  CyclesDoneZ80 = 0;
  // Loops polling work RAM or the status word, whose 8-read cycle is all that moves it within
  // a run of the 68000, are advanced by whole turns of that cycle.
  M68kIdleSkip = (SpeedUps & Speed68kFastPolls) != 0;
  M68kPollIo = VdpFastPollSkip;
  M68kPollRepeat = kVdpFastStatusRepeat;
  misc.ScanLine = -100;  // the V counter answers from ToggleCounter for the whole frame
  // With the Z80 on, the Z80 (and with FM the sound) goes line by line (FastZ80To), so that its
  // register writes meet the sound at the right line, and the 68000's accesses to the Z80's side
  // bring them up to its own line first (FastZ80CatchUp). A line is 3420 master cycles on either
  // console: 228 Z80 T-states. With the Z80 off the sound makes no line steps.
  const bool lines = (CoreOptions & OptZ80) != 0;
  FastZ80 = FastZ80Lines{lines, (CoreOptions & OptFm) != 0, 0, t.Lines, 0,
                         kMclkPerLine / kMclkPerZ80, t.Cycles68k * Clock68kPercent};

  // The blanking period first, in one slice. The Z80 takes the vertical interrupt as it starts
  // if it runs then.
  if (Machine.Video.Reg[1] & 0x20) M68kSetIrq(6);
  Machine.Video.Status |= kStatusVBlank | kStatusVInt;
  if (Z80MayRun()) Z80RaiseIrq();
  CyclesDone68k = RunFast68k(blank68k);
  if (lines) {
    FastZ80To(t.BlankLines);
  } else {
    CyclesDoneZ80 = blankZ80;  // time passes without the Z80
  }
  PortsFastFrame();  // the 6-button sequences time out once per frame
  if (Machine.Video.Reg[1] & 0x40) Machine.Video.Status &= ~kStatusVBlank;
  M68kSetIrq(0);
  StartOfDisplay();

  // The visible area in 16 chunks of 14 lines, until the program is found idling.
  int32_t target68k = blank68k + chunk68k;
  int32_t chunksLeft = kChunks;
  while (chunksLeft > 0) {
    PortsFastChunk(kChunkLines * (kChunks - chunksLeft), kChunkLines);
    if (ProgramIdles()) break;
    CyclesDone68k += RunFast68k(target68k - CyclesDone68k);
    if (lines) FastZ80To(t.BlankLines + kChunkLines * (kChunks - chunksLeft + 1));
    target68k += chunk68k;
    --chunksLeft;
  }

  if (chunksLeft > 0) {
    // Left by the idle test, the 68000 gets no more time this frame; the Z80 and the sound
    // catch up the remaining lines.
    if (lines) FastZ80To(t.Lines);
  } else {
    // All chunks ran: the 68000 runs on to the blanking slice plus 18 chunks; the Z80 has had
    // the frame's lines.
    CyclesDone68k += RunFast68k(chunk68k + target68k - CyclesDone68k);
  }
  FastZ80.Active = false;
  M68kIdleSkip = false;
  M68kPollRepeat = 1;
  if (SkipRender == 0) RenderFrameFast();
}
