// The machine's global records and the core's operations: initialise, reset, run a frame,
// and the two things a reset learns from the cartridge header: the region and battery RAM.
#include "core/machine.h"

#include <cstdlib>
#include <cstring>

#include "core/bus.h"
#include "core/cheats.h"
#include "core/frame_scheduler.h"
#include "core/peripherals.h"
#include "cpu68k/m68k.h"
#include "sound/fm.h"
#include "sound/fm_registers.h"
#include "sound/mixer.h"
#include "sound/psg.h"
#include "sound/psg_chip.h"
#include "sound/timed_mix.h"
#include "sound/vgm_log.h"
#include "core/z80_bus.h"
#include "vdp/timing.h"

MachineState Machine;
uint32_t CoreOptions = 0xFFFFFFFFu;
uint32_t PadButtons[kMaxPads];
BatteryRamInfo BatteryRam;
uint8_t* BankBuffer;
uint8_t BankMap[16];

uint32_t SampleRate;
uint32_t SamplesPerFrame;
uint64_t SampleCarry;
uint32_t LinesPerFrame;
int16_t* SoundBuffer;
SoundLineFn SoundLineHook;
uint32_t SkipRender;
int32_t CyclesDone68k;
int32_t CyclesDoneZ80;

namespace {

// Header reads go through the 68000 bus, as the console reads them: bytes past the image read 0,
// and battery RAM is still switched out (the reset has just cleared its control register).
uint8_t HeaderByte(uint32_t a) {
  return static_cast<uint8_t>(BusRead8(a));
}

uint32_t HeaderLong(uint32_t a) {
  return BusRead32(a);
}

}  // namespace

uint32_t CartRegionFlags() {
  const uint32_t field = HeaderLong(0x1F0);
  uint32_t flags = 0;
  for (int shift = 24; shift >= 0; shift -= 8) {
    const uint8_t c = static_cast<uint8_t>(field >> shift);
    if (c <= 0x20) continue;
    if (c == 'J') {
      flags |= 1;
    } else if (c == 'U') {
      flags |= 4;
    } else if (c == 'E') {
      flags |= 8;
    } else if (c >= '0' && c <= '9') {
      flags |= c - '0';
    } else if (c >= 'a' && c <= 'f') {
      flags |= c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
      flags |= c - 'A' + 10;
    }
  }
  return flags;
}

namespace {

void DetectRegion() {
  const uint32_t flags = CartRegionFlags();
  MiscState& misc = Machine.Misc;
  if (flags & 8) {
    misc.HwVersion = 0xE0, misc.Pal = 1;
  } else if (flags & 4) {
    misc.HwVersion = 0xA0, misc.Pal = 0;
  } else if (flags & 2) {
    misc.HwVersion = 0x60, misc.Pal = 1;
  } else if (flags & 1) {
    misc.HwVersion = 0x20, misc.Pal = 0;
  } else {
    misc.HwVersion = 0xA0, misc.Pal = 0;
  }
}

// "RA" at 0x1B0 with bit 6 of 0x1B2 declares battery RAM from 0x1B4 to 0x1B8, anywhere in the
// cartridge's 4 MiB; bits 4-3 of 0x1B2 say which bytes it has: 00 both, 10 the even ones
// (D15-D8), 11 the odd ones (D7-D0). 0xE8 0x40 at 0x1B2 declares a serial EEPROM instead, which
// is not modelled. Anything else, or a range that is empty or leaves the cartridge area, gets
// the usual 16 KiB of 16-bit RAM at 0x200000. The range keeps one byte per address, so the
// battery-RAM file's layout does not depend on the chip's width.
void DetectBatteryRam() {
  BatteryRam.Start = 0x200000;
  BatteryRam.End = 0x203FFF;
  BatteryRam.UnusedLane = 0;
  const uint8_t type = HeaderByte(0x1B2);
  if (HeaderByte(0x1B0) != 'R' || HeaderByte(0x1B1) != 'A' || !(type & 0x40)) return;
  if (type == 0xE8 && HeaderByte(0x1B3) == 0x40) return;
  const uint32_t start = HeaderLong(0x1B4) & 0x00FFFF00;
  const uint32_t end = HeaderLong(0x1B8);
  if (end < start || end > 0x3FFFFF) return;
  BatteryRam.Start = start;
  BatteryRam.End = end;
  switch (type & 0x18) {
    case 0x10:
      BatteryRam.UnusedLane = BatteryLaneOdd;
      break;
    case 0x18:
      BatteryRam.UnusedLane = BatteryLaneEven;
      break;
    default:
      break;
  }
}

}  // namespace

int32_t CoreInit() {
  std::memset(&Machine, 0, sizeof(Machine));
  std::memset(PadButtons, 0, sizeof(PadButtons));
  M68kClear();
  Z80Setup();
  BusBind();  // the 68000's memory callbacks and its opcode table
  CheatsClear();
  // The previous CoreExit freed the buffer; forget it and detect the range again.
  BatteryRam.Data = nullptr;
  BatteryRam.Redetect = 1;
  BatteryRam.UnusedLane = 0;
  return 0;
}

void CoreExit() {
  TimedMixShutdown();
  std::free(BatteryRam.Data);
  BatteryRam.Data = nullptr;
  std::free(BankBuffer);
  BankBuffer = nullptr;
}

int32_t CoreReset(int32_t clearMemory) {
  if (Machine.RomSize == 0) return 1;
  M68kReset();  // stack pointer and program counter from the image's first two longs
  Z80Reset();
  std::memset(&Machine.Video, 0, sizeof(Machine.Video));
  std::memset(Machine.Vram, 0, sizeof(Machine.Vram));
  std::memset(&Machine.Misc, 0, sizeof(Machine.Misc));
  Machine.Misc.Z80ResetHeld = 1;  // the console starts with the Z80 and the YM2612 in reset
  VdpClockReset();
  PortsReset();
  if (clearMemory) std::memset(&Machine, 0, offsetof(MachineState, Rom));

  DetectRegion();
  Machine.Video.Status = (Machine.Video.Status & ~1u) | Machine.Misc.Pal;
  CoreSoundSetup(CoreOptions);

  // The range is learnt once per game; later resets keep it and the buffer's contents.
  if (BatteryRam.Redetect) {
    DetectBatteryRam();
    std::free(BatteryRam.Data);
    BatteryRam.Data = static_cast<uint8_t*>(std::calloc(BatteryRam.End - BatteryRam.Start + 1, 1));
    if (!BatteryRam.Data) return 1;
    BatteryRam.Redetect = 0;
  }
  // Battery RAM that lies above the image answers reads at once; one that overlaps the image
  // stays hidden until the game switches it in through the control register.
  if (Machine.RomSize <= BatteryRam.Start) Machine.Misc.BatteryRamReg = 1;
  return 0;
}

int32_t CoreResetButton() {
  if (Machine.RomSize == 0) return 1;
  M68kReset();
  // The bus arbiter's request and reset lines return to their power-on state: the Z80 and the
  // YM2612 held in reset.
  Z80Reset();
  if (CoreOptions & OptFm) SoundFmReset(0);
  MiscState& misc = Machine.Misc;
  misc.Z80Running = 0;
  misc.Z80ResetHeld = 1;
  misc.Z80Bank = 0;
  misc.Z80PollAddr = 0;
  misc.Z80PollCount = 0;
  // The I/O chip's registers return to their power-on values: every pad line an input.
  std::memset(Machine.IoPorts, 0, sizeof(Machine.IoPorts));
  misc.PadPhase[0] = misc.PadPhase[1] = 0;
  misc.PadTimeout[0] = misc.PadTimeout[1] = 0;
  misc.BatteryRamReg = Machine.RomSize <= BatteryRam.Start ? 1 : 0;
  // The region switches the version register reads stay where they were.
  return 0;
}


namespace {

// Whether a frame loop with these options makes its sound from the chips at their own rates.
bool TimedSound(uint32_t options) {
  return !(options & OptFastRender) && (options & (OptFm | OptPsg)) && SampleRate > 0;
}

void MixSetup(uint32_t options) {
  if (TimedSound(options)) {
    TimedMixSetup(Machine.Misc.Pal != 0, SampleRate, (options & OptStereo) != 0);
  } else {
    TimedMixShutdown();
  }
}

}  // namespace

void CoreSoundSetup(uint32_t options) {
  // The chips' clocks follow the loaded game's region, not the front end's frame rate.
  const bool pal = Machine.Misc.Pal != 0;
  if (options & OptFm) {
    FmInit(pal ? kFmClockPal : kFmClockNtsc, SampleRate);
    FmReset();
  }
  SoundYmReset();
  if (options & OptPsg) {
    PsgInit(pal ? kPsgClockPal : kPsgClockNtsc, SampleRate);
    PsgClockedReset();
  }
  MixSetup(options);
  LinesPerFrame = FrameLines(options);
  SampleCarry = 0;
  SamplesPerFrame = SoundFrameSamples(LinesPerFrame, false);
  SoundLineHook = SoundChooseLineHook(options);
}

uint32_t SoundFrameSamples(uint32_t lines, bool advance) {
  const uint64_t mclk = Machine.Misc.Pal ? kMclkHzPal : kMclkHzNtsc;
  const uint64_t due = SampleCarry + static_cast<uint64_t>(lines) * kMclkPerLine * SampleRate;
  if (advance) SampleCarry = due % mclk;
  return static_cast<uint32_t>(due / mclk);
}

uint32_t SoundFrameRoom(uint32_t rate) {
  // The longest frame: 313 lines of a PAL console, plus the carried fraction.
  const uint64_t longest = static_cast<uint64_t>(313) * kMclkPerLine * rate;
  return static_cast<uint32_t>(longest / kMclkHzPal) + 1;
}

uint32_t FrameLines(uint32_t options) {
  // A PAL console draws 313 lines; the fast loop keeps its 312.
  if (!Machine.Misc.Pal) return 262;
  return (options & OptFastRender) ? 312 : 313;
}

int32_t CoreFrame() {
  // The front end never runs a frame without a cartridge; if it does, nothing happens.
  if (Machine.RomSize == 0) return 1;
  // The FM chip the options name, from this frame's first cycle on: the two share every
  // register and counter, so the program's sound goes on where it stands (a loaded state's own
  // type gives way to it too).
  SoundYmSetType((CoreOptions & OptYm3438) ? YmType::Ym3438 : YmType::Ym2612);
  const uint32_t lines = FrameLines(CoreOptions);
  if (lines != LinesPerFrame) {
    // The loop changed since the sound was set up: the DAC places its samples over the new count.
    LinesPerFrame = lines;
    SoundLineHook = SoundChooseLineHook(CoreOptions);
  }
  // The other frame loop from now on: the mix is built or taken down. (Both FM models and both
  // PSG models have taken every write, so either finds the chips as the program left them.)
  if (TimedSound(CoreOptions) != TimedMixActive()) {
    // Only the fast loop's engine took the FM writes while the mix was down.
    if (!TimedMixActive() && (CoreOptions & OptFm)) YmTakeImage();
    MixSetup(CoreOptions);
  }
  // The samples this frame's real length holds; the fraction left goes to the next frame.
  SamplesPerFrame = SoundFrameSamples(lines, true);
  if (SoundBuffer) {
    std::memset(SoundBuffer, 0, SamplesPerFrame * ((CoreOptions & OptStereo) ? 4 : 2));
  }
  CheatsFrame();
  if (CoreOptions & OptFastRender)
    FrameFast();
  else
    FrameAccurate();
  VgmLogFrameEnd(static_cast<int32_t>(lines * kMclkPerLine));
  if (TimedMixActive()) {
    TimedMixFrame(static_cast<int32_t>(lines * kMclkPerLine), SoundBuffer, SamplesPerFrame,
                  (CoreOptions & OptModel1LowPass) != 0);
  } else if (SoundBuffer) {
    SoundFrameRender();
  }
  return 0;
}
