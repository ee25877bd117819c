// The 68000 context and its operations: reset, the dispatch loop with its cycle budget, code
// regions and their bounds, interrupts, exception entry, and the "cpu" save-state block.
#include "cpu68k/m68k.h"

#include <csetjmp>
#include <cstring>

#include "cpu68k/execute.h"
#include "cpu68k/opcode_table.h"

M68kContext M68k;

namespace m68k {
namespace {

// The longest instruction is 10 bytes (MOVE.L #imm,abs.L): with this many readable bytes at
// PcPointer a handler never reads past the buffer.
constexpr uintptr_t kMaxInstructionBytes = 10;

// Code bounds in a form the dispatch loop tests with one compare: PcPointer is usable while
// PcPointer - gCodeStart <= gCodeSpan.
uintptr_t gCodeStart = 0;
uintptr_t gCodeSpan = 0;
// Set while the bounds are a region's (RebasePc's), not the fallback's one instruction.
bool gInRegion = false;

// The running instruction's first word, and where an address error leaves the instruction for.
const uint8_t*& gInstruction = M68kInstructionStart;
jmp_buf gFaultExit;

// Words of one instruction fetched through Fetch16, for code outside any known buffer.
alignas(4) uint16_t gFallbackCode[kMaxInstructionBytes / 2];

bool PcUsable() {
  return reinterpret_cast<uintptr_t>(M68k.PcPointer) - gCodeStart <= gCodeSpan;
}

// Fetches the instruction at the current program counter through the bus into gFallbackCode and
// points the context there. Executing it leaves the little buffer, so the next dispatch comes
// back here or, after a transfer, to a real region.
void UseFallbackCode() {
  const uint32_t pc = RawPc();
  for (uint32_t i = 0; i < kMaxInstructionBytes / 2; ++i) {
    gFallbackCode[i] = M68k.Fetch16 ? static_cast<uint16_t>(M68k.Fetch16(pc + 2 * i)) : 0;
  }
  const uintptr_t base = reinterpret_cast<uintptr_t>(gFallbackCode);
  M68k.MemBase = reinterpret_cast<const uint8_t*>(base - pc);
  M68k.PcPointer = reinterpret_cast<const uint8_t*>(base);
  gCodeStart = base;
  gCodeSpan = 0;
  gInRegion = false;
}

// Asks RebasePc for the region of pc (relative to the current MemBase) and takes the bounds it
// reports.
void Rebase(uint32_t pc) {
  M68k.PcHigh = pc & 0xFF000000;
  const uint32_t value = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(M68k.MemBase) + pc);
  M68k.PcStart = nullptr;
  M68k.PcEnd = nullptr;
  const uint8_t* mem = M68k.RebasePc ? M68k.RebasePc(value) : nullptr;
  if (mem == nullptr) {
    // No region: keep MemBase + pc meaningful so the fallback fetches the right address.
    M68k.PcPointer = reinterpret_cast<const uint8_t*>(reinterpret_cast<uintptr_t>(M68k.MemBase) +
                                                      (pc & 0xFFFFFF));
    UseFallbackCode();
    return;
  }
  M68k.PcPointer = mem;
  const uintptr_t start = reinterpret_cast<uintptr_t>(M68k.PcStart);
  const uintptr_t end = reinterpret_cast<uintptr_t>(M68k.PcEnd);
  if (start != 0 && end >= start + kMaxInstructionBytes) {
    gCodeStart = start;
    gCodeSpan = end - start - kMaxInstructionBytes;
    gInRegion = true;
  } else {
    gCodeStart = 0;
    gCodeSpan = 0;
    gInRegion = false;
  }
  if (!PcUsable()) UseFallbackCode();
}

// Dispatch found PcPointer outside the buffer (or too near its end): select the region again.
[[gnu::noinline]] void LeaveBuffer() {
  Rebase(CurrentPc());
}

inline void Exchange(uint32_t& a, uint32_t& b) {
  uint32_t t = a;
  a = b;
  b = t;
}

void SetSrBits(uint32_t sr) {
  const bool wasSupervisor = Supervisor();
  M68k.SrHigh = static_cast<uint8_t>((sr >> 8) & 0xA7);
  SetCcr(sr);
  if (wasSupervisor != Supervisor()) Exchange(A(7), M68k.OtherSp);
}

// A double fault: the processor stops on the spot until reset; the slice ends.
[[noreturn]] void Halt() {
  M68k.Halted = 1;
  M68k.Stopped = 0;
  longjmp(gFaultExit, 1);
}

// Enters supervisor mode for an exception and checks the stack: pushing a frame to an odd
// supervisor stack faults, and the address-error frame itself would fault the same way.
void EnterSupervisor() {
  if (!Supervisor()) Exchange(A(7), M68k.OtherSp);
  M68k.SrHigh = static_cast<uint8_t>((M68k.SrHigh & 0x27) | 0x20);
  if (A(7) & 1) Halt();
}

void PushFrame(uint32_t pc, uint16_t sr) {
  EnterSupervisor();
  A(7) -= 4;
  M68k.Write32(A(7), pc);
  A(7) -= 2;
  M68k.Write16(A(7), sr);
}

}  // namespace

bool CodeInBuffer(const uint8_t* p, uint32_t bytes) {
  const uintptr_t offset = reinterpret_cast<uintptr_t>(p) - gCodeStart;
  return gCodeSpan != 0 && offset <= gCodeSpan &&
         offset + bytes <= gCodeSpan + kMaxInstructionBytes;
}

uint32_t InstructionAddress() {
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(gInstruction) -
                               reinterpret_cast<uintptr_t>(M68k.MemBase));
}

void AddressError(uint32_t address, uint32_t access, uint32_t pushedPc, int cycles) {
  uint16_t ir;
  std::memcpy(&ir, gInstruction, 2);
  AddressError(address, access, pushedPc, cycles, ir);
}

namespace {

// The group-0 frame on the supervisor stack, supervisor mode entered; returns the handler.
uint32_t PushAddressErrorFrame(uint32_t address, uint32_t access, uint32_t pushedPc, uint16_t ir) {
  const uint16_t sr = GetSr();
  const uint32_t status = (ir & 0xFFE0u) | access | (Supervisor() ? 4u : 0u);
  M68k.SrHigh &= 0x7F;
  EnterSupervisor();
  // The chip's order: PC low, SR, PC high, instruction word, address low, access word, address
  // high.
  const uint32_t sp = A(7) - 14;
  A(7) = sp;
  M68k.Write16(sp + 12, pushedPc & 0xFFFF);
  M68k.Write16(sp + 8, sr);
  M68k.Write16(sp + 10, pushedPc >> 16);
  M68k.Write16(sp + 6, ir);
  M68k.Write16(sp + 4, address & 0xFFFF);
  M68k.Write16(sp + 0, status);
  M68k.Write16(sp + 2, address >> 16);
  return M68k.Read32(0x0C);
}

}  // namespace

void AddressError(uint32_t address, uint32_t access, uint32_t pushedPc, int cycles, uint16_t ir) {
  const uint32_t target = PushAddressErrorFrame(address, access, pushedPc, ir);
  M68k.CyclesLeft -= cycles;
  // The handler's first fetch at an odd address faults inside the fault: a double fault.
  if (target & 1) Halt();
  Rebase(target);
  longjmp(gFaultExit, 1);
}

void JumpTo(uint32_t pc) {
  // A target inside the region in use is where RebasePc would put it (see M68kRebaseFn), with
  // the same bounds around it: only the pointer and the top byte move. Bounds cleared since
  // (PcStart null: the memory map behind the region changed) are asked for again.
  const uintptr_t at = reinterpret_cast<uintptr_t>(M68k.MemBase) + (pc & 0xFFFFFF);
  if (gInRegion && M68k.PcStart != nullptr && at - gCodeStart <= gCodeSpan) {
    M68k.PcHigh = pc & 0xFF000000;
    M68k.PcPointer = reinterpret_cast<const uint8_t*>(at);
    return;
  }
  Rebase(pc);
}

uint16_t GetSr() {
  const uint8_t f = M68k.CondFlags;
  return static_cast<uint16_t>((M68k.SrHigh << 8) | ((M68k.FlagX & kXBit) ? 0x10 : 0) |
                               ((f & kN) ? 8 : 0) | ((f & kZ) ? 4 : 0) | ((f & kV) ? 2 : 0) |
                               ((f & kC) ? 1 : 0));
}

void SetCcr(uint32_t ccr) {
  M68k.FlagX = static_cast<uint8_t>(ccr >> 3);
  M68k.CondFlags = static_cast<uint8_t>((ccr & 0xC) | ((ccr & 1) << 1) | ((ccr >> 1) & 1));
}

void WriteSr(uint32_t sr) {
  SetSrBits(sr);
}

void CheckInterrupt() {
  const int level = M68k.IrqLevel;
  if (level != 0 && (level > 6 || level > (M68k.SrHigh & 7))) TakeInterrupt(level);
}

void TakeInterrupt(int level) {
  const uint16_t sr = GetSr();
  M68k.SrHigh &= 0x7F;
  PushFrame(CurrentPc(), sr);
  uint32_t target = M68k.Read32(0x60 + 4 * static_cast<uint32_t>(level));
  // An autovector that was never set up goes to the uninitialised-interrupt vector.
  if (target == 0) target = M68k.Read32(0x3C);
  M68k.SrHigh = static_cast<uint8_t>(level | 0x20);
  M68k.Stopped = 0;
  M68k.IrqLevel = 0;
  if (M68k.InterruptAck) M68k.InterruptAck(level);
  if (target & 1) JumpFault(target, CurrentPc(), 44 - 8);
  JumpTo(target);
  M68k.CyclesLeft -= 44;
}

void TakeException(uint32_t vectorAddress, uint32_t pushedPc, int cycles) {
  const uint16_t sr = GetSr();
  M68k.SrHigh &= 0x7F;
  PushFrame(pushedPc, sr);
  const uint32_t target = M68k.Read32(vectorAddress);
  if (target & 1) JumpFault(target, pushedPc, cycles - 8);
  JumpTo(target);
  Charge(cycles);
}

void JumpFault(uint32_t target, uint32_t pushedPc, int cycles) {
  AddressError(target, kFaultRead | kFaultProgram, pushedPc, cycles + kAddressErrorCycles);
}

void PrivilegeViolation() {
  TakeException(0x20, InstructionPc(), 34);
}

}  // namespace m68k

using namespace m68k;

void M68kClear() {
  std::memset(&M68k, 0, sizeof M68k);
  gInRegion = false;
}

void M68kInit() {
  BuildOpcodeTable();
}

void M68kReset() {
  ForgetLoop();
  for (int i = 0; i < 5; ++i) M68k.Regs[i] = 0;
  M68k.Stopped = 0;
  M68k.Halted = 0;
  M68k.SrHigh = 0x27;
  A(7) = M68k.Read32(0);
  M68k.MemBase = nullptr;
  const uint32_t pc = M68k.Read32(4);
  if (pc & 1) {
    // The first fetch, at an odd reset address, raises the address error: its frame goes to
    // the stack just loaded (the odd address as the program counter, no instruction word yet),
    // and an odd handler or stack halts the chip as any double fault does.
    if (A(7) & 1) {
      M68k.Halted = 1;
      Rebase(pc & ~1u);
      return;
    }
    const uint32_t target = PushAddressErrorFrame(pc, kFaultRead | kFaultProgram, pc, 0);
    if (target & 1) {
      M68k.Halted = 1;
      Rebase(target & ~1u);
      return;
    }
    Rebase(target);
    return;
  }
  Rebase(pc);
}

namespace {

// The dispatch loop; the debug form asks M68kStepHook before each instruction, so the plain
// form carries no per-instruction test for it.
template <bool kDebug>
int32_t RunSlice(int32_t budget) {
  M68k.CyclesLeft = budget;
  LoopRunStart(budget);
  // An address error unwinds to here with its frame pushed; a double fault with Halted set.
  if (setjmp(gFaultExit) == 0) CheckInterrupt();
  if (M68k.Halted || M68k.Stopped) {
    // A fault that halts mid-slice may have spent more than the budget.
    const int32_t used = budget - M68k.CyclesLeft;
    M68k.CyclesLeft = 0;
    ForgetLoop();
    LoopRunEnd(0);
    return used > 0 && used > budget ? used : budget;
  }
  // The context, the table and the instruction's start held where the handlers' calls keep
  // them, not looked up again for each instruction.
  M68kContext* m = &M68k;
  Handler* table = OpcodeTable;
  const uint8_t** instruction = &gInstruction;
  // Opaque to the compiler, so it keeps them in registers instead of forming each address again.
  asm("" : "+r"(m), "+r"(table), "+r"(instruction));
  while (m->CyclesLeft >= 0) {
    const uint8_t* pc = m->PcPointer;
    if (__builtin_expect(reinterpret_cast<uintptr_t>(pc) - gCodeStart > gCodeSpan, 0)) {
      LeaveBuffer();
      pc = m->PcPointer;
    }
    if constexpr (kDebug) {
      if (M68kStepHook && M68kStepHook()) {
        // The debugger ends the slice before this instruction: its whole budget counts as
        // spent, so a scheduler waiting for the 68000 to reach a time always moves on.
        m->CyclesLeft = -1;
        break;
      }
    }
    if constexpr (kDebug) pc = m->PcPointer;  // the hook may have moved it
    *instruction = pc;
    uint16_t op;
    std::memcpy(&op, pc, 2);
    m->PcPointer = pc + 2;
    table[op](op);
  }
  LoopRunEnd(budget - M68k.CyclesLeft);
  return budget - M68k.CyclesLeft;
}

}  // namespace

M68kStepFn M68kStepHook;
const uint8_t* M68kInstructionStart = nullptr;

int32_t M68kRun(int32_t budget) {
  return M68kStepHook ? RunSlice<true>(budget) : RunSlice<false>(budget);
}

uint32_t M68kGetPc() {
  return CurrentPc();
}

void M68kSetPc(uint32_t pc) {
  ForgetLoop();
  Rebase(pc);
}

int32_t M68kSetIrq(int32_t level) {
  M68k.IrqLevel = static_cast<uint8_t>(level & 7);
  return 0;
}

uint16_t M68kPrefetchWord() {
  // Inside a code buffer the next word is at PcPointer; elsewhere (and near a buffer's end) it
  // is read through the bus, as the processor's own prefetch would have read it.
  if (PcUsable()) {
    uint16_t w;
    std::memcpy(&w, M68k.PcPointer, 2);
    return w;
  }
  // Code running from the bus registers themselves would float its own prefetch: such a
  // nested read answers all ones instead of asking again.
  static bool reading = false;
  if (reading || !M68k.Fetch16) return 0xFFFF;
  reading = true;
  const uint16_t w = static_cast<uint16_t>(M68k.Fetch16(RawPc() & 0xFFFFFE));
  reading = false;
  return w;
}

void M68kSnapshot(uint8_t* destination) {
  std::memcpy(destination, M68k.Regs, 64);
  const uint32_t pointer = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(M68k.PcPointer));
  std::memcpy(destination + 64, &pointer, 4);
}

void M68kSetSr(uint16_t sr) {
  ForgetLoop();
  SetSrBits(sr);
}

uint16_t M68kGetSr() {
  return GetSr();
}

namespace {

void PutLe32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
uint32_t GetLe32(const uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// Bytes 76-95 of the block were always zero. Behind this marker they carry what the original
// layout lacked (X, the stopped state, the pending level and the halted state), so a state
// resumes exactly; a block without it is read by the original rules and leaves those fields
// alone. Bytes 64-67 hold the whole 32-bit program counter (older blocks: its low 24 bits).
constexpr uint8_t kStateMarker[4] = {'M', 'V', 'X', '1'};
constexpr size_t kMarkerOffset = 76;

}  // namespace

void M68kStatePack(uint8_t* block) {
  std::memset(block, 0, kM68kStateSize);
  for (int i = 0; i < 16; ++i) PutLe32(block + 4 * i, M68k.Regs[i]);
  PutLe32(block + 64, CurrentPc());
  block[68] = M68k.CondFlags;
  block[69] = M68k.SrHigh;
  PutLe32(block + 72, M68k.OtherSp);
  std::memcpy(block + kMarkerOffset, kStateMarker, 4);
  block[80] = M68k.FlagX & kXBit;
  block[81] = M68k.Stopped ? 1 : 0;
  block[82] = M68k.IrqLevel & 7;
  block[83] = M68k.Halted ? 1 : 0;
}

void M68kStateUnpack(const uint8_t* block) {
  ForgetLoop();
  for (int i = 0; i < 16; ++i) M68k.Regs[i] = GetLe32(block + 4 * i);
  M68k.MemBase = nullptr;
  Rebase(GetLe32(block + 64));
  M68k.CondFlags = block[68] & 0x0F;
  M68k.SrHigh = block[69] & 0xA7;
  M68k.OtherSp = GetLe32(block + 72);
  if (std::memcmp(block + kMarkerOffset, kStateMarker, 4) == 0) {
    M68k.FlagX = block[80] & kXBit;
    M68k.Stopped = block[81] ? 1 : 0;
    M68k.IrqLevel = block[82] & 7;
    M68k.Halted = block[83] ? 1 : 0;
  }
}
