// The Z80's bus in the console: its context record, its memory and port map (RAM, FM ports and
// status, bank register, VDP ports, PSG, the banked window into 68000 space), the 68000's side of
// the same area and of the bus request and reset registers, bus arbitration, reset, slices, the
// vertical-blank interrupt and the "cpu_z80" save-state block.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cpuz80/z80.h"

extern Z80Context Z80;

constexpr size_t kZ80StateBlockSize = 96;
// The first four bytes of every "cpu_z80" block, as the file format has them.
constexpr uint8_t kZ80BlockTag[4] = {0x44, 0x72, 0x5A, 0x00};

int32_t Z80Setup();
int32_t Z80Reset();
// Runs the Z80 for a slice; returns the budget plus the bank window's waits the slice met, so
// a caller's account of Z80 time advances by what it asked for and the waits on top (a negative
// budget, left by the waits of earlier slices, runs nothing). Tests and benchmarks drive the Z80
// with it; the frame loops use Z80RunUntil.
int32_t Z80Run(int32_t cycles);
void Z80RaiseIrq();

// The Z80's bus and reset lines, and its time against the 68000's (accurate frame loop).
//
// Time is counted from the start of the frame: the Z80 in T-states (CyclesDoneZ80, which holds
// where the Z80 really is between runs, its last instruction's overshoot included), the machine
// in master cycles (core/machine_clock.h).
//
// The T-state of the frame that the access in progress falls on (ClockNow: the 68000's present
// for a 68000 access, the Z80's own for the Z80's); outside the accurate loop, the Z80's own.
int32_t Z80TimeNow();
// Whether a Z80 run is in progress: the access being made is the Z80's.
extern bool Z80RunInProgress;
inline bool Z80InRun() {
  return Z80RunInProgress;
}
// Where the Z80 is, in T-states from the frame's start: inside a run at the start of the
// instruction executing, the window's and ports' waits so far included; between runs,
// CyclesDoneZ80.
int32_t Z80Now();
// The T-states left of the run in progress at the start of the instruction executing, the waits
// so far taken off; 0 between runs.
int32_t Z80RunLeft();
// The Z80 waits `tstates` more in the run in progress (a VDP port not ready for it); the wait is
// counted once the run returns, as the window's are.
void Z80Wait(int32_t tstates);
// Brings the Z80 up to a T-state of the frame: it runs whole instructions while it may run
// (bus not taken, reset released, OptZ80 on), and time simply passes while it may not.
void Z80RunUntil(int32_t z80Time);
// Brings the Z80 up to the 68000's present, so that what one of them is about to touch of the
// other's (the Z80 area, its bus and reset lines) is as the other left it then: in the accurate
// loop to the 68000's cycle, in the fast one to its line (FastZ80CatchUp).
void Z80CatchUp();
// The master cycles the Z80's window accesses have held the 68000's bus since the last call
// (6.3 T-states each, in the accurate loop only), for the 68000 to lose; the count restarts.
int32_t Z80TakeWindowHold();
// The start of a frame, before the loop sets CyclesDoneZ80 to 0: times that lie past the end of
// the last frame (a bus grant still to come) move into the new one.
void Z80FrameBegin();
// Whether the Z80 executes: OptZ80 on, its bus not requested and its reset released.
bool Z80MayRun();
// Whether a 68000 address reaches what the Z80 sees: its memory area and the bus registers.
inline bool SharedWithZ80(uint32_t a) {
  return (a & 0xFF0000) == 0xA00000 || (a & 0xFFFC00) == 0xA11000;
}
// The 68000's accesses there (SharedWithZ80): Z80 RAM, the FM ports, the bank register, the PSG,
// BUSACK and the reset line. The 68000's bus brings the Z80 up to its present first (Z80CatchUp);
// the Z80's own window into this area does not, the Z80 being where it is. Read16 takes an even
// address; Write8 returns false for an address the Z80's side leaves to the rest of the bus.
uint8_t Z80AreaRead8(uint32_t address);
uint16_t Z80AreaRead16(uint32_t address);
bool Z80AreaWrite8(uint32_t address, uint8_t value);
// Set while the Z80-RAM poll answer has given its extra 0; not part of a save state.
extern uint32_t Z80PollFlag;

// The 68000's writes to the bus request (0xA11100) and reset (0xA11200) registers, bit 0.
void Z80BusRequestWrite(uint8_t bit);
void Z80ResetWrite(uint8_t bit);
// BUSACK as bit 0 of 0xA11100 reads: 0 once the Z80 has given its bus to the 68000.
uint8_t Z80BusAckBit();
// Whether the 68000 reaches Z80 RAM now: bus granted and reset released.
bool Z80RamReachable();
// The VDP releases the interrupt line; a Z80 that has not taken it by then misses it.
void Z80LowerIrq();
// The 96-byte block; Pack expects it zeroed.
int32_t Z80StatePack(uint8_t* block);
int32_t Z80StateUnpack(const uint8_t* block);

// What a Z80 context runs on: memory and port callbacks, and the host memory behind code and
// stack addresses (a pointer to the byte, or null for a page that goes through the callbacks).
struct Z80Wiring {
  uint8_t (*MemRead8)(uint16_t address);
  uint16_t (*MemRead16)(uint16_t address);
  void (*MemWrite8)(uint8_t value, uint16_t address);
  void (*MemWrite16)(uint16_t value, uint16_t address);
  uint8_t (*PortRead)(uint16_t port);
  void (*PortWrite)(uint16_t port, uint8_t value);
  uint8_t* (*ToHost)(uint16_t address);
};
// Puts the callbacks into the context and maps its direct code and stack pages from ToHost.
void Z80Attach(Z80Context& c, const Z80Wiring& w);

// The memory map as the Z80 sees it (the context's callbacks). Accesses through the banked
// window into 68000 space stall the Z80 for the extra T-states the console's arbiter takes.
uint8_t Z80MemRead8(uint16_t address);
uint16_t Z80MemRead16(uint16_t address);
void Z80MemWrite8(uint8_t value, uint16_t address);
void Z80MemWrite16(uint16_t value, uint16_t address);
