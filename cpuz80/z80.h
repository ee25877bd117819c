// The Z80 interpreter: the context record shared with the console's Z80 bus, its callbacks, and
// the run entry.
#pragma once

#include <bit>
#include <cstdint>
#include <type_traits>

static_assert(std::endian::native == std::endian::little,
              "register pairs assume a little-endian host");

// Register pair with byte halves; the low byte is C, E, L or the index register's low half.
union Z80Pair {
  uint16_t w;
  struct {
    uint8_t l, h;
  } b;
};

// The processor's registers, as the interpreter works on them and a state file saves them.
struct Z80Regs {
  Z80Pair bc, de, hl, ix, iy;
  uint8_t a, f;  // f holds every bit, undocumented 3 and 5 included
  uint16_t sp, pc;
  uint16_t wz;  // MEMPTR
  uint16_t af2, bc2, de2, hl2;
  uint8_t i;
  uint8_t r7;        // bit 7 of R, as last loaded by LD R,A
  uint32_t rCount;   // low 7 bits are R's counter, bumped once per opcode fetch
  uint8_t q;         // F if the last instruction wrote the flags, else 0 (shapes SCF/CCF)
  uint8_t qPrev;     // q of the instruction before the one executing
  uint8_t ei;        // the last instruction was EI: no interrupt before the next one ends
  uint8_t p;         // the last instruction was LD A,I or LD A,R
  uint64_t tstates;  // T-states executed since the last reset or state load, interrupts included
  // The run's budget as it stood when the instruction executing began: a memory or port
  // callback reads the Z80's time in the run from it (the budget it was given, less this).
  int32_t left;
  // Host memory that code fetches and stack accesses may reach directly, per 256-byte page;
  // a null page goes through MemRead8/MemWrite8 instead.
  uint8_t* codePage[256];
  uint8_t* stackPage[256];
};

// A poll as the loop short cut decoded it (z80_loops.cpp): the registers each of its
// instructions leaves, the same in every pass (the last, the branch, leaves the loop's fixed
// point), and what the decoding depended on. The last poll decoded is kept in the context, so
// that coming back to it costs a check of its code, registers and byte instead of a decoding.
struct Z80PollPlan {
  struct Step {
    uint8_t a, f, q, qPrev;
    uint16_t wz, pc;
    int32_t t;
    uint32_t fetches;
  } steps[3];
  int32_t loopT;
  uint32_t fetches;
  uint8_t count;
  uint8_t kept;    // in the context: a plan is there
  uint8_t skips;   // IdleLoops it was decoded under
  uint8_t source;  // where the byte's address comes from: 0 the code, 1 HL, 2 BC, 3 DE
  uint16_t head, address;
  uint8_t value;
  uint64_t code, codeMask;  // eight bytes from the loop's start, and those it spans
};

// Code that the poll decoding has found can never be a poll, whatever the registers and the
// byte it reads: its shape alone ruled it out (the loop short cut is asked again at every pass
// of a longer loop that branches back the same way, and answers from here).
struct Z80NotPoll {
  uint8_t kept;
  uint16_t head;
  uint64_t code, codeMask;  // as in Z80PollPlan: the bytes the decoding looked at
};

struct Z80Context {
  uint8_t IrqPending;  // interrupt request line, non-zero = asserted
  uint8_t IntFlags;    // bit 0 IFF1, bit 1 IFF2, bit 2 halted
  uint8_t IntMode;
  uint8_t IdleLoops;  // kZ80Skip* bits: the kinds of loop advanced at once
  uint32_t IrqVector;
  void (*IrqAcknowledged)();
  void (*MemWrite8)(uint8_t value, uint16_t address);
  void (*MemWrite16)(uint16_t value, uint16_t address);
  uint8_t (*PortRead)(uint16_t port);
  void (*PortWrite)(uint16_t port, uint8_t value);
  uint8_t (*MemRead8)(uint16_t address);
  uint16_t (*MemRead16)(uint16_t address);
  // On this host PC and SP stay 16-bit registers; these two say which host memory backs a
  // stack or code address: a pointer to the byte, or null when the access must go through
  // the memory callbacks. They are asked once per 256-byte page by Z80CoreMap.
  uint8_t* (*SpToHost)(uint16_t address);
  uint8_t* (*PcToHost)(uint16_t address);
  // What a read of a non-direct address gives, without the read's effects, when the value
  // cannot change before the run returns (nothing but the Z80 runs meanwhile); -1 where it may
  // change or the read has effects. Null: no such address.
  int (*SteadyPeek)(uint16_t address);
  Z80Regs Core;
  Z80PollPlan Poll;  // the last poll decoded
  Z80NotPoll NotPoll;  // the last code found not to be a poll
};

static_assert(std::is_standard_layout_v<Z80Context>);

// Flag bits of the Z80's own F register.
enum : uint8_t {
  kZ80FlagC = 0x01,
  kZ80FlagN = 0x02,
  kZ80FlagPV = 0x04,
  kZ80FlagX = 0x08,
  kZ80FlagH = 0x10,
  kZ80FlagY = 0x20,
  kZ80FlagZ = 0x40,
  kZ80FlagS = 0x80,
};

// The loops a run may advance in one step (IdleLoops), with the same registers, R, T-states
// and run end as instruction by instruction.
enum : uint8_t {
  kZ80SkipRamPolls = 0x01,     // a poll of direct memory that reads the same every pass
  kZ80SkipSteadyPolls = 0x02,  // a poll of an address SteadyPeek answers for
  kZ80SkipDelays = 0x04,       // a loop counting a register down, to its end
  kZ80SkipSelfJumps = 0x08,    // `jp $` and `jr $`, to the run's end
};

// Runs until the instruction that takes the budget below zero, or returns at once when the
// processor halts (or is halted and no interrupt is taken). Returns the T-states executed.
int32_t Z80Execute(Z80Context& c, int32_t cycles);

// Rebuilds the direct code and stack pages from PcToHost and SpToHost.
void Z80CoreMap(Z80Context& c);

// The saved words' flag order: bit 0 P/V, 1 C, 2 Z, 3 S, 4 H, 5 N.
uint8_t Z80FlagsToSaved(uint8_t f);
uint8_t Z80FlagsFromSaved(uint32_t saved);
// R as the processor would read it with LD A,R.
inline uint8_t Z80ReadR(const Z80Regs& r) {
  return static_cast<uint8_t>((r.r7 & 0x80) | (r.rCount & 0x7F));
}
