// System control: MOVE to and from SR and CCR, MOVE USP, LINK, UNLK, RESET, NOP and STOP.
#include "cpu68k/execute.h"

namespace m68k {
namespace {

// MOVE from SR is not privileged on the 68000. On memory the chip reads the destination before
// it writes it, so an odd address faults as a read (the value read is not used).
template <int M>
void MoveFromSr(uint32_t op) {
  const Ea<M, 2> dst(op & 7);
  if constexpr (IsMemoryMode(M)) {
    if (__builtin_expect(dst.addr & 1, 0)) OperandFault<M, 2>(dst.reg, dst.addr, false);
  }
  dst.Write(GetSr());
  Charge(M == kDn ? 6 : 8 + EaCycles(M, 2));
}

template <int M>
void MoveToCcr(uint32_t op) {
  SetCcr(Ea<M, 2>(op & 7).Read());
  Charge(12 + EaCycles(M, 2));
}

// Privileged: in user mode the violation comes before the operand is evaluated, so MOVE (A0)+,SR
// leaves A0 alone.
template <int M>
void MoveToSr(uint32_t op) {
  if (!Supervisor()) return PrivilegeViolation();
  WriteSr(Ea<M, 2>(op & 7).Read());
  CheckInterrupt();
  Charge(12 + EaCycles(M, 2));
}

void MoveToUsp(uint32_t op) {
  if (!Supervisor()) return PrivilegeViolation();
  M68k.OtherSp = A(op & 7);
  Charge(4);
}

void MoveFromUsp(uint32_t op) {
  if (!Supervisor()) return PrivilegeViolation();
  A(op & 7) = M68k.OtherSp;
  Charge(4);
}

// LINK A7 pushes A7 as it was before the push.
void Link(uint32_t op) {
  const uint32_t disp = SignExtend<2>(FetchWord());
  const uint32_t reg = op & 7;
  const uint32_t value = A(reg);
  if (__builtin_expect(A(7) & 1, 0)) {
    AddressError(A(7) - 4, kFaultData, CurrentPc(), kAddressErrorCycles);
  }
  A(7) -= 4;
  M68k.Write32(A(7), value);
  A(reg) = A(7);
  A(7) += disp;
  Charge(16);
}

// UNLK A7: the long word loaded from the old A7 wins over the increment.
void Unlk(uint32_t op) {
  const uint32_t reg = op & 7;
  const uint32_t frame = A(reg);
  if (__builtin_expect(frame & 1, 0)) {
    AddressError(frame, kFaultRead | kFaultData, CurrentPc() + 2, kAddressErrorCycles);
  }
  A(7) = frame + 4;
  A(reg) = M68k.Read32(frame);
  Charge(12);
}

// RESET only takes its time: the reset line's effect on the rest of the machine is not modelled.
void Reset(uint32_t) {
  if (!Supervisor()) return PrivilegeViolation();
  Charge(132);
}

void Nop(uint32_t) {
  Charge(4);
}

// STOP ends the slice at once; the core sleeps until an interrupt is accepted. No interrupt test
// here: the next run makes it.
void Stop(uint32_t) {
  if (!Supervisor()) return PrivilegeViolation();
  WriteSr(FetchWord());
  M68k.Stopped = 1;
  M68k.CyclesLeft = 0;
  Charge(4);
}

}  // namespace

void RegisterSystemOps() {
  ForModes<kDataAlterable>(
      []<int M>() { ForEaFields<M>([](uint32_t f) { Put(0x40C0 | f, &MoveFromSr<M>); }); });
  ForModes<kData>([]<int M>() {
    ForEaFields<M>([](uint32_t f) {
      Put(0x44C0 | f, &MoveToCcr<M>);
      Put(0x46C0 | f, &MoveToSr<M>);
    });
  });
  for (uint32_t r = 0; r < 8; ++r) {
    Put(0x4E50 | r, &Link);
    Put(0x4E58 | r, &Unlk);
    Put(0x4E60 | r, &MoveToUsp);
    Put(0x4E68 | r, &MoveFromUsp);
  }
  Put(0x4E70, &Reset);
  Put(0x4E71, &Nop);
  Put(0x4E72, &Stop);
}

}  // namespace m68k
