// Program flow: Bcc, BRA, BSR, DBcc, Scc, JMP, JSR, RTS, RTR, RTE, TRAP and TRAPV.
#include "cpu68k/execute.h"

namespace m68k {
namespace {

// An odd stack pointer faults on the push's first word write.
[[gnu::noinline, gnu::cold]] void PushFault(uint32_t address) {
  AddressError(address, kFaultData, CurrentPc(), kAddressErrorCycles);
}
inline void Push32(uint32_t v) {
  if (__builtin_expect(A(7) & 1, 0)) PushFault(A(7) - 4);
  A(7) -= 4;
  M68k.Write32(A(7), v);
}

enum Displacement : int { kShort, kShortOdd, kWord };

// Bcc, BRA (condition 0) and BSR (condition 1). The target is the address of the word after the
// opcode plus the displacement. A displacement byte of 0x00 reads a word; only that form
// re-selects the region. An odd target faults at the first fetch there: Bcc pushes the address
// after the opcode, BSR (whose return address is already on the stack) the target itself.
template <int CC, int W>
void Branch(uint32_t op) {
  const uint32_t base = CurrentPc();
  int32_t disp;
  if constexpr (W == kWord) {
    disp = static_cast<int16_t>(FetchWord());
  } else {
    disp = static_cast<int8_t>(op & 0xFF);
  }
  const uint32_t target = base + static_cast<uint32_t>(disp);
  if constexpr (CC == 1) {
    Push32(CurrentPc());
  } else if constexpr (CC != 0) {
    if (!TestCondition<CC>()) {
      Charge(W == kWord ? 12 : 8);
      return;
    }
  }
  if constexpr (W == kShortOdd) {
    JumpFault(target, CC == 1 ? target : base, CC == 1 ? 10 : 2);
  } else if constexpr (W == kShort) {
    MovePc(disp);
  } else {
    JumpChecked(target, CC == 1 ? target : base, CC == 1 ? 10 : 2);
  }
  Charge(CC == 1 ? 18 : 10);
  if constexpr (CC != 1) {
    if (disp < 0 && M68kIdleSkip) {
      LoopBranch(static_cast<uint32_t>(-disp - 2), 10);
    }
  }
}

// DBcc: a true condition falls through; otherwise the low word of Dn counts down and the branch
// is taken unless it reached -1.
template <int CC>
void Dbcc(uint32_t op) {
  const int32_t disp = static_cast<int16_t>(FetchWord());
  if (TestCondition<CC>()) {
    Charge(12);
    return;
  }
  const uint32_t reg = op & 7;
  const uint32_t count = (D(reg) - 1) & 0xFFFF;
  // A branch to an odd address faults before the counter is written back.
  if (count != 0xFFFF && __builtin_expect(disp & 1, 0)) {
    JumpFault(CurrentPc() - 2 + disp, CurrentPc(), 2);
  }
  SetD<2>(reg, count);
  if (count == 0xFFFF) {
    Charge(14);
  } else {
    MovePc(disp - 2);
    Charge(10);
  }
}

template <int CC, int M>
void Scc(uint32_t op) {
  const bool taken = TestCondition<CC>();
  Ea<M, 1>(op & 7).Write(taken ? 0xFF : 0);
  if constexpr (M == kDn) {
    Charge(taken ? 6 : 4);
  } else {
    Charge(8 + EaCycles(M, 1));
  }
}

constexpr int JumpCycles(int m) {
  switch (m) {
    case kInd:
      return 8;
    case kDisp:
    case kAbsW:
    case kPcDisp:
      return 10;
    case kAbsL:
      return 12;
    default:
      return 14;  // d8(An,Xn), d8(PC,Xn)
  }
}

// An odd target faults before anything is pushed; JMP pushes the address after its opcode, JSR
// the address after its extension words.
template <int M>
void Jmp(uint32_t op) {
  const uint32_t next = InstructionPc() + 2;
  const uint32_t target = EaAddress<M, 4>(op & 7);
  JumpChecked(target, next, JumpCycles(M) - 8);
  Charge(JumpCycles(M));
  // A jump to itself is the same idle loop as a branch to itself.
  if constexpr (M == kAbsW || M == kAbsL || M == kPcDisp) {
    if (M68kIdleSkip && ((target ^ (next - 2)) & 0xFFFFFF) == 0) {
      LoopBranchTaken(0, JumpCycles(M));
    }
  }
}

template <int M>
void Jsr(uint32_t op) {
  const uint32_t target = EaAddress<M, 4>(op & 7);
  if (__builtin_expect(target & 1, 0)) JumpFault(target, CurrentPc(), JumpCycles(M) - 8);
  Push32(CurrentPc());
  JumpTo(target);
  Charge(JumpCycles(M) + 8);
}

// The stack reads of the returns: an odd stack pointer faults on the first of them.
[[gnu::noinline, gnu::cold]] void StackReadFault() {
  AddressError(A(7), kFaultRead | kFaultData, InstructionPc() + 2, kAddressErrorCycles);
}

// The returns pop everything (and RTE/RTR load SR/CCR) before the fetch at the new address.
void Rts(uint32_t) {
  if (A(7) & 1) StackReadFault();
  const uint32_t pc = M68k.Read32(A(7));
  A(7) += 4;
  JumpChecked(pc, InstructionPc() + 2, 8);
  Charge(16);
}

void Rtr(uint32_t) {
  if (A(7) & 1) StackReadFault();
  const uint32_t ccr = M68k.Read16(A(7));
  const uint32_t pc = M68k.Read32(A(7) + 2);
  A(7) += 6;
  SetCcr(ccr);
  JumpChecked(pc, InstructionPc() + 2, 12);
  Charge(20);
}

void Rte(uint32_t) {
  if (!Supervisor()) return PrivilegeViolation();
  if (A(7) & 1) StackReadFault();
  const uint32_t sr = M68k.Read16(A(7));
  const uint32_t pc = M68k.Read32(A(7) + 2);
  const uint32_t next = InstructionPc() + 2;
  A(7) += 6;
  WriteSr(sr);
  JumpChecked(pc, next, 12);
  CheckInterrupt();
  Charge(20);
}

void Trap(uint32_t op) {
  TakeException(0x80 + 4 * (op & 15), CurrentPc(), 34);
}

void Trapv(uint32_t) {
  if (M68k.CondFlags & kV) {
    TakeException(0x1C, CurrentPc(), 34);
  } else {
    Charge(4);
  }
}

}  // namespace

void RegisterFlowOps() {
  ForIndex<16>([]<int CC>() {
    for (uint32_t d = 0; d < 256; ++d) {
      Handler h = d == 0    ? &Branch<CC, kWord>
                  : (d & 1) ? &Branch<CC, kShortOdd>
                            : &Branch<CC, kShort>;
      Put(0x6000 | (CC << 8) | d, h);
    }
    for (uint32_t r = 0; r < 8; ++r) Put(0x50C8 | (CC << 8) | r, &Dbcc<CC>);
    ForModes<kDataAlterable>([]<int M>() {
      ForEaFields<M>([](uint32_t f) { Put(0x50C0 | (CC << 8) | f, &Scc<CC, M>); });
    });
  });
  ForModes<kControl>([]<int M>() {
    ForEaFields<M>([](uint32_t f) {
      Put(0x4EC0 | f, &Jmp<M>);
      Put(0x4E80 | f, &Jsr<M>);
    });
  });
  Put(0x4E75, &Rts);
  Put(0x4E77, &Rtr);
  Put(0x4E73, &Rte);
  for (uint32_t n = 0; n < 16; ++n) Put(0x4E40 | n, &Trap);
  Put(0x4E76, &Trapv);
}

}  // namespace m68k
