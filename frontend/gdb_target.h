// The machine as a debugger's target: the 68000's registers and address space (with the VDP's
// memories at pseudo-addresses), breakpoints and watchpoints, and run control with reverse
// execution. The machine stops either before an instruction (inside a frame, through the
// 68000's step hook) or between frames; the stop handler then decides how it goes on.
#pragma once

#include <cstdint>

// Where GDB finds the VDP's memories: bytes in the order the VDP addresses them (words
// big-endian, as the 68000 would read them).
constexpr uint32_t kGdbVramBase = 0x01000000;   // 64 KiB
constexpr uint32_t kGdbCramBase = 0x01010000;   // 128 bytes, 64 words 0000BBB0GGG0RRR0
constexpr uint32_t kGdbVsramBase = 0x01020000;  // 80 bytes, 40 words
constexpr uint32_t kGdbVramSize = 0x10000;
constexpr uint32_t kGdbCramSize = 0x80;
constexpr uint32_t kGdbVsramSize = 0x50;

// Registers in GDB's m68k order, then the two stack pointers.
enum : int32_t {
  kGdbRegD0 = 0,
  kGdbRegA0 = 8,
  kGdbRegA7 = 15,  // the active stack pointer
  kGdbRegSr = 16,
  kGdbRegPc = 17,
  kGdbRegUsp = 18,
  kGdbRegSsp = 19,
  kGdbRegCount = 20,
};

enum class GdbStopKind : uint8_t {
  Initial,       // attached: before the next instruction, nothing reported until asked
  Breakpoint,    // the program counter reached a breakpoint
  Watchpoint,    // the instruction before accessed a watched range
  Step,          // one instruction done (forward or backward)
  Interrupt,     // the client asked (Ctrl-C)
  Frame,         // a frame ended (monitor frame)
  Reset,         // the machine was reset, before its first instruction (monitor reset)
  HistoryBegin,  // going backward reached the start of the recording
  Exited,        // the run is over (headless frame count reached)
};

enum class GdbWatchKind : uint8_t { Write = 2, Read = 3, Access = 4 };

struct GdbStop {
  GdbStopKind Kind = GdbStopKind::Initial;
  GdbWatchKind Watch = GdbWatchKind::Write;
  uint32_t WatchAddress = 0;  // as the client gave it
};

enum class GdbResume : uint8_t {
  Continue,
  Step,
  ReverseStep,
  ReverseContinue,
  RunFrame,  // to the end of the frame (breakpoints still stop it)
  Reset,     // reset the machine and stop before its first instruction
  Detach,    // run on freely; the hook goes at the next frame
  End,       // the session ends: the frame finishes without stops
};

// Called with the machine stopped; returns how it goes on. Memory and registers may be read
// and written meanwhile.
using GdbStopFn = GdbResume (*)(const GdbStop& stop);
// Called between frames while the machine runs; true asks for a stop there (Ctrl-C).
using GdbPollFn = bool (*)();

// Attaching installs the step hook and starts a recording; the machine stops at the next
// frame start (GdbStopKind::Initial). Detaching removes every breakpoint, watchpoint and hook.
void GdbTargetAttach(GdbStopFn onStop, GdbPollFn onPoll);
void GdbTargetDetach();
bool GdbTargetAttached();
// Runs one frame in place of CoreFrame while attached (or CoreFrame itself otherwise): stops,
// the recording, replays and reverse execution happen inside.
int32_t GdbTargetFrame();
// Reports the end of the run to a waiting handler (GdbStopKind::Exited) and detaches.
void GdbTargetExit();
// The run should end (the client is gone or asked): true once a handler returned End.
bool GdbTargetEnded();

// Instructions run since the attach, and the frame about to run or running.
uint64_t GdbTargetPosition();
uint64_t GdbTargetFrameIndex();

// Registers: false for a number outside kGdbRegCount. A write ends the reverse history.
bool GdbRegRead(int32_t reg, uint32_t* value);
bool GdbRegWrite(int32_t reg, uint32_t value);
// Memory of the 68000's space and the pseudo-addresses, without side effects: false when no
// byte of the first address can be read (unmapped pseudo-space).
bool GdbMemRead(uint32_t address, uint8_t* value);
// A write: memory behind the bus and the VDP's memories only (chip registers refuse it); it
// ends the reverse history.
bool GdbMemWrite(uint32_t address, uint8_t value);

// Breakpoints on even addresses (an odd one is refused); hardware and software ones are the
// same. Watchpoints on work RAM (any mirror) and battery RAM.
bool GdbBreakInsert(uint32_t address);
bool GdbBreakRemove(uint32_t address);
bool GdbWatchInsert(GdbWatchKind kind, uint32_t address, uint32_t length);
bool GdbWatchRemove(GdbWatchKind kind, uint32_t address, uint32_t length);
void GdbBreakClearAll();
