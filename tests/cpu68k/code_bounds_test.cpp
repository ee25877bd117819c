// Hostile programs: code that runs off the end of its region, branches across its edge, jumps
// into unmapped space or to an odd address. The regions are exact-size heap buffers, so the
// sanitizer build catches any read of code outside them.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "cpu68k/m68k.h"

namespace {

// A cartridge-like region of 64 KiB at 0 and 64 KiB of work RAM mirrored over 0xE00000-0xFFFFFF;
// every other address reads 0 and is not a code region.
constexpr uint32_t kRegion = 0x10000;
std::unique_ptr<uint16_t[]> gRom, gRam;
bool gReportBounds = true;
bool gNoise = false;  // unmapped space reads as noise instead of zeros
int gBusFetches = 0;

uint8_t* RomBytes() {
  return reinterpret_cast<uint8_t*>(gRom.get());
}
uint8_t* RamBytes() {
  return reinterpret_cast<uint8_t*>(gRam.get());
}

uint8_t* Locate(uint32_t a) {
  a &= 0xFFFFFF;
  if (a < kRegion) return RomBytes() + (a ^ 1);
  if (a >= 0xE00000) return RamBytes() + ((a & 0xFFFF) ^ 1);
  return nullptr;
}
uint32_t Read8(uint32_t a) {
  const uint8_t* p = Locate(a);
  if (p) return *p;
  if (!gNoise) return 0;
  const uint32_t h = (a & 0xFFFFFF) * 0x9E3779B1u;
  return (h >> 13) & 0xFF;
}
uint32_t Read16(uint32_t a) {
  return (Read8(a) << 8) | Read8(a + 1);
}
uint32_t Read32(uint32_t a) {
  return (Read16(a) << 16) | Read16(a + 2);
}
uint32_t Fetch16(uint32_t a) {
  ++gBusFetches;
  return Read16(a);
}
void Write8(uint32_t a, uint32_t v) {
  if (uint8_t* p = Locate(a)) *p = static_cast<uint8_t>(v);
}
void Write16(uint32_t a, uint32_t v) {
  Write8(a, v >> 8);
  Write8(a + 1, v);
}
void Write32(uint32_t a, uint32_t v) {
  Write16(a, v >> 16);
  Write16(a + 2, v);
}

const uint8_t* Rebase(uint32_t value) {
  const uint32_t a =
      (value - static_cast<uint32_t>(reinterpret_cast<uintptr_t>(M68k.MemBase))) & 0xFFFFFF;
  const uint8_t* region = nullptr;
  uint32_t base = 0;
  if (a < kRegion) {
    region = RomBytes();
  } else if (a >= 0xE00000) {
    region = RamBytes();
    base = a & ~0xFFFFu;  // the mirror's copy
  } else {
    return nullptr;
  }
  M68k.MemBase = reinterpret_cast<const uint8_t*>(reinterpret_cast<uintptr_t>(region) - base);
  if (gReportBounds) {
    M68k.PcStart = region;
    M68k.PcEnd = region + kRegion;
  }
  return region + (a - base);
}

class CodeBoundsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gRom.reset(new uint16_t[kRegion / 2]());
    gRam.reset(new uint16_t[kRegion / 2]());
    gReportBounds = true;
    gNoise = false;
    gBusFetches = 0;
    M68kClear();
    M68k.Read8 = Read8;
    M68k.Read16 = Read16;
    M68k.Read32 = Read32;
    M68k.Write8 = Write8;
    M68k.Write16 = Write16;
    M68k.Write32 = Write32;
    M68k.Fetch8 = Read8;
    M68k.Fetch16 = Fetch16;
    M68k.Fetch32 = Read32;
    M68k.RebasePc = Rebase;
    M68kInit();
  }
  void TearDown() override {
    gRom.reset();
    gRam.reset();
  }
  static void Code(uint32_t a, std::initializer_list<uint16_t> words) {
    for (uint16_t w : words) {
      Write16(a, w);
      a += 2;
    }
  }
  static void Start(uint32_t pc) {
    Write32(0, 0x00FFFF00);
    Write32(4, pc);
    M68kReset();
  }
  static uint32_t Pc() {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(M68k.PcPointer) -
                                 reinterpret_cast<uintptr_t>(M68k.MemBase));
  }
};

TEST_F(CodeBoundsTest, RunningOffTheEndOfARegionGoesOnThroughTheBus) {
  for (uint32_t a = 0xFFF0; a < kRegion; a += 2) Write16(a, 0x4E71);  // NOPs to the end
  Code(0xFFFC, {0x303C, 0x1234});  // MOVE.W #$1234,D0 in the last four bytes
  Start(0xFFF0);
  M68kRun(6 * 4 + 8 + 5 * 8);  // six NOPs, the MOVE, then unmapped words (ORI.B #0,D0)
  EXPECT_EQ(M68k.Regs[0], 0x1234u);
  EXPECT_GT(Pc(), kRegion);
  EXPECT_EQ((Pc() - kRegion) % 4, 0u);
  EXPECT_GT(gBusFetches, 0);
}

TEST_F(CodeBoundsTest, ShortBranchAcrossTheStartOfWorkRam) {
  Code(0xFF0000, {0x6000 | 0xF0});  // BRA.S to 0xFEFFF2, in the previous mirror's copy
  Code(0xFFFFF2, {0x7007});         // MOVEQ #7,D0 there
  Start(0xFF0000);
  EXPECT_EQ(M68kRun(0), 10);
  EXPECT_EQ(Pc(), 0xFF0000u - 0xE);
  M68kRun(0);
  EXPECT_EQ(M68k.Regs[0], 7u);  // the mirror holds the same bytes
}

TEST_F(CodeBoundsTest, JumpIntoUnmappedSpaceExecutesWhatTheBusReads) {
  Code(0x100, {0x4EF9, 0x0040, 0x0000});  // JMP $400000
  Start(0x100);
  M68kRun(0);
  EXPECT_EQ(Pc(), 0x400000u);
  M68k.Regs[0] = 0x55;
  M68kRun(3 * 8 - 1);  // three ORI.B #0,D0 from the zeros the bus returns
  EXPECT_EQ(Pc(), 0x40000Cu);
  EXPECT_EQ(M68k.Regs[0], 0x55u);
}

// A jump to the region's last (odd) byte never runs there: the address error is taken first.
TEST_F(CodeBoundsTest, OddJumpTargetRaisesTheAddressErrorInsteadOfRunningThere) {
  Code(0x100, {0x4ED0});  // JMP (A0)
  Start(0x100);
  M68k.Regs[8] = 0xFFFF;  // the last byte of the region
  Write32(0x0C, 0x200);   // the address-error vector
  M68kRun(0);
  EXPECT_EQ(Pc(), 0x200u);
  EXPECT_EQ(Read32(M68k.Regs[15] + 2), 0xFFFFu);  // the fault address in the frame
}

TEST_F(CodeBoundsTest, LongInstructionStraddlingTheEnd) {
  Code(0xFFF6, {0x23FC, 0x1122, 0x3344, 0x00FF, 0x0010});  // MOVE.L #$11223344,$FF0010
  Start(0xFFF6);
  EXPECT_EQ(M68kRun(0), 28);
  EXPECT_EQ(Read32(0xFF0010), 0x11223344u);
  Code(0xFFF8, {0x23FC, 0x1122, 0x3344, 0x00FF});  // the same, its last word unmapped (0)
  Start(0xFFF8);
  M68kRun(0);
  EXPECT_EQ(Read32(0xFF0000), 0x11223344u);
}

// Without bounds from RebasePc every instruction comes through the bus; the program must still
// compute the same thing.
TEST_F(CodeBoundsTest, RegionsWithoutBoundsRunTheSameProgram) {
  auto run = [&](bool bounds) {
    SetUp();
    gReportBounds = bounds;
    // MOVEQ #0,D0; MOVEQ #9,D1; loop: ADD.L D1,D0; DBF D1,loop; BSR.W sub; STOP; sub: ADDQ.L #1,D0;
    // RTS
    Code(0x200,
         {0x7000, 0x7209, 0xD081, 0x51C9, 0xFFFC, 0x6100, 0x0006, 0x4E72, 0x2700, 0x5280, 0x4E75});
    Start(0x200);
    M68kRun(2000);
    return std::make_pair(M68k.Regs[0], Pc());
  };
  const auto withBounds = run(true);
  const int fetchesWith = gBusFetches;
  const auto without = run(false);
  EXPECT_EQ(withBounds.first, 46u);      // 9 + 8 + ... + 0, plus one in the subroutine
  EXPECT_EQ(withBounds.second, 0x212u);  // stopped after STOP
  EXPECT_EQ(withBounds, without);
  EXPECT_EQ(fetchesWith, 0);
  EXPECT_GT(gBusFetches, 0);
}

// Random words as code, data and vectors: whatever runs, every fetch stays inside the buffers
// (the sanitizer build checks that) and the core keeps its invariants.
TEST_F(CodeBoundsTest, RandomProgramsStayInsideTheirBuffers) {
  std::mt19937 random(0x68000);
  for (uint32_t i = 0; i < kRegion / 2; ++i) {
    gRom[i] = static_cast<uint16_t>(random());
    gRam[i] = static_cast<uint16_t>(random());
  }
  gNoise = true;
  for (uint32_t entry : {0x000200u, 0xFF0200u, 0xE01001u, 0x400000u}) {
    Start(entry);
    for (int slice = 0; slice < 500; ++slice) {
      M68kSetIrq(slice % 7 == 0 ? 7 : slice % 3 == 0 ? 4 : 0);
      const int32_t used = M68kRun(2000);
      ASSERT_GE(used, 0);
      ASSERT_GE(M68k.CyclesLeft, -300);  // ends after a whole instruction
      ASSERT_EQ(M68k.SrHigh & ~0xA7, 0);
      ASSERT_EQ(M68k.CondFlags & 0xF0, 0);
    }
  }
}

}  // namespace

// Code the host has no buffer for is fetched through the bus at every pass of a jump to
// itself: the loop advance leaves those fetches to the interpreter.
TEST_F(CodeBoundsTest, JumpToItselfOutsideABufferKeepsItsBusFetches) {
  int fetches[2], cycles[2];
  for (const bool skip : {false, true}) {
    gReportBounds = false;
    Code(0x100, {0x4EF9, 0x0000, 0x0100});  // JMP $100
    Start(0x100);
    gBusFetches = 0;
    M68kIdleSkip = skip;
    cycles[skip] = M68kRun(1000);
    M68kIdleSkip = false;
    fetches[skip] = gBusFetches;
  }
  EXPECT_EQ(cycles[0], cycles[1]);
  EXPECT_EQ(fetches[0], fetches[1]);
  EXPECT_GT(fetches[0], 80);
}
