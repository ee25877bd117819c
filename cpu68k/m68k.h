// The 68000 processor core: its register context, the operations that run it, and the "cpu"
// save-state block.
#pragma once

#include <cstddef>
#include <cstdint>

using M68kReadFn = uint32_t (*)(uint32_t address);
using M68kWriteFn = void (*)(uint32_t address, uint32_t value);

// RebasePc(value) selects the memory region that holds the new program counter.
//
// `value` is the current MemBase plus the new 68000 program counter, as a plain 32-bit sum; the
// callback recovers the address as (value - (uint32_t)(uintptr_t)MemBase) & 0xFFFFFF. It stores
// the region's host base in `MemBase` (the host address that 68000 address 0 would have; for a
// mirror, chosen so that MemBase + address lands in the mirror's copy) and returns MemBase +
// address as the new PcPointer.
//
// Memory that code runs from holds the 68000's 16-bit words as host 16-bit values: the word at
// even address a is the host halfword at MemBase + a.
//
// Bounds: before calling RebasePc the core clears `PcStart` and `PcEnd`. The callback sets them
// to the first byte and one past the last byte of the host buffer the returned pointer lies in;
// every byte in [PcStart, PcEnd) must be readable. The core reads code only inside those bounds.
// When the callback leaves them null (unmapped space, I/O), or execution runs off either end
// (straight-line code, an 8-bit branch or DBcc across the edge), the core fetches the
// instruction's words through Fetch16 instead and asks RebasePc again at the next instruction.
// So no region needs guard padding, and no program can make the core read outside a buffer.
// A transfer to an address whose MemBase + address lies inside the buffer in use stays in it
// without asking again: RebasePc must give every such address that same buffer. A host that
// changes what a buffer holds clears PcStart and PcEnd, and the next transfer asks again.
using M68kRebaseFn = const uint8_t* (*)(uint32_t value);

// Called when an interrupt of this level is taken, after the core has cleared IrqLevel: the
// interrupting chip withdraws that request and may assert another (M68kSetIrq).
using M68kAckFn = void (*)(int32_t level);

struct M68kContext {
  uint32_t Regs[16];         // D0-D7, A0-A7; A7 is the current mode's stack pointer
  const uint8_t* PcPointer;  // MemBase + 68000 program counter (current between runs only)
  uint8_t SrHigh;            // T bit 7, S bit 5, mask bits 2-0 (always masked with 0xA7)
  uint8_t FlagX;             // X in bit 1
  uint8_t CondFlags;         // N bit 3, Z bit 2, C bit 1, V bit 0
  uint8_t IrqLevel;          // pending interrupt level, 0 for none
  uint32_t OtherSp;          // stack pointer of the mode that is not current
  uint32_t Stopped;          // non-zero from STOP until an interrupt is taken
  int32_t CyclesLeft;        // cycles left in the current slice
  const uint8_t* MemBase;    // host address of 68000 address 0 for the current code region
  M68kRebaseFn RebasePc;
  M68kReadFn Read8;
  M68kReadFn Read16;
  M68kReadFn Read32;
  M68kWriteFn Write8;
  M68kWriteFn Write16;
  M68kWriteFn Write32;
  M68kReadFn Fetch8;   // reads of operands addressed relative to the PC
  M68kReadFn Fetch16;  // also used to fetch code outside [PcStart, PcEnd)
  M68kReadFn Fetch32;
  const uint8_t* PcStart;  // bounds of the current code buffer, set by RebasePc (see above)
  const uint8_t* PcEnd;
  uint32_t Halted;         // non-zero after a double fault, until the next reset
  uint32_t PcHigh;         // bits 31-24 of the program counter, from the last transfer's target
  M68kAckFn InterruptAck;  // optional
  // Optional: work RAM (32 Ki 68000 words in host order, at 0xE00000-0xFFFFFF in every 64 KiB
  // mirror) and the handlers that read and write it as plain memory. While Read16, Read32,
  // Write16 and Write32 are those handlers, MOVEM moves its registers to and from a run inside
  // one mirror directly, as those handlers would.
  uint16_t* DirectRam;
  M68kReadFn DirectRead16;
  M68kReadFn DirectRead32;
  M68kWriteFn DirectWrite16;
  M68kWriteFn DirectWrite32;
};

extern M68kContext M68k;

// Zeroes the whole context, callbacks included.
void M68kClear();
// Builds the opcode table once; later calls do nothing.
void M68kInit();

// RebasePc for a host whose whole 24-bit space is one flat buffer of `size` bytes, 68000 words
// in host order: every program counter lies in that one region.
inline const uint8_t* M68kRebaseFlat(const uint8_t* memory, size_t size, uint32_t value) {
  const uint32_t address =
      (value - static_cast<uint32_t>(reinterpret_cast<uintptr_t>(M68k.MemBase))) & 0xFFFFFF;
  M68k.MemBase = memory;
  M68k.PcStart = memory;
  M68k.PcEnd = memory + size;
  return memory + address;
}

// The processor reset: D0-D4 = 0, not stopped or halted, SR high byte 0x27, A7 = Read32(0),
// PC = Read32(4).
void M68kReset();
// Runs whole instructions until the budget is spent; returns the cycles used (including the last
// instruction's overshoot). A negative budget runs nothing. A halted processor (double fault)
// spends the whole budget doing nothing.
int32_t M68kRun(int32_t budget);
// A debugger's instruction-granular stop. While set, M68kRun runs a form of its dispatch loop
// that calls the hook before each instruction (after an interrupt or exception entry has moved
// the program counter); a true return ends the slice there, that instruction not started and
// the whole budget counted as spent. Unset, M68kRun runs the loop without any such test.
using M68kStepFn = bool (*)();
extern M68kStepFn M68kStepHook;
// The program counter of the next instruction (32 bits, as the 68000 pushes it), and a new
// one set between instructions: the code region is selected for it as a jump would.
uint32_t M68kGetPc();
void M68kSetPc(uint32_t pc);
// Requests (1-7) or withdraws (0) an autovectored interrupt; returns 0.
int32_t M68kSetIrq(int32_t level);
// The word the 68000 has prefetched as the next one of its instruction stream: what the bus
// floats on lines the addressed chip does not drive (VDP status bits 15-10, the unused bits of
// the Z80 bus and reset registers). Safe to call from a bus handler in mid-instruction.
uint16_t M68kPrefetchWord();
// The first word of the instruction under way, in its code buffer (the dispatch loop's).
extern const uint8_t* M68kInstructionStart;
// Inside a bus handler: the 68000 cycles of the current instruction that come before the bus
// cycle under way, as far as its program fetches tell (4 for each extension word taken).
// Outside an instruction (exception processing after a jump) there is no such count.
inline int32_t M68kAccessLead() {
  const intptr_t words = (reinterpret_cast<intptr_t>(M68k.PcPointer) -
                          reinterpret_cast<intptr_t>(M68kInstructionStart)) /
                         2;
  return words >= 1 && words <= 5 ? static_cast<int32_t>(words - 1) * 4 : 0;
}
// Copies Regs and PcPointer to destination: 64 bytes of registers and the pointer, 68 bytes in
// all (the pointer's low 32 bits, in host order).
void M68kSnapshot(uint8_t* destination);
constexpr size_t kM68kSnapshotSize = 68;
// Writes or reads the whole 16-bit status register; a change of S swaps A7 and OtherSp.
void M68kSetSr(uint16_t sr);
uint16_t M68kGetSr();

// Loops that cannot change anything until an outside event. While M68kIdleSkip is set, a taken
// backward branch that closes such a loop (the same registers and flags at two passes in a row,
// a body that only reads work RAM or one chip register and works on data registers) advances
// it by the whole iterations that still fit the budget: the last one runs as usual, so the run
// ends on the instruction, the cycle and the values read it would have had.
extern bool M68kIdleSkip;
// Asked for a loop whose read is of a chip's register: how many of the next `count` iterations
// read what the last one read in the bits `tested` (of the value as read, `size` bytes wide:
// the bits that decide the loop's branch, or all of them). Iterations are `period` cycles long,
// the next one starts now and its read is `lead` cycles into it; `address` and `size` are the
// read's. Unset, such loops run as usual.
using M68kPollFn = int32_t (*)(uint32_t address, int32_t size, uint32_t tested, int32_t lead,
                               int32_t period, int32_t count);
extern M68kPollFn M68kPollIo;
// How many iterations apart a chip register's reads give the same value (1 while M68kPollIo
// answers for values that only time moves). Above 1, a loop is advanced only when its
// registers and flags come round to those of the pass that many before; the pass it is
// advanced to leaves what the pass a whole number of turns before it left, and M68kPollIo
// answers all or none of the count it is asked for.
extern int32_t M68kPollRepeat;
// With M68kPollRepeat at 1: a poll whose passes each leave what their read alone decides (a
// BTST of the register, or its MOVE into a data register then tests of that register, closed
// by BEQ, BNE, BMI or BPL) is advanced over reads that differ from the last only in bits the
// loop does not test, with no second pass needed to see that it repeats; the pass run after
// them writes all that they would have left.
extern bool M68kPollTested;
// With M68kPollRepeat at 1: a poll of a chip register seen in the last run goes on in this
// one, its passes timed over runs, instead of being found anew at each run.
extern bool M68kPollResume;
// Iterations advanced so far, for tests and profiles.
extern uint64_t M68kIdleIterations;

// The "cpu" save-state block.
constexpr size_t kM68kStateSize = 96;
void M68kStatePack(uint8_t* block);
void M68kStateUnpack(const uint8_t* block);

// Number of legal first words besides ILLEGAL (0x4AFC), checked when the table is built.
constexpr int kM68kLegalOpcodes = 45815;
