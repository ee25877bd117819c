// The "cpu_z80" save-state block: its fixed layout, the host-address pairs, PC on a HALT, the
// extension in the reserved bytes, and blocks from other writers or without the tag.
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>

#include "core/machine.h"
#include "core/z80_bus.h"
#include "z80_fixture.h"

namespace {

uint32_t Word(const uint8_t* block, size_t offset) {
  uint32_t v;
  std::memcpy(&v, block + offset, 4);
  return v;
}
void PutWord(uint8_t* block, size_t offset, uint32_t v) {
  std::memcpy(block + offset, &v, 4);
}

class Z80State : public Z80MachineTest {
 protected:
  uint16_t rom[256] = {};
  uint8_t block[kZ80StateBlockSize] = {};
  void SetUp() override { StartMachine(rom, sizeof rom); }
  // A machine state with every register distinct, reached by running real instructions.
  static void RunSetupProgram() {
    Program({
        0x31, 0x34, 0x12,        // LD SP,0x1234
        0x01, 0xBC, 0x9A,        // LD BC,0x9ABC
        0x11, 0xF0, 0xDE,        // LD DE,0xDEF0
        0x21, 0x78, 0x56,        // LD HL,0x5678
        0xDD, 0x21, 0x22, 0x11,  // LD IX,0x1122
        0xFD, 0x21, 0x44, 0x33,  // LD IY,0x3344
        0x3E, 0x55, 0xED, 0x47,  // LD A,0x55; LD I,A
        0xD9, 0x08,              // EXX; EX AF,AF'
        0x01, 0x02, 0x01,        // LD BC,0x0102
        0x11, 0x04, 0x03,        // LD DE,0x0304
        0x21, 0x06, 0x05,        // LD HL,0x0506
        0x3E, 0x7F, 0xC6, 0x29,  // LD A,0x7F; ADD A,0x29: A=0xA8, F=S|Y|H|V|X
        0x08, 0xD9,              // EX AF,AF'; EXX
        0x3A, 0x00, 0x10,        // LD A,(0x1000): MEMPTR 0x1001
        0xED, 0x5E, 0xFB,        // IM 2; EI
        0x00, 0x76,              // NOP; HALT
    });
    Z80Run(1000);
  }
};

TEST_F(Z80State, PackLaysOutTheSavedPart) {
  RunSetupProgram();
  ASSERT_EQ(Z80.IntFlags & 4, 4);
  Z80StatePack(block);
  EXPECT_EQ(std::memcmp(block, "DrZ\0", 4), 0);
  // Offsets are 4 + the record's: PC and SP as base 0 plus the register.
  EXPECT_EQ(Word(block, 4 + 28) + 0x30u, Word(block, 4 + 0)) << "PC on the HALT at 0x30";
  EXPECT_EQ(Word(block, 4 + 28), 0u) << "base 0";
  EXPECT_EQ(Word(block, 4 + 24) - Word(block, 4 + 32), 0x1234u);
  EXPECT_EQ(Word(block, 4 + 4), 0x00000000u) << "A was loaded from (0x1000), zero";
  // The other saved words by the record's offset. F' = S H V (plus undocumented Y, X): in the
  // saved order S=bit 3, H=bit 4, P/V=bit 0.
  struct Saved {
    uint32_t offset, value;
  };
  for (const Saved& w : {Saved{12, 0x9ABC0000u}, Saved{16, 0xDEF00000u}, Saved{20, 0x56780000u},
                         Saved{36, 0x11220000u}, Saved{40, 0x33440000u}, Saved{44, 0x55000000u},
                         Saved{48, 0xA8000000u}, Saved{52, 0x19u}, Saved{56, 0x01020000u},
                         Saved{60, 0x03040000u}, Saved{64, 0x05060000u}, Saved{68, 0u},
                         Saved{72, 0u}})
    EXPECT_EQ(Word(block, 4 + w.offset), w.value) << "at " << w.offset;
}

// The block this program wrote while the context kept a copy of the saved words beside the
// registers, for RunSetupProgram's state (halted after IM 2 and EI): the same state packs to
// the same bytes now, and the old bytes load into that state and save back unchanged.
TEST_F(Z80State, BlockWrittenByTheEarlierLayoutLoadsAndSavesBackTheSame) {
  const uint8_t earlier[kZ80StateBlockSize] = {
      0x44, 0x72, 0x5A, 0x00, 0x30, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  //
      0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0xBC, 0x9A, 0x00, 0x00, 0xF0, 0xDE,  //
      0x00, 0x00, 0x78, 0x56, 0x34, 0x12, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  //
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x22, 0x11, 0x00, 0x00, 0x44, 0x33,  //
      0x00, 0x00, 0x00, 0x55, 0x00, 0x00, 0x00, 0xA8, 0x19, 0x00, 0x00, 0x00,  //
      0x00, 0x00, 0x02, 0x01, 0x00, 0x00, 0x04, 0x03, 0x00, 0x00, 0x06, 0x05,  //
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x5A, 0x38, 0x30, 0x78,  //
      0x07, 0x02, 0x1A, 0x00, 0x28, 0x01, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00,
  };
  RunSetupProgram();
  const Z80Regs ran = Z80.Core;
  Z80StatePack(block);
  EXPECT_EQ(std::memcmp(block, earlier, sizeof block), 0);
  EXPECT_EQ(Z80.Core.pc, 0x31) << "packing leaves the live PC past the HALT";

  Z80Reset();
  Z80StateUnpack(earlier);
  const Z80Regs& r = Z80.Core;
  EXPECT_EQ(r.pc, ran.pc);
  EXPECT_EQ(r.sp, 0x1234);
  EXPECT_EQ(r.bc.w, 0x9ABC);
  EXPECT_EQ(r.bc2, 0x0102);
  EXPECT_EQ(r.af2, ran.af2);
  EXPECT_EQ(r.wz, 0x1001);
  EXPECT_EQ(Z80.IntMode, 2);
  uint8_t again[kZ80StateBlockSize] = {};
  Z80StatePack(again);
  EXPECT_EQ(std::memcmp(again, earlier, sizeof again), 0);
}

TEST_F(Z80State, FlagOrderOfTheSavedWord) {
  struct {
    uint8_t z80;
    uint8_t saved;
  } cases[] = {{0x04, 0x01}, {0x01, 0x02}, {0x40, 0x04}, {0x80, 0x08},
               {0x10, 0x10}, {0x02, 0x20}, {0x28, 0x00}, {0xFF, 0x3F}};
  for (const auto& k : cases) {
    EXPECT_EQ(Z80FlagsToSaved(k.z80), k.saved) << int(k.z80);
    EXPECT_EQ(Z80FlagsFromSaved(k.saved), k.z80 & ~0x28) << int(k.z80);
  }
}

TEST_F(Z80State, RoundTripRestoresEverythingIncludingTheExtension) {
  RunSetupProgram();
  Z80StatePack(block);
  const Z80Regs before = Z80.Core;
  const uint8_t flags = Z80.IntFlags, mode = Z80.IntMode;
  Z80Reset();
  Z80.IntMode = 0;
  Z80StateUnpack(block);
  const Z80Regs& r = Z80.Core;
  EXPECT_EQ(r.pc, before.pc) << "past the HALT again";
  EXPECT_EQ(r.sp, before.sp);
  EXPECT_EQ(r.af2, before.af2) << "F' bits 3 and 5 included";
  EXPECT_EQ(r.f, before.f);
  EXPECT_EQ(r.wz, 0x1001);
  EXPECT_EQ(Z80ReadR(r), Z80ReadR(before));
  EXPECT_EQ(Z80.IntFlags, flags);
  EXPECT_EQ(Z80.IntMode, mode);
  EXPECT_EQ(mode, 2);
  // The bytes after the marker are the extension; a second pack gives the same block.
  uint8_t again[kZ80StateBlockSize] = {};
  Z80StatePack(again);
  EXPECT_EQ(std::memcmp(block, again, sizeof block), 0);
  EXPECT_EQ(std::memcmp(block + 80, "Z80x", 4), 0);
}

TEST_F(Z80State, PlainBlockFromAnotherWriterUsesOnlyTheDifferences) {
  // A writer with 32-bit host addresses: bases 0x00403000 and 0x00800000.
  std::memcpy(block, kZ80BlockTag, sizeof kZ80BlockTag);
  PutWord(block, 4 + 0, 0x00403000u + 0x0123);
  PutWord(block, 4 + 28, 0x00403000u);
  PutWord(block, 4 + 24, 0x00800000u + 0x1F00);
  PutWord(block, 4 + 32, 0x00800000u);
  PutWord(block, 4 + 4, 0x42000000u);
  PutWord(block, 4 + 8, 0x0Au);  // saved order: C (bit 1) and S (bit 3)
  PutWord(block, 4 + 12, 0xBEEF0000u);
  PutWord(block, 4 + 68, 0x12345678u);  // CycleField: never written, so never trusted
  Z80.IntFlags = 4 | 3;                 // halted before the load
  Z80.IntMode = 1;
  Z80.Core.r7 = 0x80;
  Z80StateUnpack(block);
  EXPECT_EQ(Z80.Core.pc, 0x0123);
  EXPECT_EQ(Z80.Core.sp, 0x1F00);
  EXPECT_EQ(Z80.Core.a, 0x42);
  EXPECT_EQ(Z80.Core.f, 0x81);
  EXPECT_EQ(Z80.Core.bc.w, 0xBEEF);
  EXPECT_EQ(Z80.Core.wz, 0);
  EXPECT_EQ(Z80.IntMode, 1) << "the plain block leaves the interrupt state alone";
  EXPECT_EQ(Z80.IntFlags, 3) << "...but a plain PC sits on its HALT: not past it";
  EXPECT_EQ(Z80ReadR(Z80.Core), 0x80) << "R as last loaded, its counter from there";
  // This program writes base 0.
  uint8_t out[kZ80StateBlockSize] = {};
  Z80StatePack(out);
  EXPECT_EQ(Word(out, 4 + 28), 0u);
  EXPECT_EQ(Word(out, 4 + 0), 0x0123u);
  EXPECT_EQ(Word(out, 4 + 24), 0x1F00u);
  EXPECT_EQ(Word(out, 4 + 68), 0u);
  EXPECT_EQ(Z80Run(228), 228);
}

TEST_F(Z80State, PlainBlockOnAHaltRunsTheHaltAgain) {
  // A halted machine saved by a plain writer: PC on the HALT at 0x10.
  Program({0x76}, 0x10);
  std::memcpy(block, kZ80BlockTag, sizeof kZ80BlockTag);
  PutWord(block, 4 + 0, 0x10);
  PutWord(block, 4 + 24, 0x2000);
  Z80StateUnpack(block);
  Z80Run(50);
  EXPECT_EQ(Z80.IntFlags & 4, 4);
  EXPECT_EQ(Z80.Core.pc, 0x11);
  Z80StatePack(block);
  EXPECT_EQ(Word(block, 4 + 0), 0x10u) << "saved on the HALT again";
}

TEST_F(Z80State, BlockWithoutTheTagStartsFromResetInModeOne) {
  RunSetupProgram();
  std::memcpy(block, "XXXX", 4);
  Z80.IrqPending = 0;
  Z80StateUnpack(block);
  EXPECT_EQ(Z80.Core.pc, 0);
  EXPECT_EQ(Z80.Core.sp, 0x2000);
  EXPECT_EQ(Z80.IntMode, 1);
  EXPECT_EQ(Z80.IrqVector, 0xFFu);
  EXPECT_EQ(Z80.IrqPending, 1);
}

}  // namespace
