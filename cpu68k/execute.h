// What the instruction handlers share: operand access by addressing mode, condition codes, the
// status register, exception entry and the table-filling helpers. Internal to cpu68k/.
#pragma once

#include <cstdint>
#include <cstring>
#include <utility>

#include "cpu68k/m68k.h"

namespace m68k {

using Handler = void (*)(uint32_t op);

// Condition-code bits as kept in CondFlags (host order N Z C V).
constexpr uint8_t kN = 8, kZ = 4, kC = 2, kV = 1;
constexpr uint8_t kXBit = 2;  // bit 1 of FlagX

// Addressing modes; handlers are specialised on these.
enum Mode : int {
  kDn,
  kAn,
  kInd,      // (An)
  kPostInc,  // (An)+
  kPreDec,   // -(An)
  kDisp,     // d16(An)
  kIndex,    // d8(An,Xn)
  kAbsW,
  kAbsL,
  kPcDisp,   // d16(PC)
  kPcIndex,  // d8(PC,Xn)
  kImm,
  kModeCount
};

// Addressing-mode classes, as bit sets over Mode.
constexpr uint32_t kAll = 0xFFF;
constexpr uint32_t kData = kAll & ~(1u << kAn);
constexpr uint32_t kMemory = kData & ~(1u << kDn);
constexpr uint32_t kControl = (1u << kInd) | (1u << kDisp) | (1u << kIndex) | (1u << kAbsW) |
                              (1u << kAbsL) | (1u << kPcDisp) | (1u << kPcIndex);
constexpr uint32_t kAlterable = 0x1FF;
constexpr uint32_t kDataAlterable = kAlterable & ~(1u << kAn);
constexpr uint32_t kMemoryAlterable = kDataAlterable & ~(1u << kDn);

constexpr bool IsMemoryMode(int m) {
  return m != kDn && m != kAn && m != kImm;
}

// Effective-address cost added to an instruction's base cost.
constexpr int EaCycles(int m, int size) {
  constexpr int kWord[kModeCount] = {0, 0, 4, 4, 6, 8, 10, 8, 12, 8, 10, 4};
  constexpr int kLong[kModeCount] = {0, 0, 8, 8, 10, 12, 14, 12, 16, 12, 14, 8};
  return size == 4 ? kLong[m] : kWord[m];
}

template <int S>
constexpr uint32_t kMask = S == 1   ? 0xFFu
                           : S == 2 ? 0xFFFFu
                                    : 0xFFFFFFFFu;
template <int S>
constexpr uint32_t kMsb = 1u << (S * 8 - 1);

template <int S>
inline uint32_t SignExtend(uint32_t v) {
  if constexpr (S == 1) return static_cast<uint32_t>(static_cast<int8_t>(v));
  if constexpr (S == 2) return static_cast<uint32_t>(static_cast<int16_t>(v));
  return v;
}

inline uint32_t& D(uint32_t r) {
  return M68k.Regs[r];
}
inline uint32_t& A(uint32_t r) {
  return M68k.Regs[8 + r];
}

template <int S>
inline void SetD(uint32_t r, uint32_t v) {
  if constexpr (S == 4) {
    M68k.Regs[r] = v;
  } else {
    M68k.Regs[r] = (M68k.Regs[r] & ~kMask<S>) | (v & kMask<S>);
  }
}

// ---- Code fetch --------------------------------------------------------------------------------

inline uint32_t FetchWord() {
  uint16_t w;
  std::memcpy(&w, M68k.PcPointer, 2);
  M68k.PcPointer += 2;
  return w;
}
inline uint32_t FetchLong() {
  uint32_t hi = FetchWord();
  return (hi << 16) | FetchWord();
}

// The program counter's low 24 bits: PcPointer - MemBase.
inline uint32_t RawPc() {
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(M68k.PcPointer) -
                               reinterpret_cast<uintptr_t>(M68k.MemBase));
}
// The 68000's 32-bit program counter as it pushes it and adds it to PC-relative displacements:
// the bus shows 24 bits, but the register keeps the top byte of the last jump target (code
// entered at 0xFFFF0000 pushes 0xFFFFxxxx, code entered at 0x00FF0000 pushes 0x00FFxxxx).
inline uint32_t CurrentPc() {
  return M68k.PcHigh | (RawPc() & 0xFFFFFF);
}

// Short transfers (8-bit branches, DBcc) move the pointer without re-selecting the region; the
// dispatch loop notices when that leaves the code buffer.
inline void MovePc(int32_t delta) {
  M68k.PcPointer =
      reinterpret_cast<const uint8_t*>(reinterpret_cast<uintptr_t>(M68k.PcPointer) + delta);
}

// Whether `bytes` of code from p lie inside the current code buffer.
bool CodeInBuffer(const uint8_t* p, uint32_t bytes);
// A taken backward branch whose target is now the program counter: the loop's body is the
// `bodyBytes` before the branch, which has cost `branchCycles` (see M68kIdleSkip).
void LoopBranchTaken(uint32_t bodyBytes, uint32_t branchCycles);
// Forgets the loop seen last; the bodies refused are looked at again (their code compared with
// what was refused) before they are passed over in a new run: memory may have changed.
void ForgetLoop();
// A run of `budget` cycles starts (the loop seen last forgotten, unless it is a poll that may go
// on: see M68kPollResume), and one ends having taken `used` cycles.
void LoopRunStart(int32_t budget);
// The cycles the runs before this one took, and this run's budget: a pass's time counted over
// runs (the loop finder's), so a poll can be picked up in the run after the one it was seen in.
extern int64_t gRunsBefore;
extern int32_t gRunBudget;
inline void LoopRunEnd(int32_t used) {
  gRunsBefore += used;
  gRunBudget = 0;
}

// Loop bodies found not to be loops that can be advanced, by their code alone, kept by where
// they start with that code: the loops a program does its work in come back at every pass, and
// are passed over at the branch in each run once their code is seen unchanged in it.
constexpr uint32_t kMaxLoopBodyBytes = 24;  // the longest body looked at
struct RefusedLoop {
  const uint8_t* Start;
  uint32_t Bytes;
  uint64_t Run;  // the last run its code was seen in (gLoopRun)
  uint8_t Code[kMaxLoopBodyBytes];
};
constexpr uint32_t kRefusedLoops = 8;
extern RefusedLoop RefusedLoops[kRefusedLoops];
extern uint64_t gLoopRun;
inline RefusedLoop& RefusedLoopSlot(const uint8_t* start) {
  return RefusedLoops[(reinterpret_cast<uintptr_t>(start) >> 1) % kRefusedLoops];
}

// LoopBranchTaken, unless the body is longer than any looked at, or was refused and its code
// seen unchanged in this run.
inline void LoopBranch(uint32_t bodyBytes, uint32_t branchCycles) {
  if (bodyBytes > kMaxLoopBodyBytes) return;
  const RefusedLoop& r = RefusedLoopSlot(M68k.PcPointer);
  if (r.Start == M68k.PcPointer && r.Bytes == bodyBytes && r.Run == gLoopRun) return;
  LoopBranchTaken(bodyBytes, branchCycles);
}

// Transfer through RebasePc (jumps, long branches, returns, exceptions).
void JumpTo(uint32_t pc);
[[noreturn]] void JumpFault(uint32_t target, uint32_t pushedPc, int cycles);
// A transfer that raises the address error at an odd target, before anything else is done.
inline void JumpChecked(uint32_t target, uint32_t pushedPc, int cycles) {
  if (__builtin_expect(target & 1, 0)) JumpFault(target, pushedPc, cycles);
  JumpTo(target);
}

// ---- Bus access --------------------------------------------------------------------------------

template <int S>
inline uint32_t ReadMem(uint32_t a) {
  if constexpr (S == 1) return M68k.Read8(a) & 0xFF;
  if constexpr (S == 2) return M68k.Read16(a) & 0xFFFF;
  if constexpr (S == 4) return M68k.Read32(a);
}
template <int S>
inline uint32_t FetchMem(uint32_t a) {
  if constexpr (S == 1) return M68k.Fetch8(a) & 0xFF;
  if constexpr (S == 2) return M68k.Fetch16(a) & 0xFFFF;
  if constexpr (S == 4) return M68k.Fetch32(a);
}
template <int S>
inline void WriteMem(uint32_t a, uint32_t v) {
  if constexpr (S == 1) M68k.Write8(a, v);
  if constexpr (S == 2) M68k.Write16(a, v);
  if constexpr (S == 4) M68k.Write32(a, v);
}

// The work RAM words of a MOVEM's `bytes` from address a, when they lie inside one 64 KiB mirror
// and the memory handlers of size S are the plain ones the RAM was bound with (M68kContext's
// DirectRam); null otherwise.
template <int S>
inline uint16_t* DirectRamRun(uint32_t a, uint32_t bytes) {
  if (M68k.DirectRam == nullptr) return nullptr;
  if (S == 4 ? (M68k.Read32 != M68k.DirectRead32 || M68k.Write32 != M68k.DirectWrite32)
             : (M68k.Read16 != M68k.DirectRead16 || M68k.Write16 != M68k.DirectWrite16))
    return nullptr;
  const uint32_t at = a & 0xFFFFFF;
  if ((at & 0xE00000) != 0xE00000 || (at & 0xFFFF) + bytes > 0x10000) return nullptr;
  return M68k.DirectRam + ((at & 0xFFFF) >> 1);
}

// Brief extension word: index register in bits 15-12, long index when bit 11 is set, signed
// displacement in bits 7-0.
inline uint32_t IndexOffset(uint32_t ext) {
  uint32_t idx = M68k.Regs[ext >> 12];
  if (!(ext & 0x800)) idx = SignExtend<2>(idx);
  return idx + SignExtend<1>(ext);
}

// Address of a memory operand; steps the register for (An)+ and -(An). Byte steps through A7 are
// 2 so the stack stays word-aligned.
template <int M, int S>
inline uint32_t EaAddress(uint32_t reg) {
  static_assert(IsMemoryMode(M));
  if constexpr (M == kInd) {
    return A(reg);
  } else if constexpr (M == kPostInc) {
    uint32_t a = A(reg);
    A(reg) += (S == 1 && reg == 7) ? 2 : S;
    return a;
  } else if constexpr (M == kPreDec) {
    A(reg) -= (S == 1 && reg == 7) ? 2 : S;
    return A(reg);
  } else if constexpr (M == kDisp) {
    return A(reg) + SignExtend<2>(FetchWord());
  } else if constexpr (M == kIndex) {
    return A(reg) + IndexOffset(FetchWord());
  } else if constexpr (M == kAbsW) {
    return SignExtend<2>(FetchWord());
  } else if constexpr (M == kAbsL) {
    return FetchLong();
  } else if constexpr (M == kPcDisp) {
    uint32_t pc = CurrentPc();
    return pc + SignExtend<2>(FetchWord());
  } else {
    uint32_t pc = CurrentPc();
    return pc + IndexOffset(FetchWord());
  }
}

// ---- Address errors ----------------------------------------------------------------------------

// The access word of the group-0 frame: bit 4 set for a read; function code data or program (the
// supervisor bit is added from SR).
constexpr uint32_t kFaultRead = 0x10;
constexpr uint32_t kFaultData = 1;
constexpr uint32_t kFaultProgram = 2;
// The address-error exception: a word or long access at an odd address. Pushes the group-0 frame
// with the program counter pushedPc, charges `cycles` for the instruction up to the faulting
// access plus the exception, and leaves the instruction at once (unwinds to the dispatch loop).
// A fault while the frame is pushed (odd supervisor stack) halts the processor.
[[noreturn]] void AddressError(uint32_t address, uint32_t access, uint32_t pushedPc, int cycles);
// The same with the instruction word the chip holds by then, where it has already prefetched the
// next instruction's first word.
[[noreturn]] void AddressError(uint32_t address, uint32_t access, uint32_t pushedPc, int cycles,
                               uint16_t ir);
// Address of the first word of the running instruction.
uint32_t InstructionAddress();

// What the chip has spent when an operand access in mode M faults: the effective-address
// calculation before the access, then the exception (its first, faulting bus cycle included).
constexpr int kAddressErrorCycles = 58;
constexpr int FaultLeadCycles(int m) {
  return EaCycles(m, 2) - (m == kImm ? 0 : 4);
}
// Extension words mode M reads, and how far past them the pushed program counter lies.
constexpr int ExtensionWords(int m) {
  return m == kAbsL                                                                   ? 2
         : (m == kDisp || m == kIndex || m == kAbsW || m == kPcDisp || m == kPcIndex) ? 1
                                                                                      : 0;
}
constexpr int FaultPcOffset(int m, int size) {
  return m == kPreDec ? (size == 4 ? 2 : 4) : m == kAbsW ? 4 : m == kAbsL ? 6 : 2;
}

template <int M, int S>
[[gnu::noinline, gnu::cold]] void OperandFault(uint32_t reg, uint32_t addr, bool write) {
  // A long (An)+ steps the register only after its second word.
  if constexpr (M == kPostInc && S == 4) A(reg) -= 4;
  const uint32_t start = InstructionAddress();
  // Words read before this operand's own extension words (an immediate, a first operand's).
  const uint32_t before = (RawPc() - start) / 2 - 1 - ExtensionWords(M);
  const uint32_t access =
      (write ? 0 : kFaultRead) | ((M == kPcDisp || M == kPcIndex) ? kFaultProgram : kFaultData);
  AddressError(addr, access, start + 2 * before + FaultPcOffset(M, S),
               4 * static_cast<int>(before) + FaultLeadCycles(M) + kAddressErrorCycles);
}

// An operand in mode M of size S: constructing it computes the address (reading the extension
// words); Read and Write then access it. Read returns the value zero-extended to 32 bits.
template <int M, int S>
struct Ea {
  uint32_t reg;
  uint32_t addr = 0;
  explicit Ea(uint32_t r) : reg(r) {
    if constexpr (IsMemoryMode(M)) addr = EaAddress<M, S>(r);
  }
  uint32_t Read() const {
    if constexpr (S != 1 && IsMemoryMode(M)) {
      if (__builtin_expect(addr & 1, 0)) OperandFault<M, S>(reg, addr, false);
    }
    if constexpr (M == kDn) return D(reg) & kMask<S>;
    if constexpr (M == kAn) return A(reg) & kMask<S>;
    if constexpr (M == kImm) {
      if constexpr (S == 4) return FetchLong();
      return FetchWord() & kMask<S>;
    }
    if constexpr (M == kPcDisp || M == kPcIndex) return FetchMem<S>(addr);
    if constexpr (IsMemoryMode(M) && M != kPcDisp && M != kPcIndex) return ReadMem<S>(addr);
  }
  void Write(uint32_t v) const {
    if constexpr (S != 1 && IsMemoryMode(M)) {
      if (__builtin_expect(addr & 1, 0)) OperandFault<M, S>(reg, addr, true);
    }
    if constexpr (M == kDn) SetD<S>(reg, v);
    if constexpr (M == kAn) A(reg) = v;
    if constexpr (IsMemoryMode(M)) WriteMem<S>(addr, v);
  }
};

// Immediate operand of size S (byte immediates are the low byte of their word).
template <int S>
inline uint32_t FetchImm() {
  if constexpr (S == 4) return FetchLong();
  return FetchWord() & kMask<S>;
}

inline void Charge(int cycles) {
  M68k.CyclesLeft -= cycles;
}

// ---- Condition codes ---------------------------------------------------------------------------

template <int S>
inline uint8_t FlagsNZ(uint32_t r) {
  r &= kMask<S>;
  return static_cast<uint8_t>(((r & kMsb<S>) ? kN : 0) | (r == 0 ? kZ : 0));
}
inline uint32_t FlagXSet() {
  return (M68k.FlagX >> 1) & 1;
}

template <int S>
inline uint32_t AddFlags(uint32_t d, uint32_t s) {
  d &= kMask<S>;
  s &= kMask<S>;
  uint64_t wide = static_cast<uint64_t>(d) + s;
  uint32_t r = static_cast<uint32_t>(wide) & kMask<S>;
  uint8_t f = FlagsNZ<S>(r) | (((wide >> (S * 8)) & 1) ? kC : 0) |
              ((~(d ^ s) & (d ^ r) & kMsb<S>) ? kV : 0);
  M68k.CondFlags = f;
  M68k.FlagX = f;
  return r;
}
template <int S>
inline uint8_t SubFlagsOnly(uint32_t d, uint32_t s, uint32_t& r) {
  d &= kMask<S>;
  s &= kMask<S>;
  r = (d - s) & kMask<S>;
  return FlagsNZ<S>(r) | (s > d ? kC : 0) | (((d ^ s) & (d ^ r) & kMsb<S>) ? kV : 0);
}
template <int S>
inline uint32_t SubFlags(uint32_t d, uint32_t s) {
  uint32_t r;
  uint8_t f = SubFlagsOnly<S>(d, s, r);
  M68k.CondFlags = f;
  M68k.FlagX = f;
  return r;
}
template <int S>
inline void CmpFlags(uint32_t d, uint32_t s) {
  uint32_t r;
  M68k.CondFlags = SubFlagsOnly<S>(d, s, r);
}
// ADDX, SUBX, NEGX: Z is only cleared, so a multi-precision chain tests the whole number.
template <int S>
inline uint32_t AddxFlags(uint32_t d, uint32_t s) {
  d &= kMask<S>;
  s &= kMask<S>;
  uint64_t wide = static_cast<uint64_t>(d) + s + FlagXSet();
  uint32_t r = static_cast<uint32_t>(wide) & kMask<S>;
  uint8_t f = static_cast<uint8_t>(((r & kMsb<S>) ? kN : 0) | (r == 0 ? (M68k.CondFlags & kZ) : 0) |
                                   (((wide >> (S * 8)) & 1) ? kC : 0) |
                                   ((~(d ^ s) & (d ^ r) & kMsb<S>) ? kV : 0));
  M68k.CondFlags = f;
  M68k.FlagX = f;
  return r;
}
template <int S>
inline uint32_t SubxFlags(uint32_t d, uint32_t s) {
  d &= kMask<S>;
  s &= kMask<S>;
  uint32_t x = FlagXSet();
  uint32_t r = (d - s - x) & kMask<S>;
  bool borrow = static_cast<uint64_t>(s) + x > d;
  uint8_t f = static_cast<uint8_t>(((r & kMsb<S>) ? kN : 0) | (r == 0 ? (M68k.CondFlags & kZ) : 0) |
                                   (borrow ? kC : 0) | (((d ^ s) & (d ^ r) & kMsb<S>) ? kV : 0));
  M68k.CondFlags = f;
  M68k.FlagX = f;
  return r;
}

template <int CC>
inline bool TestCondition() {
  const uint8_t f = M68k.CondFlags;
  const bool n = f & kN, z = f & kZ, c = f & kC, v = f & kV;
  if constexpr (CC == 0) return true;
  if constexpr (CC == 1) return false;
  if constexpr (CC == 2) return !c && !z;
  if constexpr (CC == 3) return c || z;
  if constexpr (CC == 4) return !c;
  if constexpr (CC == 5) return c;
  if constexpr (CC == 6) return !z;
  if constexpr (CC == 7) return z;
  if constexpr (CC == 8) return !v;
  if constexpr (CC == 9) return v;
  if constexpr (CC == 10) return !n;
  if constexpr (CC == 11) return n;
  if constexpr (CC == 12) return n == v;
  if constexpr (CC == 13) return n != v;
  if constexpr (CC == 14) return !z && n == v;
  if constexpr (CC == 15) return z || n != v;
}

// ---- Status register and exceptions -----------------------------------------------------------

uint16_t GetSr();
// Condition-code register alone: X N Z V C from the low five bits.
void SetCcr(uint32_t ccr);
// Whole SR from inside an instruction: swaps the stack pointers when S changes. The caller tests
// for an interrupt afterwards where the instruction requires it.
void WriteSr(uint32_t sr);
inline bool Supervisor() {
  return M68k.SrHigh & 0x20;
}

// Tests the pending level against the mask and takes the interrupt if accepted.
void CheckInterrupt();
void TakeInterrupt(int level);
// Enters the exception whose vector lies at vectorAddress, pushing pushedPc, and charges
// `cycles` for the instruction and the exception together.
void TakeException(uint32_t vectorAddress, uint32_t pushedPc, int cycles);
// The exception's own first fetch at an odd handler address raises the address error (JumpFault:
// `cycles` is what the instruction has spent before that fetch).

// Exceptions that push the instruction's own address (illegal, privilege, line A/F).
inline uint32_t InstructionPc() {
  return CurrentPc() - 2;
}
void PrivilegeViolation();

// ---- Table filling -----------------------------------------------------------------------------

// Stores a handler for one first word; a slot filled twice is a fatal construction error.
void Put(uint32_t op, Handler h);

// The 6-bit EA fields (mode << 3 | register) that encode mode M.
template <int M, typename F>
inline void ForEaFields(F&& f) {
  if constexpr (M < kAbsW) {
    for (uint32_t r = 0; r < 8; ++r) f((static_cast<uint32_t>(M) << 3) | r);
  } else {
    f(0x38u | static_cast<uint32_t>(M - kAbsW));
  }
}

template <uint32_t Set, int M, typename F>
inline void CallIfInSet(F& f) {
  if constexpr ((Set >> M) & 1) f.template operator()<M>();
}
// Calls f.template operator()<M>() for each mode M in Set.
template <uint32_t Set, typename F>
inline void ForModes(F&& f) {
  [&]<int... M>(std::integer_sequence<int, M...>) {
    (CallIfInSet<Set, M>(f), ...);
  }
  (std::make_integer_sequence<int, kModeCount>{});
}
template <typename F>
inline void ForSizes(F&& f) {
  f.template operator()<1>();
  f.template operator()<2>();
  f.template operator()<4>();
}
template <int N, typename F>
inline void ForIndex(F&& f) {
  [&]<int... I>(std::integer_sequence<int, I...>) {
    (f.template operator()<I>(), ...);
  }
  (std::make_integer_sequence<int, N>{});
}
// Encoding of sizes 1, 2, 4 in the usual two-bit field (00, 01, 10).
constexpr uint32_t SizeField(int s) {
  return s == 1 ? 0u : s == 2 ? 1u : 2u;
}

void RegisterMoveOps();
void RegisterArithOps();
void RegisterLogicOps();
void RegisterBitOps();
void RegisterShiftOps();
void RegisterFlowOps();
void RegisterSystemOps();

}  // namespace m68k
