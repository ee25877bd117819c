// Builds the handler table from the instruction patterns, checking that no slot is filled twice
// and that the legal first words number exactly what the MC68000 defines.
#include "cpu68k/opcode_table.h"

#include <cstdio>
#include <cstdlib>

namespace m68k {

Handler OpcodeTable[65536];

namespace {
bool gBuilt = false;
int gLegal = 0;

[[noreturn]] void TableFault(const char* what, uint32_t op) {
  std::fprintf(stderr, "68000 opcode table: %s at 0x%04X\n", what, op);
  std::abort();
}
}  // namespace

void Put(uint32_t op, Handler h) {
  if (op > 0xFFFF) TableFault("word out of range", op);
  if (OpcodeTable[op] != nullptr) TableFault("slot filled twice", op);
  OpcodeTable[op] = h;
}

// Every word without an instruction, and ILLEGAL itself: vector 4 with the instruction's own
// address pushed.
void IllegalInstruction(uint32_t) {
  TakeException(0x10, InstructionPc(), 34);
}

// Lines A and F are the emulator traps of later software, taken as the illegal instruction is.
void LineA(uint32_t) {
  TakeException(0x28, InstructionPc(), 34);
}
void LineF(uint32_t) {
  TakeException(0x2C, InstructionPc(), 34);
}

void BuildOpcodeTable() {
  if (gBuilt) return;
  for (auto& h : OpcodeTable) h = nullptr;
  RegisterMoveOps();
  RegisterArithOps();
  RegisterLogicOps();
  RegisterBitOps();
  RegisterShiftOps();
  RegisterFlowOps();
  RegisterSystemOps();
  int legal = 0;
  for (uint32_t op = 0; op < 0x10000; ++op) {
    if (OpcodeTable[op] == nullptr) continue;
    if (op >= 0xA000 && op < 0xB000) TableFault("handler on line A", op);
    if (op >= 0xF000) TableFault("handler on line F", op);
    if (op == 0x4AFC) TableFault("handler on ILLEGAL", op);
    ++legal;
  }
  if (legal != kM68kLegalOpcodes) {
    std::fprintf(stderr, "68000 opcode table: %d legal words, expected %d\n", legal,
                 kM68kLegalOpcodes);
    std::abort();
  }
  for (uint32_t op = 0; op < 0x10000; ++op) {
    if (op >= 0xA000 && op < 0xB000) {
      OpcodeTable[op] = LineA;
    } else if (op >= 0xF000) {
      OpcodeTable[op] = LineF;
    } else if (OpcodeTable[op] == nullptr) {
      OpcodeTable[op] = IllegalInstruction;
    }
  }
  gLegal = legal;
  gBuilt = true;
}

int LegalOpcodeCount() {
  return gLegal;
}

}  // namespace m68k
