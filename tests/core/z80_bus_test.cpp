// The Z80 in the console: its memory and port map, the bank register and window, reset, the
// slice contract, and interrupts raised by the frame.
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <vector>

#include "core/bus.h"
#include "core/machine.h"
#include "core/speed_ups.h"
#include "vdp/ports.h"
#include "vdp/slice.h"
#include "vdp/timing.h"
#include "cpu68k/m68k.h"
#include "sound/fm.h"
#include "sound/fm_registers.h"
#include "sound/psg.h"
#include "core/z80_bus.h"
#include "z80_fixture.h"

namespace {

class Z80Binding : public Z80MachineTest {
 protected:
  uint16_t rom[0x10000] = {};
  void SetUp() override {
    // The 68000 idles (reset vector to a BRA to itself); the rest is a pattern to read.
    for (uint32_t i = 0; i < 0x10000; ++i) rom[i] = static_cast<uint16_t>(i * 0x0101u + 0x1234u);
    const uint16_t vectors[] = {0x00FF, 0xFE00, 0x0000, 0x0200};
    std::memcpy(rom, vectors, sizeof vectors);
    rom[0x100] = 0x60FE;
    StartMachine(rom, sizeof rom);
  }
  static uint8_t WorkRam(uint32_t a) {
    return reinterpret_cast<uint8_t*>(Machine.Ram)[(a & 0xFFFF) ^ 1];
  }
  static uint8_t RomByte(const uint16_t* r, uint32_t a) {
    return reinterpret_cast<const uint8_t*>(r)[a ^ 1];
  }
};

// The fast loop's FM engine answers the status reads (the accurate loop's YM2612 is run up to
// each read instead).
void FastLoopSound() {
  CoreOptions |= OptFastRender;
  CoreSoundSetup(CoreOptions);
}

TEST_F(Z80Binding, ReadMapHasNoMirrorAndQuietHoles) {
  FastLoopSound();
  Machine.Zram[0x0000] = 0x11;
  Machine.Zram[0x1FFF] = 0x22;
  FmChip.Status = 3;
  struct {
    uint16_t address;
    uint8_t value;
  } cases[] = {{0x0000, 0x11}, {0x1FFF, 0x22}, {0x2000, 0}, {0x3FFF, 0},  // no RAM mirror
               {0x4000, 3},    {0x4001, 3},    {0x4003, 3}, {0x5FFF, 3},  // FM status throughout
               {0x6000, 0},    {0x7F11, 0},    {0x7F10, 0}, {0x7FFF, 0}};
  for (const auto& k : cases) EXPECT_EQ(Z80MemRead8(k.address), k.value) << std::hex << k.address;
  CoreOptions &= ~OptFm;
  EXPECT_EQ(Z80MemRead8(0x4000), 0);
  EXPECT_EQ(Z80MemRead8(0x5FFF), 0);
}

TEST_F(Z80Binding, WritesReachRamFmAndPsgOnly) {
  Z80MemWrite8(0x5A, 0x1FFF);
  EXPECT_EQ(Machine.Zram[0x1FFF], 0x5A);
  Z80MemWrite8(0x77, 0x2000);  // no mirror: RAM byte 0 unchanged
  EXPECT_EQ(Machine.Zram[0x0000], 0);

  // FM: register 0x27 through ports 0/1 anywhere in 0x4000-0x5FFF (low two bits pick the port).
  Z80MemWrite8(0x30, 0x5FFC);
  Z80MemWrite8(0x15, 0x5FFD);  // reset timer flags A and B
  FmChip.Status = 3;
  Z80MemWrite8(0x27, 0x4000);
  Z80MemWrite8(0x30, 0x4001);
  EXPECT_EQ(FmChip.Status, 0);

  // Only the four PSG addresses write the PSG.
  PsgChipState before = PsgChip;
  for (uint16_t a : {0x7F10, 0x7F12, 0x7F14, 0x7F18, 0x6100, 0x3000}) Z80MemWrite8(0x9F, a);
  EXPECT_EQ(std::memcmp(&before, &PsgChip, sizeof before), 0);
  for (uint16_t a : {0x7F11, 0x7F13, 0x7F15, 0x7F17}) {
    PsgChip.Regs[1] = 0;
    Z80MemWrite8(0x9F, a);  // channel 0 attenuation 15
    EXPECT_EQ(PsgChip.Regs[1] & 0x0F, 0x0F) << std::hex << a;
  }
  CoreOptions &= ~OptPsg;
  PsgChip.Regs[1] = 0;
  Z80MemWrite8(0x9F, 0x7F11);
  EXPECT_EQ(PsgChip.Regs[1], 0);
}

TEST_F(Z80Binding, BankRegisterShiftsInBitZero) {
  for (int i = 0; i < 9; ++i) Z80MemWrite8(0x01, 0x6000);
  EXPECT_EQ(Machine.Misc.Z80Bank, 0x1FF);
  // The window now shows 68000 0xFF8000-0xFFFFFF, the upper half of work RAM: the Z80's
  // writes land there, its reads find nothing driving the bus and give 0xFF.
  reinterpret_cast<uint8_t*>(Machine.Ram)[0x8000 ^ 1] = 0xC3;
  EXPECT_EQ(Z80MemRead8(0x8000), 0xFF);
  Z80MemWrite8(0x42, 0xFFFF);
  EXPECT_EQ(WorkRam(0xFFFFFF), 0x42);
  Z80MemWrite8(0xFE, 0x60FF);  // only bit 0 counts: a zero comes in at bit 8
  EXPECT_EQ(Machine.Misc.Z80Bank, 0x0FF);
  // 68000 address bits 15..23 written in that order select the bank: 0x018000 is bank 3.
  for (int bit = 15; bit <= 23; ++bit)
    Z80MemWrite8(static_cast<uint8_t>((0x018000 >> bit) & 1), 0x6000);
  EXPECT_EQ(Machine.Misc.Z80Bank, 3);
  EXPECT_EQ(Z80MemRead8(0x8001), RomByte(rom, 0x018001));
}

TEST_F(Z80Binding, WordAccessAtTheTopWrapsToZero) {
  Machine.Zram[0] = 0xAB;
  // Bank 0: the window's last byte is the image's byte 0x7FFF.
  EXPECT_EQ(Z80MemRead16(0xFFFF), 0xAB00 | RomByte(rom, 0x7FFF));
  for (int i = 0; i < 9; ++i) Z80MemWrite8(0x01, 0x6000);
  Z80MemWrite16(0x1234, 0xFFFF);
  EXPECT_EQ(WorkRam(0xFFFFFF), 0x34);
  EXPECT_EQ(Machine.Zram[0], 0x12);
}

TEST_F(Z80Binding, PortsReadFFAndWritesAreDropped) {
  // LD BC,0x1234; IN A,(C) -> (0x80); IN A,(0x56) -> (0x81); OUT (C),A; HALT
  Program({0x01, 0x34, 0x12, 0xED, 0x78, 0x32, 0x80, 0x00, 0xDB, 0x56, 0x32, 0x81, 0x00, 0xED, 0x79,
           0x76});
  Z80Run(200);
  EXPECT_EQ(Machine.Zram[0x80], 0xFF);
  EXPECT_EQ(Machine.Zram[0x81], 0xFF);
  EXPECT_EQ(Z80.IntFlags & 4, 4);
}

TEST_F(Z80Binding, ResetStartsAtZeroWithThePlainRegisterValues) {
  Program({0x31, 0x00, 0x10, 0xFB, 0x76});  // LD SP,0x1000; EI; HALT
  Z80Run(100);
  Z80.IrqPending = 1;
  Machine.Misc.Z80PollCount = 9;
  Z80Reset();
  EXPECT_EQ(Z80.Core.pc, 0);
  EXPECT_EQ(Z80.Core.sp, 0x2000);
  EXPECT_EQ(Z80.Core.f, 0x40);
  EXPECT_EQ(Z80.Core.af2, 0x0040);
  EXPECT_EQ(Z80.Core.ix.w, 0xFFFF);
  EXPECT_EQ(Z80.Core.iy.w, 0xFFFF);
  EXPECT_EQ(Z80.IntMode, 0);
  EXPECT_EQ(Z80.IntFlags, 0) << "not halted, interrupts disabled";
  EXPECT_EQ(Z80.IrqPending, 1) << "the request line is the device's, not the chip's";
  EXPECT_EQ(Machine.Misc.Z80PollCount, 0);
  // The first push goes to 0x1FFF/0x1FFE.
  Program({0xC5});  // PUSH BC
  Z80Run(0);
  EXPECT_EQ(Z80.Core.sp, 0x1FFE);
}

TEST_F(Z80Binding, CoreResetLeavesTheZ80HeldUntilTheBusIsReleased) {
  Machine.Misc.Z80Running = 1;
  CoreReset(0);
  EXPECT_EQ(Machine.Misc.Z80Running, 0);
  EXPECT_EQ(Z80.Core.pc, 0);
}

TEST_F(Z80Binding, ResetWriteFromThe68000) {
  struct {
    bool word;
    uint32_t value;
    bool resets;
  } cases[] = {{false, 0x00, true},
               {false, 0x01, false},
               {false, 0xFF, false},
               {true, 0x0000, true},
               {true, 0x0100, false}};
  Program({0x00, 0x00, 0x00, 0x00, 0x18, 0xFA});  // NOPs and a JR back to 0
  for (const auto& k : cases) {
    Z80Reset();
    Z80Run(10);
    ASSERT_NE(Z80.Core.pc, 0);
    if (k.word)
      BusWrite16(0xA11200, k.value);
    else
      BusWrite8(0xA11200, k.value);
    EXPECT_EQ(Z80.Core.pc == 0, k.resets) << k.word << " " << k.value;
  }
}

class Z80FrameLoops : public Z80Binding, public ::testing::WithParamInterface<bool> {};

TEST_P(Z80FrameLoops, RunTheZ80OnlyWithItsBusReleasedAndWakeItEachFrame) {
  if (GetParam()) CoreOptions |= OptFastRender;
  SkipRender = 1;
  // IM 1; LD SP,0x2000; EI; loop: HALT; LD A,(0x100); INC A; LD (0x100),A; JR loop
  // 0x38: EI; RETI
  Program({0xED, 0x56, 0x31, 0x00, 0x20, 0xFB, 0x76, 0x3A, 0x00, 0x01, 0x3C, 0x32, 0x00, 0x01, 0x18,
           0xF6});
  Program({0xFB, 0xED, 0x4D}, 0x38);
  CoreFrame();
  CoreFrame();
  EXPECT_EQ(Z80.Core.pc, 0) << "held after the core reset";
  EXPECT_EQ(Z80.IrqPending, 0) << "no interrupt raised while held";
  BusWrite8(0xA11100, 0);  // the 68000 gives the bus back, but the reset is still held
  CoreFrame();
  EXPECT_EQ(Z80.Core.pc, 0) << "held in reset";
  EXPECT_EQ(Z80.IrqPending, 0) << "no interrupt raised in reset";
  BusWrite8(0xA11200, 1);  // the reset released
  for (int frame = 0; frame < 4; ++frame) CoreFrame();
  EXPECT_EQ(Machine.Zram[0x100], 4) << "one vertical-blank wake-up per frame";
  // The 68000 idles, so the fast loop lets the Z80 catch up: every line of the frame is run.
  // Both loops keep where the Z80 really is: at most one instruction past the end.
  const int32_t frameZ80 = static_cast<int32_t>(LinesPerFrame) * 228;
  EXPECT_GE(CyclesDoneZ80, frameZ80);
  EXPECT_LT(CyclesDoneZ80, frameZ80 + 24);
  EXPECT_EQ(Z80.IntFlags & 4, 4);
  BusWrite8(0xA11100, 1);  // taken again: the Z80 stops where it is
  CoreFrame();
  EXPECT_EQ(Machine.Zram[0x100], 4);
  SkipRender = 0;
}
// A driver polling timer A's flag at a period shorter than a line (3 samples, 201.6 T-states)
// sees every overflow in both loops: the fast loop steps its timers inside the line, at the
// Z80's T-state of each overflow, where stepping them once a line gave at most one flag a line.
TEST_P(Z80FrameLoops, ATimerFasterThanTheLineFlagsAtItsOwnPace) {
  if (GetParam()) CoreOptions |= OptFastRender;
  CoreSoundSetup(CoreOptions);
  SkipRender = 1;
  // Timer A 0x3FD (0x24 = 0xFF, 0x25 = 0x01), mode 0x15: counting, flagging, flag cleared.
  // poll: LD A,(0x4000); AND 1; JR Z,poll; the mode again; INC (HL) counts at 0x100-0x101.
  Program({0x3E, 0x24, 0x32, 0x00, 0x40, 0x3E, 0xFF, 0x32, 0x01, 0x40,  //
           0x3E, 0x25, 0x32, 0x00, 0x40, 0x3E, 0x01, 0x32, 0x01, 0x40,  //
           0x21, 0x00, 0x01,                                            // LD HL,0x100
           0x3E, 0x27, 0x32, 0x00, 0x40, 0x3E, 0x15, 0x32, 0x01, 0x40,  // 0x17: the mode
           0x3A, 0x00, 0x40, 0xE6, 0x01, 0x28, 0xF9,                    // 0x21: poll
           0x34, 0x20, 0xEC, 0x23, 0x34, 0x2B, 0x18, 0xE7});            // INC (HL) with carry
  BusWrite8(0xA11200, 1);
  BusWrite8(0xA11100, 0);
  CoreFrame();
  auto count = [] { return Machine.Zram[0x100] | Machine.Zram[0x101] << 8; };
  const int before = count();
  for (int frame = 0; frame < 10; ++frame) CoreFrame();
  const double expected = 10.0 * LinesPerFrame * kMclkPerLine / (3 * 1008);
  EXPECT_NEAR(count() - before, expected, 3) << "of " << 10 * LinesPerFrame << " lines";
}

// A timer's new value waits for its next overflow: a driver that writes timer A's upper bits
// after each overflow, 16 and 32 samples in turn, gets periods of 16 and 32 samples in turn (24
// on average) in both loops; a count restarted by each write would add the time the driver took
// to write it to every period.
TEST_P(Z80FrameLoops, ATimerValueWrittenAtEachOverflowTakesEffectAtTheNext) {
  if (GetParam()) CoreOptions |= OptFastRender;
  CoreSoundSetup(CoreOptions);
  SkipRender = 1;
  // Timer A 0x3F0 (0x24 = 0xFC, 0x25 = 0), started; at each flag: the flag cleared, 0x24 turned
  // between 0xFC and 0xF8 (0x3E0), the overflows counted at 0x100-0x101.
  Program({0x3e, 0xfc, 0x32, 0x10, 0x01, 0x3e, 0x24, 0x32, 0x00, 0x40, 0x3e, 0xfc, 0x32, 0x01,
           0x40, 0x3e, 0x25, 0x32, 0x00, 0x40, 0xaf, 0x32, 0x01, 0x40, 0x3e, 0x27, 0x32, 0x00,
           0x40, 0x3e, 0x15, 0x32, 0x01, 0x40, 0x21, 0x00, 0x01,              // LD HL,0x100
           0x3a, 0x00, 0x40, 0xe6, 0x01, 0x28, 0xf9,                          // poll
           0x3e, 0x27, 0x32, 0x00, 0x40, 0x3e, 0x15, 0x32, 0x01, 0x40,        // the flag cleared
           0x3e, 0x24, 0x32, 0x00, 0x40, 0x3a, 0x10, 0x01, 0xee, 0x04, 0x32,  // 0x24 turned
           0x10, 0x01, 0x32, 0x01, 0x40,                                      //
           0x34, 0x20, 0xdc, 0x23, 0x34, 0x2b, 0x18, 0xd7});                  // counted
  BusWrite8(0xA11200, 1);
  BusWrite8(0xA11100, 0);
  CoreFrame();
  auto count = [] { return Machine.Zram[0x100] | Machine.Zram[0x101] << 8; };
  const int before = count();
  for (int frame = 0; frame < 10; ++frame) CoreFrame();
  const double expected = 10.0 * LinesPerFrame * kMclkPerLine / (24 * 1008);
  EXPECT_NEAR(count() - before, expected, 2) << "of " << 10 * LinesPerFrame << " lines";
}

INSTANTIATE_TEST_SUITE_P(Loops, Z80FrameLoops, ::testing::Values(false, true),
                         [](const auto& p) { return p.param ? "fast" : "accurate"; });

TEST_F(Z80Binding, RunReturnsItsBudget) {
  Program({0xDD, 0x21, 0x00, 0x00, 0x18, 0xFA});  // LD IX,0; JR back: 14 + 12 T per loop
  for (int32_t n : {0, 1, 25, 227, 228, 1000}) EXPECT_EQ(Z80Run(n), n);
  Program({0x76});
  Z80Reset();
  EXPECT_EQ(Z80Run(228), 228) << "halted";
}

TEST_F(Z80Binding, HaltedChipWakesOnTheVerticalBlankInterrupt) {
  // IM 1; LD SP,0x2000; EI; loop: HALT; LD A,(0x100); INC A; LD (0x100),A; JR loop
  // 0x38: EI; RETI
  Program({0xED, 0x56, 0x31, 0x00, 0x20, 0xFB, 0x76, 0x3A, 0x00, 0x01, 0x3C, 0x32, 0x00, 0x01, 0x18,
           0xF6});
  Program({0xFB, 0xED, 0x4D}, 0x38);
  for (int frame = 0; frame < 3; ++frame) {
    for (int line = 0; line < 262; ++line) {
      if (line == 224) Z80RaiseIrq();
      Z80Run(228);
    }
  }
  EXPECT_EQ(Machine.Zram[0x100], 3) << "one wake-up per frame, each resuming after the HALT";
  EXPECT_EQ(Z80.IntFlags & 4, 4);
  EXPECT_EQ(Z80.IrqPending, 0);
}

TEST_F(Z80Binding, InterruptWaitsAcrossSlicesWhileDisabled) {
  // IM 1; LD SP,0x2000; DI; count down B 256 times (long enough to span slices); EI; HALT
  // 0x38: LD A,0x99; LD (0x100),A; RET
  Program({0xED, 0x56, 0x31, 0x00, 0x20, 0xF3, 0x06, 0x00, 0x00, 0x10, 0xFD, 0xFB, 0x00, 0x76});
  Program({0x3E, 0x99, 0x32, 0x00, 0x01, 0xC9}, 0x38);
  Z80Run(20);
  Z80RaiseIrq();
  for (int slice = 0; slice < 10; ++slice) {
    Z80Run(228);
    EXPECT_EQ(Z80.IrqPending, 1) << slice;
  }
  Z80Run(228 * 10);
  EXPECT_EQ(Z80.IrqPending, 0);
  EXPECT_EQ(Machine.Zram[0x100], 0x99);
  // Taken after the NOP that follows EI, so it returned to the HALT.
  EXPECT_EQ(Machine.Zram[0x1FFE] | (Machine.Zram[0x1FFF] << 8), 0x000D);
}

TEST_F(Z80Binding, CodeInTheBankWindowRunsWhatTheWindowShows) {
  // The image at 0x018000 (bank 3) holds: LD A,0x6B; LD (0x0100),A; HALT.
  uint8_t* image = reinterpret_cast<uint8_t*>(rom);
  const uint8_t code[] = {0x3E, 0x6B, 0x32, 0x00, 0x01, 0x76};
  for (size_t i = 0; i < sizeof code; ++i) image[(0x018000 + i) ^ 1] = code[i];
  for (int bit = 15; bit <= 23; ++bit)
    Z80MemWrite8(static_cast<uint8_t>((0x018000 >> bit) & 1), 0x6000);
  Program({0xC3, 0x00, 0x80});  // JP 0x8000
  Z80Run(100);
  EXPECT_EQ(Machine.Zram[0x100], 0x6B);
  EXPECT_EQ(Z80.Core.pc, 0x8006);
  // A stack outside Z80 RAM goes through the map as well: PUSH at SP 0x0000 writes 0xFFFF
  // and 0xFFFE, the top of the window (bank 0x1FF: work RAM).
  for (int i = 0; i < 9; ++i) Z80MemWrite8(0x01, 0x6000);
  Z80Reset();
  Program({0x31, 0x00, 0x00, 0x01, 0xCD, 0xAB, 0xC5, 0x76});  // LD SP,0; LD BC,0xABCD; PUSH BC
  Z80Run(100);
  EXPECT_EQ(WorkRam(0xFFFFFF), 0xAB);
  EXPECT_EQ(WorkRam(0xFFFFFE), 0xCD);
}

}  // namespace

// The accurate loop's bus request: the Z80 is brought up to the 68000's cycle and lets go of its
// bus when the instruction under way there ends; until then BUSACK reads 1 and the 68000 cannot
// reach Z80 RAM. LD IX,0 takes 14 T-states, so instructions end at 14, 28, 42, 56, ...
class Z80BusGrant : public Z80Binding {
 protected:
  void SetUp() override {
    Z80Binding::SetUp();
    for (uint16_t a = 0; a < 0x80; a += 4) Program({0xDD, 0x21, 0x00, 0x00}, a);
    Program({0x18, 0x7E}, 0x80);  // JR 0x0000
    Machine.Zram[0x1000] = 0x5C;
    InSlice();
    At(0);
    CyclesDoneZ80 = 0;
    BusWrite8(0xA11200, 1);  // out of reset
    BusWrite8(0xA11100, 0);  // the bus to the Z80
  }
  void TearDown() override {
    VdpTimed = false;
    Slice.Running = false;
    Z80Binding::TearDown();
  }
  // As the accurate loop runs it: a 68000 slice of one line from the frame's start.
  static void InSlice() {
    VdpTimed = true;
    Slice = VdpSlice{0, 488, 0, true};
  }
  // Puts the 68000 at cycle c of the frame's first line (T-state c * 7 / 15).
  static void At(int32_t c) { M68k.CyclesLeft = 488 - c; }
  static uint8_t BusAck() { return BusRead8(0xA11100) & 1; }
};

TEST_F(Z80BusGrant, AtTheEndOfTheInstructionUnderWay) {
  At(110);  // T-state 110 * 7 / 15 = 51, inside the fourth LD IX
  BusWrite8(0xA11100, 1);
  EXPECT_EQ(CyclesDoneZ80, 56);
  EXPECT_EQ(Z80.Core.pc, 16);
  At(119);  // T-state 55
  EXPECT_EQ(BusAck(), 1);
  EXPECT_EQ(BusRead8(0xA01000), 0xFF) << "not granted yet";
  At(120);  // T-state 56
  EXPECT_EQ(BusAck(), 0);
  EXPECT_EQ(BusRead8(0xA01000), 0x5C);
  // Stopped, time passes without it; given back at cycle 200 (T-state 93), it runs on from
  // there: at cycle 240 (T-state 112) it is inside its second LD IX since, which ends at 121.
  At(200);
  BusWrite8(0xA11100, 0);
  EXPECT_EQ(CyclesDoneZ80, 93);
  EXPECT_EQ(Z80.Core.pc, 16);
  At(240);
  BusWrite8(0xA11100, 1);
  EXPECT_EQ(CyclesDoneZ80, 121);
  EXPECT_EQ(Z80.Core.pc, 24);
}

TEST_F(Z80BusGrant, AGrantStillToComeCrossesTheFrameAndTheStateFile) {
  At(110);
  BusWrite8(0xA11100, 1);  // granted at T-state 56
  CyclesDoneZ80 = 50;      // as if the frame had ended at T-state 50: 6 still to come
  uint8_t block[kZ80StateBlockSize] = {};
  Z80StatePack(block);
  EXPECT_EQ(block[80 + 13], 6);
  Z80StateUnpack(block);
  Z80FrameBegin();
  CyclesDoneZ80 = 0;
  InSlice();
  At(12);  // T-state 5
  EXPECT_EQ(BusAck(), 1);
  At(13);  // T-state 6
  EXPECT_EQ(BusAck(), 0);
  // A held reset answers a request at once; a request during it is granted on release.
  BusWrite8(0xA11100, 0);
  BusWrite8(0xA11200, 0);
  BusWrite8(0xA11100, 1);
  EXPECT_EQ(BusAck(), 0);
  EXPECT_EQ(BusRead8(0xA01000), 0xFF) << "the 68000 still cannot reach RAM in reset";
  BusWrite8(0xA11200, 1);
  EXPECT_EQ(BusAck(), 0);
  EXPECT_EQ(BusRead8(0xA01000), 0x5C);
}

// The Z80 reaches the VDP's data and control ports with byte writes (the byte on both halves,
// as the 68000's byte writes put it) and reads its status and counter bytes.
TEST_F(Z80Binding, VdpPortsAt7F00) {
  Z80MemWrite8(0x81, 0x7F04);  // 0x8181: register 1 = 0x81
  EXPECT_EQ(Machine.Video.Reg[1], 0x81);
  Z80MemWrite8(0x40, 0x7F05);  // 0x4040, 0x0000: VRAM write at 0x0040
  Z80MemWrite8(0x00, 0x7F06);
  Machine.Video.Reg[15] = 2;
  Z80MemWrite8(0x12, 0x7F01);
  EXPECT_EQ(Machine.Vram[0x20], 0x1212);
  EXPECT_EQ(Z80MemRead8(0x7F04) & 0xFC, 0x34) << "status high byte: bits 13, 12 and 10";
  const uint16_t hv = VdpRead(0xC00008);
  EXPECT_EQ(Z80MemRead8(0x7F08), hv >> 8);
  EXPECT_EQ(Z80MemRead8(0x7F09), hv & 0xFF);
}

// Each access through the bank window costs the Z80 3.3 T-states on average: ten reads of the
// window take 33 more than ten reads of its own RAM.
TEST_F(Z80Binding, WindowAccessesCostTheZ80) {
  struct {
    uint8_t high;
    int32_t extra;
  } cases[] = {{0x10, 0}, {0x80, 33}};
  for (const auto& k : cases) {
    Z80Reset();
    for (uint16_t i = 0; i < 10; ++i) Program({0x3A, 0x00, k.high}, static_cast<uint16_t>(3 * i));
    Program({0x76}, 30);  // HALT
    Machine.Misc.Z80Running = 1;
    Machine.Misc.Z80ResetHeld = 0;
    CyclesDoneZ80 = 0;
    Z80RunUntil(131);  // ten LD A,(nn) of 13 T-states, then the HALT
    EXPECT_EQ(CyclesDoneZ80, 134 + k.extra) << std::hex << int{k.high};
  }
}

// Holding the Z80's reset resets the YM2612 once, as the line goes down.
TEST_F(Z80Binding, HoldingTheResetResetsTheFmChip) {
  BusWrite8(0xA11200, 1);
  BusWrite8(0xA04000, 0x30);
  BusWrite8(0xA04001, 0x71);
  EXPECT_EQ(FmChip.FmRegs[0x30], 0x71);
  BusWrite8(0xA11200, 0);
  EXPECT_EQ(FmChip.FmRegs[0x30], 0);
  BusWrite8(0xA04000, 0x30);
  BusWrite8(0xA04001, 0x72);
  BusWrite8(0xA11200, 0);  // still held: no new reset
  EXPECT_EQ(FmChip.FmRegs[0x30], 0x72);
}

// What the Z80 core may take as holding for the rest of a run: RAM, the unused range and the
// fast loop's FM status (which moves only at the timers' line step), but no VDP port or window
// byte, nor the accurate loop's YM2612 status, which moves with the chip's own cycles.
TEST_F(Z80Binding, SteadyReadsAreRamTheHoleAndTheFmStatus) {
  EXPECT_EQ(Z80.SteadyPeek(0x4000), -1) << "the YM2612's status";
  FastLoopSound();
  Machine.Zram[0x1234] = 0x5A;
  FmChip.Status = 2;
  EXPECT_EQ(Z80.SteadyPeek(0x1234), 0x5A);
  EXPECT_EQ(Z80.SteadyPeek(0x3000), 0);
  EXPECT_EQ(Z80.SteadyPeek(0x4000), 2);
  EXPECT_EQ(Z80.SteadyPeek(0x5FFF), 2);
  CoreOptions &= ~OptFm;
  EXPECT_EQ(Z80.SteadyPeek(0x4000), 0) << "no chip: the read gives 0";
  for (uint16_t a : {0x6000, 0x7F04, 0x7F08, 0x8000, 0xFFFF}) EXPECT_EQ(Z80.SteadyPeek(a), -1) << a;
}

// A driver waiting on timer A's flag (18 lines) in `ld a,(4000h); and 1; jr z`, then clearing
// it and waiting again, run line by line with the timers stepped between lines: with the polls
// advanced or not, every line ends with the same registers, R and T-states.
TEST_F(Z80Binding, TimerFlagPollLeavesOnTheLineTheFlagRises) {
  // Timer A = 960 (0x24 = 0xF0); mode 0x15: run A, flag A, clear it
  Program({0x3E, 0x24, 0x32, 0x00, 0x40, 0x3E, 0xF0, 0x32, 0x01, 0x40,  //
           0x3E, 0x27, 0x32, 0x00, 0x40, 0x3E, 0x15, 0x32, 0x01, 0x40,  //
           0x3A, 0x00, 0x40, 0xE6, 0x01, 0x28, 0xF9,                    // poll
           0x21, 0x00, 0x01, 0x34, 0x18, 0xE9});                        // inc (0x100); jr
  struct Line {
    uint16_t pc;
    uint8_t a, f, r, counted;
    uint64_t t;
    bool operator==(const Line&) const = default;
  };
  FastLoopSound();
  auto run = [&](uint64_t speedUps) {
    SpeedUps = speedUps;
    BusWrite8(0xA11200, 0);
    BusWrite8(0xA11200, 1);
    FmReset();
    Machine.Zram[0x100] = 0;
    std::vector<Line> lines;
    for (int line = 0; line < 200; ++line) {
      Z80Run(228);
      FmTimerLine();
      const Z80Regs& r = Z80.Core;
      lines.push_back({r.pc, r.a, r.f, Z80ReadR(r), Machine.Zram[0x100], r.tstates});
    }
    SpeedUps = ~uint64_t{0};
    return lines;
  };
  const std::vector<Line> stepped = run(0);
  const std::vector<Line> advanced = run(~uint64_t{0});
  ASSERT_EQ(stepped.back().counted, 10) << "one flag every 18.9 lines";
  for (size_t i = 0; i < stepped.size(); ++i)
    EXPECT_TRUE(advanced[i] == stepped[i]) << "line " << i;
}
